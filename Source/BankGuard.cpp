#include "BankGuard.h"

bool BankGuard::enter (bool wait) noexcept
{
    if (wait)
        lock.enter();
    else if (! lock.tryEnter())
        return false;
    ++depth;
    return true;
}

void BankGuard::exit() noexcept
{
    const bool outermost = --depth == 0;
    lock.exit();

    // Tree changes that found the bank taken are applied by its last holder, checked after the
    // release so that none deferred at the very end is left waiting. The fence pairs with the one
    // in deferTreeValue: either this holder sees the deferred value or the deferrer finds the
    // bank free.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    while (outermost && anyDeferredValue.load (std::memory_order_acquire) && lock.tryEnter())
    {
        ++depth;
        applyDeferredTreeValues();
        --depth;
        lock.exit();
    }
}

void BankGuard::startBlockOnThisThread() noexcept
{
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}

bool BankGuard::onAudioThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == audioThread.load (std::memory_order_relaxed);
}

void BankGuard::applyDeferredTreeValues() noexcept
{
    if (anyDeferredValue.exchange (false, std::memory_order_acquire))
        for (int index = 0; index < numEngineParameters; ++index)
            if (deferredValueSet[(size_t) index].exchange (false, std::memory_order_acquire))
                client.applyDeferredTreeValue (index, deferredValues[(size_t) index].load (std::memory_order_relaxed));
}

void BankGuard::applyEvent (Event event)
{
    // Once one event had to wait, every later one waits behind it, so their order holds.
    if (! holdingBank && numDeferredEvents == 0 && enter (false))
        holdingBank = true;

    if (holdingBank)
        client.runBankEvent (event);
    else if (numDeferredEvents < (int) deferredEvents.size())
        deferredEvents[(size_t) numDeferredEvents++] = event;
}

void BankGuard::applyDeferredWork()
{
    const bool hostWaiting = deferredProgram.load (std::memory_order_relaxed) >= 0
                             || anyDeferredValue.load (std::memory_order_relaxed);
    if ((numDeferredEvents == 0 && ! hostWaiting) || ! enter (false))
        return;
    holdingBank = true;

    // All of it before the block's first sample, the host's requests first.
    if (const int program = deferredProgram.exchange (-1, std::memory_order_acquire); program >= 0)
        client.applyDeferredProgram (program);
    applyDeferredTreeValues();

    for (int k = 0; k < numDeferredEvents; ++k)
        client.runBankEvent (deferredEvents[(size_t) k]);
    numDeferredEvents = 0;
}

void BankGuard::releaseAfterBlock() noexcept
{
    if (holdingBank)
    {
        holdingBank = false;
        exit();
    }
}

void BankGuard::deferProgram (int program) noexcept
{
    deferredProgram.store (program, std::memory_order_release);
}

void BankGuard::deferTreeValue (int index, float value) noexcept
{
    deferredValues[(size_t) index].store (value, std::memory_order_relaxed);
    deferredValueSet[(size_t) index].store (true, std::memory_order_release);
    anyDeferredValue.store (true, std::memory_order_release);

    // The holder may have let go and looked for deferred values between this thread's try and the
    // stores above. Without audio running no block would apply the value, and a later save would
    // miss it: one more try, whose release applies it.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (enter (false))
        exit();
}
