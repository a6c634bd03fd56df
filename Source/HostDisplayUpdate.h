#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Asks the host to show the processor anew (updateHostDisplay), only ever on the host's own
// message thread. JUCE's VST3 wrapper passes the request on as a restart request from the thread
// it is made on, or else from the plug-in's message thread; on Linux that is a thread of the
// plug-in's own until the host lends it its event loop (with an open editor), and a restart
// request from there reaches the host on a thread it never expects. So a request made on any
// other thread is posted to the plug-in's message thread and made there while that is the host's;
// otherwise the host learns of the change through the parameters alone.
class HostDisplayUpdate : private juce::AsyncUpdater
{
public:
    explicit HostDisplayUpdate (juce::AudioProcessor& processorToShow);
    ~HostDisplayUpdate() override { cancelPendingUpdate(); }

    // Any thread; never waits. Requests made before the posted one is handled make one update.
    void request();

    // The plug-in's message thread, when the host runs it rather than a thread the plug-in started.
    static bool onHostMessageThread() noexcept;

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (HostDisplayUpdate)
};
