// Soak run of the processor: random MIDI, random automation of every parameter and random changes
// of sample rate and block size, for a given length of rendered audio. Fails on a crash, on any
// non-finite or subnormal output sample, and on heap allocations inside the audio callback after
// the warm-up, blocks that complete a MIDI learn included.
//
//   tamo_soak [--seconds <audio seconds, default 600>] [--seed <n>]
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <malloc.h>
#include <new>

#include "CAllocatorReplacement.h"
#include "PluginProcessor.h"
#include "TestHome.h"

//==============================================================================
// Allocation watch: every heap allocation of the thread that sets `watching` is counted; the call
// stack of the first one made while `keepStack` is set is kept for the report. The C allocator
// itself is replaced, so that malloc and realloc (system-exclusive copies, JUCE's buffer growth)
// are seen as well as operator new, which reaches it. AddressSanitizer owns the C allocator: under
// it only operator new can be counted.
namespace
{
thread_local bool watching = false;
thread_local bool keepStack = false;
std::atomic<long> watchedAllocations { 0 };
void* firstStack[32];
int firstStackDepth = 0;

void noteAllocation() noexcept
{
    if (! watching)
        return;
    watching = false; // backtrace() may allocate on its first call
    watchedAllocations.fetch_add (1);
    if (keepStack && firstStackDepth == 0)
        firstStackDepth = backtrace (firstStack, 32);
    watching = true;
}
} // namespace

void tamo::test::noteCAllocatorCall() noexcept { noteAllocation(); }

#if ! TAMO_C_ALLOCATOR_REPLACEABLE
namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = juce::jmax ((std::size_t) alignment, sizeof (void*));
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

//==============================================================================
namespace
{
struct Options
{
    double seconds = 600.0;
    juce::int64 seed = 1;
};

struct Report
{
    double renderedSeconds = 0.0;
    long blocks = 0, emptyBlocks = 0, segments = 0, events = 0, automations = 0, learnBlocks = 0;
    long nonFinite = 0, subnormal = 0, callbackAllocations = 0, automationAllocations = 0;
    double minRate = 1e9, maxRate = 0.0;
    int minBlock = 1 << 30, maxBlock = 0;
};

// A rate from 22.05 to 192 kHz: mostly the usual ones, sometimes any value in between.
double randomRate (juce::Random& random)
{
    static const double usual[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    if (random.nextInt (4) == 0)
        return 22050.0 + random.nextDouble() * (192000.0 - 22050.0);
    return usual[random.nextInt (juce::numElementsInArray (usual))];
}

int randomMaxBlock (juce::Random& random)
{
    switch (random.nextInt (4))
    {
        case 0: return 1 + random.nextInt (32);
        case 1: return 4096;
        default: return 1 + random.nextInt (4096);
    }
}

void addRandomEvent (juce::Random& random, juce::MidiBuffer& midi, int blockSize)
{
    const int channel = 1 + random.nextInt (16);
    // Mostly inside the block; sometimes at or past its end, which must be dropped.
    const int position = random.nextInt (8) == 0 ? blockSize + random.nextInt (16)
                                                 : random.nextInt (juce::jmax (1, blockSize));
    const int note = random.nextInt (128);
    juce::MidiMessage message;
    switch (random.nextInt (12))
    {
        case 0: case 1: case 2: message = juce::MidiMessage::noteOn (channel, note, (juce::uint8) random.nextInt (128)); break;
        case 3: case 4: message = juce::MidiMessage::noteOff (channel, note, (juce::uint8) random.nextInt (128)); break;
        case 5: message = juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)); break;
        case 6: message = juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0); break;
        case 7: message = juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)); break;
        case 8: message = juce::MidiMessage::programChange (channel, random.nextInt (128)); break;
        case 9: message = random.nextBool() ? juce::MidiMessage::allNotesOff (channel) : juce::MidiMessage::allSoundOff (channel); break;
        case 10: message = juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)); break;
        default:
        {
            juce::uint8 sysex[6];
            for (auto& b : sysex)
                b = (juce::uint8) random.nextInt (128);
            message = juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex));
            break;
        }
    }
    midi.addEvent (message, position);
}

// Values a host may send: anything in 0..1, with the edges and the switch point often.
float randomValue (juce::Random& random)
{
    switch (random.nextInt (6))
    {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return 0.5f;
        default: return random.nextFloat();
    }
}

int run (const Options& options)
{
    VornAudioProcessor processor;
    processor.enableAllBuses();
    auto& parameters = processor.getParameters();
    // A completed MIDI learn changes the controller map: a change marks a block that learnt.
    int mapBefore[MidiMap::numControllers];
    std::printf ("parameters: %d\n", parameters.size());

    juce::Random random (options.seed);
    Report report;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const auto started = std::chrono::steady_clock::now();
    const double warmUpSeconds = 2.0;

    while (report.renderedSeconds < options.seconds)
    {
        // A new device set-up, as a host does it.
        const double rate = randomRate (random);
        const int maxBlock = randomMaxBlock (random);
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails (rate, maxBlock);
        processor.prepareToPlay (rate, maxBlock);
        buffer.setSize (2, maxBlock);
        ++report.segments;
        report.minRate = juce::jmin (report.minRate, rate);
        report.maxRate = juce::jmax (report.maxRate, rate);
        report.minBlock = juce::jmin (report.minBlock, maxBlock);
        report.maxBlock = juce::jmax (report.maxBlock, maxBlock);

        const double segmentSeconds = 0.2 + random.nextDouble() * 4.0;
        for (double t = 0.0; t < segmentSeconds && report.renderedSeconds < options.seconds;)
        {
            // 0 samples sometimes, else up to the prepared size.
            const int n = random.nextInt (16) == 0 ? 0 : 1 + random.nextInt (maxBlock);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();

            midi.clear();
            const int events = random.nextInt (5) == 0 ? random.nextInt (12) : 0;
            for (int e = 0; e < events; ++e)
                addRandomEvent (random, midi, n);
            report.events += events;

            // Host automation arrives with the block, on the audio thread.
            const int automations = random.nextInt (3) == 0 ? random.nextInt (6) : 0;
            const long beforeAutomation = watchedAllocations.load();
            watching = true;
            for (int a = 0; a < automations; ++a)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (randomValue (random));
            watching = false;
            if (report.renderedSeconds >= warmUpSeconds)
                report.automationAllocations += watchedAllocations.load() - beforeAutomation;
            report.automations += automations;

            std::copy (std::begin (processor.bindings.controllers), std::end (processor.bindings.controllers), mapBefore);
            const long before = watchedAllocations.load();
            keepStack = report.renderedSeconds >= warmUpSeconds;
            watching = true;
            processor.processBlock (buffer, midi);
            watching = false;
            const long allocated = watchedAllocations.load() - before;

            if (! std::equal (std::begin (mapBefore), std::end (mapBefore), std::begin (processor.bindings.controllers)))
                ++report.learnBlocks;
            if (report.renderedSeconds >= warmUpSeconds)
                report.callbackAllocations += allocated;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    if (! std::isfinite (s))
                        ++report.nonFinite;
                    else if (std::fpclassify (s) == FP_SUBNORMAL)
                        ++report.subnormal;
                }

            ++report.blocks;
            report.emptyBlocks += n == 0 ? 1 : 0;
            t += n / rate;
            report.renderedSeconds += n / rate;
        }
    }
    processor.releaseResources();

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("rendered %.1f s of audio in %.1f s (%.1fx real time)\n", report.renderedSeconds, wall,
                 report.renderedSeconds / wall);
    std::printf ("segments %ld (rates %.0f..%.0f Hz, prepared block sizes %d..%d), blocks %ld (%ld of 0 samples)\n",
                 report.segments, report.minRate, report.maxRate, report.minBlock, report.maxBlock, report.blocks,
                 report.emptyBlocks);
    std::printf ("MIDI events %ld, parameter automations %ld, blocks with a MIDI learn %ld\n", report.events,
                 report.automations, report.learnBlocks);
    std::printf ("non-finite samples %ld, subnormal samples %ld, allocations in the audio callback after warm-up %ld\n",
                 report.nonFinite, report.subnormal, report.callbackAllocations);
    std::printf ("allocations while the host automates parameters (framework and entry point) %ld\n",
                 report.automationAllocations);

    if (report.callbackAllocations > 0 && firstStackDepth > 0)
    {
        std::printf ("first allocation in the audio callback:\n");
        std::fflush (stdout);
        backtrace_symbols_fd (firstStack, firstStackDepth, fileno (stdout));
    }

    const bool ok = report.nonFinite == 0 && report.subnormal == 0 && report.callbackAllocations == 0;
    std::printf ("%s\n", ok ? "soak: ok" : "soak: FAILED");
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]);
        if (name == "--seconds")
            options.seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (name == "--seed")
            options.seed = juce::String (argv[i + 1]).getLargeIntValue();
        else
        {
            std::fprintf (stderr, "usage: tamo_soak [--seconds <audio seconds>] [--seed <n>]\n");
            return 2;
        }
    }

    const auto home = tamo::test::useTemporaryHome();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (options);
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
