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
    // Once one request had to wait, every later event waits behind it, so their order holds.
    if (! holdingBank && ! queue.holdsItems() && enter (false))
        holdingBank = true;

    if (holdingBank)
        client.runBankEvent (event);
    else
        queue.push ({ Queued::Kind::event, event, 0, 0.0f });
}

void BankGuard::applyDeferredWork()
{
    if ((! anyDeferredValue.load (std::memory_order_relaxed) && ! queue.holdsItems()) || ! enter (false))
        return;
    holdingBank = true;

    // All of it before the block's first sample: the values that waited apart came before anything
    // queued, or they would have queued; then the queue in its order, at most one queue's worth
    // however fast other threads add behind.
    applyDeferredTreeValues();

    Queued request;
    for (int k = 0; k < maxDeferredEvents && queue.pop (request); ++k)
    {
        switch (request.kind)
        {
            case Queued::Kind::event:     client.runBankEvent (request.event); break;
            case Queued::Kind::program:   client.applyDeferredProgram (request.number); break;
            case Queued::Kind::treeValue: client.applyDeferredTreeValue (request.number, request.value); break;
        }
    }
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
    queue.push ({ Queued::Kind::program, {}, program, 0.0f });
}

void BankGuard::deferTreeValue (int index, float value) noexcept
{
    // Behind a waiting program or control change, the value belongs after it. Apart from the queue,
    // only the latest value of each index waits; a full queue leaves a value there too, rather than
    // losing it.
    if (! queue.holdsItems() || ! queue.push ({ Queued::Kind::treeValue, {}, index, value }))
    {
        deferredValues[(size_t) index].store (value, std::memory_order_relaxed);
        deferredValueSet[(size_t) index].store (true, std::memory_order_release);
        anyDeferredValue.store (true, std::memory_order_release);
    }

    // The holder may have let go and looked for deferred values between this thread's try and the
    // stores above. Without audio running no block would apply the value, and a later save would
    // miss it: one more try, whose release applies it.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (enter (false))
        exit();
}
