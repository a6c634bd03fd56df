#include "HostDisplayUpdate.h"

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
