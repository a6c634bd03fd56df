#pragma once

#include <juce_events/juce_events.h>

#include <optional>

// Keeps the plug-in's message thread away from an object while another thread builds or destroys
// it. JUCE's LV2 wrapper makes and deletes the processor on the host's thread while the plug-in's
// own message thread runs on: the timers and posted callbacks of the processor's parts (the
// parameter tree's flush into the undo manager, change messages, the learnt-map writer) could run
// on members not yet built or already gone. As the processor's first base this holds the message
// manager's lock from the start of construction to the end of the constructor, and from the start
// of the destructor until every member and every later base is gone. On the message thread itself,
// or while the caller already holds the lock (JUCE's VST3 wrapper deletes under it), it costs
// nothing.
class MessageThreadGuard
{
protected:
    MessageThreadGuard() { held.emplace(); }
    ~MessageThreadGuard() = default;

    // The constructor's last step.
    void letMessageThreadIn() noexcept { held.reset(); }
    // The destructor's first step.
    void keepMessageThreadOut() { held.emplace(); }

private:
    std::optional<juce::MessageManagerLock> held;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadGuard)
};
