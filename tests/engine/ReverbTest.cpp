/*
 * Tests NRevB through its processing entry points and through members it exposes, such as the comb
 * and all-pass blocks, the pre-delay lines, the mix levels and the room time. Most tests prepare a
 * reverb at a rate, build raw parameters with reverbParams and feed stereo blocks through
 * renderReverb, which cuts a stream into host-sized slices and processes them in place. Subclasses
 * that override processreplace record how the class splits a block into network runs and what the
 * network returned, so chunking and the mix can be checked with plain arithmetic. Each test that
 * uses NRevB calls prepare before any processBlock.
 */
#include <gtest/gtest.h>

#include "Effects/NRevB.h"
#include "ReverbLengths.h"
#include "StereoBlock.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Leaves every other field, the input filter corners and damp among them, at the struct's
// defaults; decay 0.25, width 0.5 and 10 ms of pre-delay are the test defaults.
NRevB::RawParameters reverbParams (float dryWet, float decay = 0.25f, float width = 0.5f, float predelay = 10.0f)
{
    NRevB::RawParameters raw;
    raw.dryWet = dryWet;
    raw.decay = decay;
    raw.width = width;
    raw.predelay = predelay;
    return raw;
}

// Runs `input` through the reverb in blocks of `blockSize`, as the audio callback would.
StereoBlock renderReverb (NRevB& reverb, StereoBlock input, const NRevB::RawParameters& raw, int blockSize = 256)
{
    // The last slice is cut to what remains: 600 samples at 256 run as 256, 256 and 88.
    for (int offset = 0; offset < input.getNumSamples(); offset += blockSize)
    {
        const int length = std::min (blockSize, input.getNumSamples() - offset);
        float* channels[] = { input.left.data() + offset, input.right.data() + offset };
        // Processes in place through pointers into both channels at the same offset, so the
        // returned copy holds the output.
        reverb.processBlock (channels, 2, length, raw);
    }
    return input;
}

// Returns -1 when no sample's magnitude exceeds the threshold.
int firstAbove (const std::vector<float>& samples, float threshold)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > threshold)
            return (int) i;
    return -1;
}

// The const auto& parameter makes this a function template, so it takes any range of blocks with
// getsize(), such as the comb and all-pass arrays.
std::vector<long> sizes (const auto& blocks)
{
    std::vector<long> out;
    for (const auto& block : blocks)
        out.push_back (block.getsize());
    return out;
}
} // namespace

TEST (Reverb, BlockLengthsAtTheCommonRates)
{
    const std::pair<double, const ReverbLengths*> cases[] = {
        { 44100.0, &reverbLengthsAt44100 },
        { 48000.0, &reverbLengthsAt48000 },
        { 22050.0, &reverbLengthsAt22050 },
        { 192000.0, &reverbLengthsAt192000 },
    };

    const auto asVector = [] (const auto& lengths) { return std::vector<long> (lengths.begin(), lengths.end()); };
    for (const auto& [rate, expected] : cases)
    {
        NRevB reverb;
        // prepare alone must size every comb and all-pass for the rate, matching the shared tables
        // element by element.
        reverb.prepare (rate);
        EXPECT_EQ (sizes (reverb.combLeft), asVector (expected->combLeft)) << rate;
        EXPECT_EQ (sizes (reverb.combRight), asVector (expected->combRight)) << rate;
        EXPECT_EQ (sizes (reverb.allpassLeft), asVector (expected->allpassLeft)) << rate;
        EXPECT_EQ (sizes (reverb.allpassRight), asVector (expected->allpassRight)) << rate;
    }
}

TEST (Reverb, CombFeedbackFallsSixtyDecibelsInTheRoomTime)
{
    NRevB reverb;
    reverb.prepare (44100.0);
    // 10^(-3·length/(44100·2)) is 0.8243 for a length of 2467 samples.
    EXPECT_NEAR (reverb.combLeft[0].getfeedback(), 0.8243f, 1e-4f); // roomsize 2 s

    struct Case
    {
        float rawDecay, roomsize;
    };
    // Room time is 0.1 s plus 9.9 s times raw decay: 0 gives 0.1, 1 gives 10, 0.5 gives 5.05, and
    // -1 is held at the 0.1 of decay 0.
    for (const auto& c : { Case { 0.0f, 0.1f }, Case { 1.0f, 10.0f }, Case { 0.5f, 5.05f }, Case { -1.0f, 0.1f } })
    {
        StereoBlock block (16);
        // Processing a block applies the raw decay, which sets roomsize and recomputes every
        // comb's feedback.
        reverb.processBlock (block, reverbParams (0.5f, c.rawDecay));
        EXPECT_FLOAT_EQ (reverb.roomsize, c.roomsize) << c.rawDecay;
        // Both arrays decay to pointers to their first block, so combs[k] walks each side's combs
        // in turn.
        for (const auto* combs : { reverb.combLeft, reverb.combRight })
        {
            for (int k = 0; k < fv3::nrev_f::numCombs; ++k)
            {
                // Each comb falls 60 dB in roomsize seconds, whatever its own length.
                const double expected = std::pow (10.0, -3.0 * (double) combs[k].getsize() / (44100.0 * c.roomsize));
                EXPECT_NEAR (combs[k].getfeedback(), expected, 1e-5) << c.rawDecay << " comb " << k;
            }
        }
    }

    // A room time that is no positive normal number turns comb feedback off.
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // Writing roomsize and calling setFsFactors sets the feedback without going through the
        // raw decay mapping, so values outside its range can be tried.
        reverb.roomsize = bad;
        reverb.setFsFactors();
        for (const auto& comb : reverb.combLeft)
            EXPECT_EQ (comb.getfeedback(), 0.0f) << bad;
    }
}

TEST (Reverb, RawParametersMapToSettings)
{
    NRevB reverb;
    reverb.prepare (44100.0);

    struct Case
    {
        NRevB::RawParameters raw;
        float wetLevel, wet1, wet2;
        long preDelaySamples;
    };
    // dryWet above 1 is held at 1, and width above 1 acts as 1: width 1 scales to 1.2, so wet1 =
    // 1.2/2 + 0.5 = 1.1 and wet2 = (1 - 1.2)/2 = -0.1. Pre-delay is held at 100 ms, 4410 samples,
    // so 250 ms lands there too; 0 ms becomes 0.1 ms, 4.41 samples, truncated to 4.
    const Case cases[] = {
        { reverbParams (0.3f, 0.25f, 0.5f, 10.0f), 0.3f, 0.8f, 0.2f, 441 },
        { reverbParams (1.0f, 0.25f, 0.0f, 0.0f), 1.0f, 0.5f, 0.5f, 4 }, // 0 ms is raised to 0.1 ms
        { reverbParams (1.5f, 0.25f, 1.0f, 100.0f), 1.0f, 1.1f, -0.1f, 4410 },
        { reverbParams (0.0011f, 0.25f, 2.0f, 250.0f), 0.0011f, 1.1f, -0.1f, 4410 },
    };
    for (const auto& c : cases)
    {
        StereoBlock block (8);
        reverb.processBlock (block, c.raw);
        EXPECT_EQ (reverb.wetLevel, c.wetLevel);
        // The dry level complements the wet level in every case, the held and tiny values
        // included.
        EXPECT_EQ (reverb.dryLevel, 1.0f - c.wetLevel);
        EXPECT_NEAR (reverb.wet1, c.wet1, 1e-6f);
        EXPECT_NEAR (reverb.wet2, c.wet2, 1e-6f);
        EXPECT_EQ (reverb.wetDelayLeft.getsize(), c.preDelaySamples);
        EXPECT_EQ (reverb.wetDelayRight.getsize(), c.preDelaySamples);
    }
}

TEST (Reverb, PreDelayLinesRunOnWhileTheirLengthStays)
{
    // Re-sizing a line restarts it at position 0; a line left alone moves on by the block.
    struct Case
    {
        float firstMs, secondMs;
        long expectedIndex;
        float expectedMs; // of the whole samples
    };
    // Blocks of 100 samples: a line kept at its length ends at index 200; 10.01 ms is 441.4
    // samples, still 441, so it is not resized; 20 ms is 882 samples, so the line restarts with
    // the second block and ends at 100; 1 ms is 44 samples, where 200 wraps to 200 % 44 = 24 and
    // the reported pre-delay is 44 samples, 0.9977 ms.
    const Case cases[] = {
        { 10.0f, 10.0f, 2 * 100, 10.0f },
        { 10.0f, 10.01f, 2 * 100, 10.0f }, // 441 samples both
        { 10.0f, 20.0f, 100, 20.0f },
        { 1.0f, 1.0f, 2 * 100 % 44, 44000.0f / 44100.0f },
    };
    for (const auto& c : cases)
    {
        NRevB reverb;
        reverb.prepare (44100.0);
        StereoBlock block (100);
        reverb.processBlock (block, reverbParams (0.5f, 0.25f, 0.5f, c.firstMs));
        reverb.processBlock (block, reverbParams (0.5f, 0.25f, 0.5f, c.secondMs));
        EXPECT_EQ (reverb.wetDelayLeft.getindex(), c.expectedIndex) << c.firstMs << " " << c.secondMs;
        EXPECT_EQ (reverb.wetDelayRight.getindex(), c.expectedIndex) << c.firstMs << " " << c.secondMs;
        EXPECT_FLOAT_EQ (reverb.getPreDelay(), c.expectedMs) << c.firstMs << " " << c.secondMs;
    }
}

TEST (Reverb, InputFiltersAreLimitedToHalfTheRate)
{
    // Gain of a first-order bilinear section at `frequency`: r = tan(pi f / fs) / tan(pi fc / fs),
    // low-pass 1 / sqrt(1 + r^2), high-pass r / sqrt(1 + r^2). A corner at half the rate makes r 0.
    auto gainAt = [] (double frequency, double corner, double rate, bool highPass)
    {
        if (corner <= 0.0)
            return highPass ? 1.0 : 0.0;
        const double r = std::tan (3.14159265358979323846 * frequency / rate)
                         / std::tan (3.14159265358979323846 * corner / rate);
        return (highPass ? r : 1.0) / std::sqrt (1.0 + r * r);
    };

    struct Case
    {
        double rate;
        float rawLowPass, rawHighPass;
        double lowCorner, highCorner; // where the corners must land
        double probe;                 // Hz
    };
    // Corners are held at half the rate: 20000 at 32000 Hz becomes 16000 and 30000 at 44100 Hz
    // becomes 22050; a negative high-pass corner becomes 0, and a negative low-pass corner gives a
    // corner of 0, which passes nothing.
    const Case cases[] = {
        { 32000.0, 20000.0f, 0.0f, 16000.0, 0.0, 5000.0 },     // low-pass held at half the rate: passes all
        { 32000.0, 16000.0f, 40000.0f, 16000.0, 16000.0, 5000.0 }, // high-pass held there: passes nothing
        { 44100.0, 30000.0f, 100.0f, 22050.0, 100.0, 3000.0 },
        { 22050.0, 20000.0f, 500.0f, 11025.0, 500.0, 1000.0 },
        { 192000.0, 20000.0f, 50.0f, 20000.0, 50.0, 10000.0 }, // nothing to limit
        { 48000.0, 2000.0f, -5.0f, 2000.0, 0.0, 4000.0 },
        { 44100.0, -5.0f, 0.0f, 0.0, 0.0, 1000.0 },
    };
    for (const auto& c : cases)
    {
        NRevB reverb;
        reverb.prepare (c.rate);
        auto raw = reverbParams (0.5f);
        raw.inputLPF = c.rawLowPass;
        raw.inputHPF = c.rawHighPass;

        // What enters the network, chunk by chunk, for a tone of amplitude 0.5.
        const int settle = 8192, measured = 16384;
        // settle + measured must be a whole number of chunkSize blocks for the copies below to
        // stay inside the tone.
        const auto tone = StereoBlock::sine (settle + measured, c.probe, c.rate);
        double inPhase = 0.0, quadrature = 0.0;
        for (int offset = 0; offset < tone.getNumSamples(); offset += NRevB::chunkSize)
        {
            StereoBlock block (NRevB::chunkSize);
            std::copy_n (tone.left.begin() + offset, NRevB::chunkSize, block.left.begin());
            std::copy_n (tone.right.begin() + offset, NRevB::chunkSize, block.right.begin());
            reverb.processBlock (block, raw);
            // The first 8192 samples let the filters settle and are not measured.
            if (offset < settle)
                continue;
            for (int i = 0; i < NRevB::chunkSize; ++i)
            {
                // Correlating with a sine and a cosine at the probe frequency finds the tone's
                // amplitude whatever its phase.
                const double phase = 2.0 * 3.14159265358979323846 * c.probe * (offset + i) / c.rate;
                inPhase += reverb.chunkInLeft[i] * std::sin (phase);
                quadrature += reverb.chunkInLeft[i] * std::cos (phase);
            }
        }
        // Each correlation sums about half the amplitude times N, so twice the magnitude over the
        // 16384 measured samples is the amplitude, and dividing by the input's 0.5 gives the gain.
        const double gain = 2.0 * std::hypot (inPhase, quadrature) / measured / 0.5;
        // The sections run in series, so the expected gain is the product of their two gains.
        const double expected =
            gainAt (c.probe, c.lowCorner, c.rate, false) * gainAt (c.probe, c.highCorner, c.rate, true);
        EXPECT_NEAR (gain, expected, 2e-3)
            << c.rate << " Hz, low-pass " << c.rawLowPass << ", high-pass " << c.rawHighPass;
    }
}

TEST (Reverb, InputFilterAtHalfTheRateDoesNotRingUp)
{
    // The default low-pass corner is half the rate wherever that is below 20 kHz.
    for (float rate : { 8000.0f, 22050.0f, 32000.0f, 40000.0f })
    {
        volatile float corner = rate / 2.0f; // computed at run time, as the drive does
        FirstOrderFilter lowPass, highPass;
        lowPass.setLowPass (corner, rate);
        highPass.setHighPass (corner, rate);
        // At a corner of exactly half the rate t = tan(π·corner/rate) is at π/2, where it is
        // unbounded, so a1 = (1 - t)/(1 + t) sits at -1; the pole must stay on or inside the unit
        // circle.
        EXPECT_LE (std::abs (lowPass.a1), 1.0f) << rate;
        EXPECT_LE (std::abs (highPass.a1), 1.0f) << rate;

        // Held on the circle, a low-pass at half the rate lets a tone at half the rate through
        // at its own level, without growing.
        float peak = 0.0f;
        // Alternating +0.5 and -0.5 is a tone at exactly half the rate; 100000 samples give any
        // growth time to show.
        for (int i = 0; i < 100000; ++i)
            peak = std::max (peak, std::abs (lowPass.process (i % 2 == 0 ? 0.5f : -0.5f)));
        EXPECT_LT (peak, 0.5001f) << rate;
    }
}

TEST (Reverb, TooShortPreDelayKeepsThePreviousLength)
{
    NRevB reverb;
    reverb.prepare (8000.0); // 10 ms: 80 samples; 0.1 ms is under one sample
    EXPECT_EQ (reverb.wetDelayLeft.getsize(), 80);
    StereoBlock block (8);
    // The raw 0 ms is raised to 0.1 ms, which truncates to 0 samples; the resize is skipped and
    // the line stays at 80.
    reverb.processBlock (block, reverbParams (0.5f, 0.25f, 0.5f, 0.0f));
    EXPECT_EQ (reverb.wetDelayLeft.getsize(), 80);
    EXPECT_EQ (reverb.getInitialDelay(), 0);
}

TEST (Reverb, ImpulseArrivesAfterCombAndPreDelay)
{
    NRevB reverb;
    reverb.prepare (44100.0);
    StereoBlock impulse (8192);
    impulse.left[0] = 1.0f; // left only: the network is fed with the sum
    // Width 1/1.2 scales to 1, so each output carries only its own side of the network, and mix 1
    // drops the dry impulse.
    const auto out = renderReverb (reverb, impulse, reverbParams (1.0f, 0.25f, 1.0f / 1.2f, 10.0f));

    // Shortest comb of each side plus 441 samples of pre-delay; no dry signal at full mix.
    EXPECT_EQ (firstAbove (out.left, 1e-6f), 2467 + 441);
    EXPECT_EQ (firstAbove (out.right, 1e-6f), 2503 + 441);
    // The right network gets the left impulse through the summed input, so it must carry at least
    // a tenth of the left's energy.
    EXPECT_GT (energy (out.right), 0.1 * energy (out.left));
}

TEST (Reverb, WidthMixesTheTwoNetworkOutputs)
{
    const auto input = StereoBlock::noise (4096, 7);
    auto renderAt = [&input] (float width)
    {
        NRevB reverb;
        reverb.prepare (44100.0);
        return renderReverb (reverb, input, reverbParams (1.0f, 0.5f, width));
    };

    const auto mono = renderAt (0.0f);
    // Width 0 gives wet1 = wet2 = 0.5, so both outputs are the same blend, bit for bit.
    EXPECT_EQ (mono.left, mono.right);

    // Width 1.2: each side takes -0.1 of the other.
    const auto separate = renderAt (1.0f / 1.2f);
    const auto wide = renderAt (1.0f);
    // At mix 1 the output is the width blend alone, so the wide output must be that linear mix of
    // the separated one; every seventh sample is checked to keep the run short.
    for (std::size_t i = 0; i < input.left.size(); i += 7)
    {
        EXPECT_NEAR (wide.left[i], 1.1f * separate.left[i] - 0.1f * separate.right[i], 1e-5f) << i;
        EXPECT_NEAR (wide.right[i], 1.1f * separate.right[i] - 0.1f * separate.left[i], 1e-5f) << i;
    }
}

TEST (Reverb, DampParameterChangesNothing)
{
    const auto input = StereoBlock::noise (4096, 3);
    std::vector<StereoBlock> outputs;
    for (float damp : { 0.0f, 1.0f })
    {
        NRevB reverb;
        reverb.prepare (44100.0);
        auto raw = reverbParams (0.6f, 0.7f);
        raw.damp = damp;
        outputs.push_back (renderReverb (reverb, input, raw));
    }
    // Only damp differs between the two runs, so identical outputs show the comb damping does not
    // follow it.
    EXPECT_EQ (outputs[0].left, outputs[1].left);
    EXPECT_EQ (outputs[0].right, outputs[1].right);
}

TEST (Reverb, TailDecaysAtTheChosenRoomTime)
{
    constexpr int rate = 44100;
    struct Case
    {
        float rawDecay;
        double minDropDb, maxDropDb; // over half a second
    };
    // Room time 1 s: 30 dB per half second; 10 s: 3 dB.
    for (const auto& c : { Case { 0.9f / 9.9f, 22.0, 38.0 }, Case { 1.0f, 1.0, 6.0 } })
    {
        NRevB reverb;
        reverb.prepare (rate);
        // 0.1 s of noise, then silence up to 2 s, so both windows measure the tail alone.
        auto burst = StereoBlock::noise (rate / 10, 11);
        burst.left.resize (rate * 2);
        burst.right.resize (rate * 2);
        const auto out = renderReverb (reverb, burst, reverbParams (1.0f, c.rawDecay));

        auto windowEnergy = [&out] (double start)
        {
            const auto from = (std::size_t) (start * rate);
            // Each window is 0.1 s long; the energies at 0.5 s and at 1.0 s give the drop over
            // half a second in dB.
            const std::vector<float> window (out.left.begin() + (long) from, out.left.begin() + (long) from + rate / 10);
            return energy (window);
        };
        const double dropDb = 10.0 * std::log10 (windowEnergy (0.5) / windowEnergy (1.0));
        EXPECT_GT (dropDb, c.minDropDb) << c.rawDecay;
        EXPECT_LT (dropDb, c.maxDropDb) << c.rawDecay;
    }
}

TEST (Reverb, BlockPartitionDoesNotChangeTheSound)
{
    // A long block runs in chunks of 256; how the host cuts the stream must not matter.
    const auto input = StereoBlock::noise (3000, 5);
    std::vector<StereoBlock> outputs;
    // Sizes above, equal to and below the 256-sample chunk, down to single samples; every output
    // must match the single 3000-sample call bit for bit.
    for (int blockSize : { 3000, 600, 256, 100, 1 })
    {
        NRevB reverb;
        reverb.prepare (44100.0);
        outputs.push_back (renderReverb (reverb, input, reverbParams (0.4f, 0.3f, 0.7f, 3.0f), blockSize));
    }
    for (std::size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ (outputs[k].left, outputs[0].left) << k;
        EXPECT_EQ (outputs[k].right, outputs[0].right) << k;
    }
}

TEST (Reverb, LongBlocksRunTheNetworkInChunks)
{
    struct ChunkRecorder : NRevB
    {
        std::vector<long> chunks;
        // Records the length of each network run, then runs it unchanged.
        void processreplace (float* inL, float* inR, float* outL, float* outR, long n) override
        {
            chunks.push_back (n);
            NRevB::processreplace (inL, inR, outL, outR, n);
        }
    };

    ChunkRecorder reverb;
    reverb.prepare (44100.0);
    StereoBlock block (600);
    reverb.processBlock (block, reverbParams (0.5f));
    // 600 samples run as two full chunks of 256 and the 88 left over.
    EXPECT_EQ (reverb.chunks, (std::vector<long> { 256, 256, 88 }));

    // Without samples or without a second channel nothing runs, but the parameters still apply.
    reverb.chunks.clear();
    StereoBlock empty (0);
    reverb.processBlock (empty, reverbParams (0.6f));
    EXPECT_EQ (reverb.wetLevel, 0.6f);

    auto monoBlock = StereoBlock::noise (600, 3);
    const auto untouched = monoBlock.left;
    float* mono[] = { monoBlock.left.data() };
    // With a single channel the pre-delay still resizes to 50 ms, 2205 samples at 44100 Hz, while
    // the samples stay as they were.
    reverb.processBlock (mono, 1, 600, reverbParams (0.8f, 0.25f, 0.5f, 50.0f));
    EXPECT_EQ (reverb.wetLevel, 0.8f);
    EXPECT_EQ (reverb.wetDelayLeft.getsize(), 2205);
    EXPECT_EQ (monoBlock.left, untouched);
    EXPECT_TRUE (reverb.chunks.empty());
}

TEST (Reverb, BypassFreezesTheTailUntilTheMixReturns)
{
    const auto on = reverbParams (0.5f, 0.6f, 0.5f, 20.0f);
    // 0.001 counts as a bypass just as 0 and NaN do; the mix tests below use the same threshold,
    // rawMix > 0.001.
    for (float off : { 0.001f, 0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        NRevB frozen, reference;
        frozen.prepare (44100.0);
        reference.prepare (44100.0);
        const auto feed = StereoBlock::noise (2048, 1);
        // Both reverbs are fed identically, so reference shows what frozen would do had the
        // bypassed blocks never reached it.
        renderReverb (frozen, feed, on);
        renderReverb (reference, feed, on);

        // The first bypassed block still runs, to fade the reverb out; it ends on the dry input.
        const auto closingInput = StereoBlock::noise (512, 2);
        const auto offRaw = reverbParams (off, 1.0f, 0.0f, 90.0f);
        const auto closing = renderReverb (frozen, closingInput, offRaw);
        // Matching the reference shows that the network still advanced through this block.
        EXPECT_EQ (closing.left, renderReverb (reference, closingInput, offRaw).left) << off;
        EXPECT_NE (closing.left.front(), closingInput.left.front()) << off;
        EXPECT_EQ (closing.left.back(), closingInput.left.back()) << off;
        EXPECT_EQ (closing.right.back(), closingInput.right.back()) << off;

        // From then on the blocks pass untouched and the network stands still.
        for (unsigned seed : { 3u, 4u, 5u })
        {
            const auto input = StereoBlock::noise (512, seed);
            const auto out = renderReverb (frozen, input, offRaw);
            EXPECT_EQ (out.left, input.left) << off;
            EXPECT_EQ (out.right, input.right) << off;
        }

        // The reference never saw the three bypassed blocks, so equal output on resuming shows the
        // frozen network took no step during them, and non-zero energy shows it kept its tail.
        const StereoBlock silence (4096);
        const auto resumed = renderReverb (frozen, silence, on);
        const auto expected = renderReverb (reference, silence, on);
        EXPECT_EQ (resumed.left, expected.left) << off;
        EXPECT_EQ (resumed.right, expected.right) << off;
        EXPECT_GT (energy (resumed.left), 0.0) << off;
    }
}

namespace
{
// Keeps what the network returned, so that the mix can be checked against the plain blend.
struct NetworkRecorder : NRevB
{
    // Appends each run's output, so a block split into several chunks is recorded whole; tests
    // clear it before the block they check.
    std::vector<float> left, right;
    void processreplace (float* inL, float* inR, float* outL, float* outR, long n) override
    {
        NRevB::processreplace (inL, inR, outL, outR, n);
        left.insert (left.end(), outL, outL + n);
        right.insert (right.end(), outR, outR + n);
    }
};

// A low tone with a smooth start and end, through a low input filter: the reverb's own sample
// steps stay small, so a step that the mix adds stands out.
StereoBlock softTone (int numSamples, double sampleRate)
{
    auto tone = StereoBlock::sine (numSamples, 440.0, sampleRate);
    // Raised-cosine fade over the first and last quarter: gain 0 at the very ends, 0.5 an eighth
    // of the way in, close to 1 at the quarter.
    const int fade = numSamples / 4;
    for (int i = 0; i < fade; ++i)
    {
        const auto gain = (float) (0.5 - 0.5 * std::cos (3.14159265358979323846 * i / fade));
        tone.left[(std::size_t) i] *= gain;
        tone.right[(std::size_t) i] *= gain;
        tone.left[(std::size_t) (numSamples - 1 - i)] *= gain;
        tone.right[(std::size_t) (numSamples - 1 - i)] *= gain;
    }
    return tone;
}

// Largest jump between neighbouring samples, taking before as the sample that precedes the first.
double largestStep (const std::vector<float>& samples, float before)
{
    double largest = 0.0;
    for (float sample : samples)
    {
        largest = std::max (largest, std::abs ((double) sample - before));
        before = sample;
    }
    return largest;
}
} // namespace

TEST (Reverb, MixChangesGlideAcrossTheBlock)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        const char* what;
        float from, to;   // raw mix
        bool toneGoesOn;  // else silence after the tone: the tail alone
        int blockSize;
    };
    const Case cases[] = {
        { "tail, down to the bypass", 0.5f, 0.0f, false, 256 },
        { "tail, back from the bypass", 0.0f, 0.5f, false, 256 },
        { "tone, up", 0.2f, 0.9f, true, 384 },
        { "tone, down", 1.0f, 0.3f, true, 128 },
        { "tone, down to the bypass", 0.6f, 0.001f, true, 384 },
        { "tone, back from the bypass", 0.0f, 0.7f, true, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NetworkRecorder reverb;
        reverb.prepare (rate);
        auto raw = reverbParams (0.5f, 0.3f, 0.5f, 10.0f);
        raw.inputLPF = 1000.0f;

        // The first blocks at 0.5, then at the starting mix, then the change.
        const int length = (int) rate;
        // With the tone the input sounds through all three seconds; without it, it ends after one
        // second and the resize pads silence, leaving the tail alone.
        auto input = softTone (c.toneGoesOn ? 3 * length : length, rate);
        input.left.resize ((std::size_t) (3 * length));
        input.right.resize ((std::size_t) (3 * length));
        // The change falls on a block boundary near two seconds: with 256-sample blocks 88200 /
        // 256 gives 344 whole blocks, so changeAt is 88064 and settleAt, eight blocks earlier, is
        // 86016.
        const int changeAt = 2 * length / c.blockSize * c.blockSize;
        const int settleAt = changeAt - 8 * c.blockSize;
        auto output = input;
        for (int offset = 0; offset < changeAt + c.blockSize; offset += c.blockSize)
        {
            // 0.5 until settleAt, the starting mix for the eight blocks before the change, then
            // the new mix for the one block at changeAt, which is the last processed.
            raw.dryWet = offset < settleAt ? 0.5f : (offset < changeAt ? c.from : c.to);
            // Clearing per block leaves only the change block's network output in the recorder
            // when the loop ends.
            reverb.left.clear();
            reverb.right.clear();
            float* channels[] = { output.left.data() + offset, output.right.data() + offset };
            reverb.processBlock (channels, 2, c.blockSize, raw);
        }

        const auto begin = output.left.begin() + changeAt;
        const std::vector<float> changed (begin, begin + c.blockSize);
        const float before = output.left[(std::size_t) changeAt - 1];

        // The block as it would have sounded at either mix held steady (a bypass passes the input).
        auto wetShare = [] (float rawMix) { return rawMix > 0.001f ? rawMix : 0.0f; };
        auto steady = [&] (float rawMix)
        {
            const float wet = wetShare (rawMix);
            std::vector<float> blend;
            for (int i = 0; i < c.blockSize; ++i)
            {
                // Dry comes from the untouched input, since output was processed in place.
                const float dry = input.left[(std::size_t) (changeAt + i)];
                blend.push_back ((1.0f - wet) * dry + wet * reverb.left[(std::size_t) i]);
            }
            return blend;
        };
        ASSERT_EQ (reverb.left.size(), (std::size_t) c.blockSize);
        const auto atFrom = steady (c.from);
        const auto atTo = steady (c.to);
        // ownStep is how far either steady blend moves by itself: the starting blend measured from
        // the sample before the change, and the new blend without its first step, which would
        // include the jump between blends.
        const std::vector<float> atToAfterItsFirst (atTo.begin() + 1, atTo.end());
        const double ownStep =
            std::max (largestStep (atFrom, before), largestStep (atToAfterItsFirst, atTo.front()));

        // Between two steady blends a glide adds, per sample, its share of the change times the
        // distance between the two blends' sources: tiny next to what a change at once would add.
        double apart = 0.0;
        for (int i = 0; i < c.blockSize; ++i)
        {
            const float dry = input.left[(std::size_t) (changeAt + i)];
            apart = std::max (apart, std::abs ((double) reverb.left[(std::size_t) i] - dry));
        }
        // From 0.2 to 0.9 over 384 samples, for example, the wet share moves 0.7/384 ≈ 0.0018 per
        // sample, times the largest distance between network and dry.
        const double glideShare = std::abs (wetShare (c.to) - wetShare (c.from)) / c.blockSize * apart;
        // The first check keeps the glide's own share small; the second ensures an abrupt change
        // would stand well above ownStep, so each case can tell a glide from a jump.
        EXPECT_LT (glideShare, 0.25 * ownStep);
        EXPECT_GT (std::abs (wetShare (c.to) - wetShare (c.from)) * apart, 4.0 * ownStep);

        // 1e-7 leaves room for float rounding.
        EXPECT_LE (largestStep (changed, before), ownStep + glideShare + 1e-7);

        // It arrives: the last sample is the new mix's blend.
        EXPECT_EQ (changed.back(), atTo.back());
    }
}

TEST (Reverb, SteadyAndChangingMixBlendTheInputWithTheNetwork)
{
    NetworkRecorder reverb;
    reverb.prepare (48000.0);
    const auto warmUp = StereoBlock::noise (6000, 8);
    // The warm-up leaves the network running at a steady mix of 0.4, the first case's starting
    // point.
    renderReverb (reverb, warmUp, reverbParams (0.4f), 200);

    struct Case
    {
        float from, to;
        int blockSize;
    };
    // Each case starts from the previous case's target, so from is the mix the reverb already
    // holds.
    for (const auto& c : { Case { 0.4f, 0.4f, 200 }, Case { 0.4f, 0.8f, 300 }, Case { 0.8f, 0.8f, 300 },
                           Case { 0.8f, 0.25f, 7 }, Case { 0.25f, 0.0f, 64 } })
    {
        reverb.left.clear();
        reverb.right.clear();
        const auto input = StereoBlock::noise (c.blockSize, 9);
        // One call per case, since the slice size equals the input length; 300 samples still run
        // as two network runs, which the recorder keeps whole.
        const auto out = renderReverb (reverb, input, reverbParams (c.to), c.blockSize);
        ASSERT_EQ (reverb.left.size(), (std::size_t) c.blockSize);
        double largestMiss = 0.0;
        for (int i = 0; i < c.blockSize; ++i)
        {
            const auto k = (std::size_t) i;
            const float wetTo = c.to > 0.001f ? c.to : 0.0f;
            // The wet share ramps linearly and reaches its target on the last sample: from 0.4 to
            // 0.8 over 300 samples it is 0.4 + 0.4/300 ≈ 0.4013 at the first sample and 0.8 at the
            // last.
            const float wet = c.from + (wetTo - c.from) * (float) (i + 1) / (float) c.blockSize;
            const float expectedLeft = (1.0f - wet) * input.left[k] + wet * reverb.left[k];
            const float expectedRight = (1.0f - wet) * input.right[k] + wet * reverb.right[k];
            largestMiss = std::max ({ largestMiss, std::abs ((double) out.left[k] - expectedLeft),
                                      std::abs ((double) out.right[k] - expectedRight) });
        }
        // A steady mix is the plain blend to the bit; a changing one within rounding.
        if (c.from == c.to)
            EXPECT_EQ (largestMiss, 0.0) << c.from;
        else
            EXPECT_LT (largestMiss, 1e-6) << c.from << " -> " << c.to;
    }
}

TEST (Reverb, PrepareAtANewRateKeepsTheTail)
{
    NRevB reverb;
    reverb.prepare (44100.0);
    StereoBlock impulse (4096);
    impulse.left[0] = impulse.right[0] = 1.0f;
    const auto raw = reverbParams (1.0f, 0.5f);
    const auto before = renderReverb (reverb, impulse, raw);

    // Preparing at 48000 Hz resizes the blocks to that rate's lengths, yet the silence that
    // follows still carries over a tenth of the earlier energy, so the tail survives.
    reverb.prepare (48000.0);
    EXPECT_EQ (reverb.combLeft[0].getsize(), 2683);
    EXPECT_EQ (reverb.allpassRight[0].getsize(), 673);

    const auto after = renderReverb (reverb, StereoBlock (4096), raw);
    EXPECT_GT (energy (after.left), 0.1 * energy (before.left));
    EXPECT_GT (energy (after.right), 0.1 * energy (before.right));
}

TEST (Reverb, NonFiniteInputStaysOutOfTheNetwork)
{
    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
    {
        NRevB reverb;
        reverb.prepare (44100.0);
        const auto raw = reverbParams (0.5f, 0.5f);
        renderReverb (reverb, StereoBlock::noise (4096, 1), raw);

        // One poisoned sample per channel, at different indices, shows that neither spreads to the
        // other channel or to later samples, although both channels feed the network through their
        // sum.
        auto poisoned = StereoBlock::noise (256, 2);
        poisoned.left[10] = poison;
        poisoned.right[20] = poison;
        const auto hit = renderReverb (reverb, poisoned, raw);
        // Only the dry share of the poisoned samples themselves is lost.
        for (std::size_t i = 0; i < hit.left.size(); ++i)
        {
            EXPECT_EQ (std::isfinite (hit.left[i]), i != 10) << i;
            EXPECT_EQ (std::isfinite (hit.right[i]), i != 20) << i;
        }

        // A long silent tail afterwards must stay finite and still carry energy, so the earlier
        // state survives the poisoned samples.
        const auto tail = renderReverb (reverb, StereoBlock (8192), raw);
        for (std::size_t i = 0; i < tail.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (tail.left[i]) && std::isfinite (tail.right[i])) << poison << " " << i;
        EXPECT_GT (energy (tail.left), 0.0);
    }
}
