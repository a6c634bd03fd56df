#include "HostDisplayUpdate.h"

HostDisplayUpdate::HostDisplayUpdate (juce::AudioProcessor& processorToShow) : processor (processorToShow)
{
    // JUCE keeps a record per thread that asks which juce::Thread it is, made at its first ask:
    // the thread that builds the processor (usually the message thread) asks here, so that its
    // first program change in a block allocates nothing more.
    onHostMessageThread();
}

void HostDisplayUpdate::request()
{
    if (onHostMessageThread())
        processor.updateHostDisplay();
    else
        triggerAsyncUpdate();
}

bool HostDisplayUpdate::onHostMessageThread() noexcept
{
    // Threads the plug-in starts itself are juce::Threads of its own copy of JUCE; the host's are not.
    return juce::MessageManager::existsAndIsCurrentThread() && juce::Thread::getCurrentThread() == nullptr;
}

void HostDisplayUpdate::handleAsyncUpdate()
{
    if (onHostMessageThread())
        processor.updateHostDisplay();
}
