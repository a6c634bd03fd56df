// The audio callback while no voice sounds: it renders silent stretches in one go, and must still
// give what the engine gives sample by sample, with every MIDI event at its own sample.
#include <gtest/gtest.h>

#include "Twins.h"

#include <bit>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double rate = 44100.0;

struct Event
{
    int at; // sample from the start of the whole render
    std::vector<juce::uint8> bytes;
};

std::unique_ptr<VornAudioProcessor> prepared (bool twice)
{
    auto p = std::make_unique<VornAudioProcessor>();
    p->apvts.getParameter ("Filter_Warm")->setValueNotifyingHost (twice ? 1.0f : 0.0f);
    p->enableAllBuses();
    p->setRateAndBufferSizeDetails (rate, 4096);
    p->prepareToPlay (rate, 4096);
    return p;
}

// The engine the plain way: each event before its sample, then one sample.
std::vector<float> renderPlain (SynthEngine& engine, const std::vector<Event>& events, int total)
{
    std::vector<float> out;
    size_t next = 0;
    for (int i = 0; i < total; ++i)
    {
        for (; next < events.size() && events[next].at <= i; ++next)
        {
            const auto& b = events[next].bytes;
            if ((b[0] & 0xf0) == 0x90 && b[2] > 0)
                engine.motherboard.startNote (b[1], (float) b[2] / 127.0f);
            else if ((b[0] & 0xf0) == 0x80 || (b[0] & 0xf0) == 0x90)
                engine.motherboard.setNoteOff (b[1]);
            else if ((b[0] & 0xf0) == 0xe0)
                engine.pitchBendSmoother.target = (float) (b[2] * 128 + b[1] - 8192) / 8192.0f;
        }
        engine.updateSmoothers();
        const auto [l, r] = engine.motherboard.renderSample();
        out.push_back (l);
        out.push_back (r);
    }
    return out;
}

// The processor in blocks of the given lengths (repeated), each event in the block it falls in.
std::vector<float> renderBlocks (VornAudioProcessor& p, const std::vector<Event>& events, const std::vector<int>& blocks, int total)
{
    std::vector<float> out;
    int start = 0;
    for (size_t b = 0; start < total; ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], total - start);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.at >= start && e.at < start + n)
                midi.addEvent (e.bytes.data(), (int) e.bytes.size(), e.at - start);

        juce::AudioBuffer<float> buffer (2, n);
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            out.push_back (buffer.getSample (1, i));
        }
        start += n;
    }
    return out;
}

struct IdleScript
{
    const char* name;
    bool twice;
    std::vector<int> blocks;
};

class IdleCallback : public testing::TestWithParam<IdleScript>
{
};

TEST_P (IdleCallback, GivesTheEngineSamplesWithEveryEventOnItsSample)
{
    const auto& c = GetParam();
    auto played = prepared (c.twice);
    auto reference = prepared (c.twice);
    tamo::test::copyRandomDraws (*reference, *played);

   #if defined(__x86_64__) || defined(__i386__)
    const auto savedCsr = _mm_getcsr();
    _mm_setcsr (savedCsr | 0x8000u); // as the callback leaves it
   #endif

    // A short note, a long silence with bends landing inside stretches (two on one sample), notes
    // that start in the middle of silent stretches, and their releases.
    const int s = (int) rate;
    const std::vector<Event> events {
        { 10, { 0x90, 60, 100 } },
        { 2000, { 0x80, 60, 0 } },
        { s / 2 + 7, { 0xe0, 0, 96 } },
        { s / 2 + 7, { 0xe0, 0, 32 } },
        { s + 4095, { 0xe0, 0, 64 } },
        { 2 * s + 333, { 0x92, 64, 90 } },
        { 2 * s + 800, { 0x90, 64, 0 } },
        { 3 * s, { 0x90, 67, 70 } },
        { 3 * s + 1, { 0x80, 67, 0 } },
        { 4 * s - 1, { 0x90, 72, 127 } },
    };
    const int total = 4 * s + 3000;

    const auto plain = renderPlain (reference->synth, events, total);
    const auto blocks = renderBlocks (*played, events, c.blocks, total);

   #if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr (savedCsr);
   #endif

    ASSERT_EQ (plain.size(), blocks.size());
    for (size_t k = 0; k < plain.size(); ++k)
        if (std::bit_cast<uint32_t> (plain[k]) != std::bit_cast<uint32_t> (blocks[k]))
            FAIL() << "first difference at sample " << k / 2 << ": " << plain[k] << " per sample, " << blocks[k]
                   << " through the callback";

    // The notes were heard.
    float peak = 0.0f;
    for (float x : plain)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.01f);

    auto a = reference->synth.motherboard.vibratoLfo;
    auto b = played->synth.motherboard.vibratoLfo;
    a.catchUp();
    b.catchUp();
    EXPECT_EQ (std::bit_cast<uint32_t> (a.smoothedOutput), std::bit_cast<uint32_t> (b.smoothedOutput));
    EXPECT_EQ (std::bit_cast<uint32_t> (a.phase), std::bit_cast<uint32_t> (b.phase));
}

INSTANTIATE_TEST_SUITE_P (
    Blocks, IdleCallback,
    testing::Values (IdleScript { "large2x", true, { 4096 } },
                     IdleScript { "mixed2x", true, { 512, 1, 0, 333, 4096, 64 } },
                     IdleScript { "mixed1x", false, { 256, 0, 1000, 7 } }),
    [] (const testing::TestParamInfo<IdleScript>& info) { return std::string (info.param.name); });
} // namespace
