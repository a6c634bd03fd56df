/*
 * Checks the reverb against a sample-by-sample model built here from plain delay, comb, all-pass,
 * DC-cut and first-order filter blocks, each a ring buffer or a small recursion stepped once per
 * sample. modelReverb wires those blocks into the network: both input channels pass a high-pass
 * then a low-pass section, are summed, DC-cut and scaled, feed six combs and a chain of all-passes
 * per side, then a DC cut and the pre-delay, and are crossed by width and blended with the dry
 * input. runReverb drives the real class with the same raw settings in fixed slices, and the tests
 * compare the two outputs.
 */
#include <gtest/gtest.h>

#include "Effects/NRevB.h"
#include "ReverbLengths.h"
#include "StereoBlock.h"

#include <array>
#include <cmath>
#include <vector>

// The reverb against a plain model written out step by step from the network's description: every
// block, its lengths and its coefficients are worked out here, none taken from the classes.
namespace
{
// Keeps normal numbers and exact zero and turns everything else into 0: subnormals, and also NaN
// and infinities, since none of those is normal.
float flushed (float v)
{
    return std::isnormal (v) || v == 0.0f ? v : 0.0f;
}

// A ring of samples read and written at one position.
struct Ring
{
    std::vector<float> samples;
    std::size_t position = 0;

    // Allocates length zeroed samples, so every block starts silent; lengths must be at least 1
    // for slot() to have a sample to index.
    explicit Ring (long length) : samples ((std::size_t) length) {}

    float& slot() { return samples[position]; }
    // Wraps to 0 after the last sample, so each slot comes round again exactly length steps later.
    void advance() { position = position + 1 == samples.size() ? 0 : position + 1; }
};

struct DelayModel : Ring
{
    using Ring::Ring;
    // Reads before it writes, so an input comes back after exactly length calls: with length 441
    // the sample written on call 0 is returned on call 441.
    float step (float in)
    {
        const float out = slot();
        slot() = in;
        advance();
        return out;
    }
};

struct CombModel : Ring
{
    float feedback = 0.0f;
    float store = 0.0f;

    CombModel (long length, float roomSamples) : Ring (length)
    {
        // Chosen so that a signal circulating in the loop falls by 60 dB (a factor of 10^-3) after
        // roomSamples samples, each pass of length samples multiplying by this factor. At 44100 Hz
        // with decay 0.3, roomSamples is 135387 and a 2467-sample comb gets 10^(-0.0547) ≈ 0.882.
        feedback = std::pow (10.0f, -3.0f * (float) length / roomSamples);
    }

    float step (float in)
    {
        // The sample written length calls ago is the output; the input only enters on the way back
        // in, so nothing comes out before length samples.
        const float y = flushed (slot());
        // One-pole low-pass inside the loop, 90 % of the new sample and 10 % of the previous
        // store, applied before the feedback gain.
        store = 0.9f * y + 0.1f * store; // damping 0.1
        slot() = store * feedback + in;
        advance();
        return y;
    }
};

struct AllpassModel : Ring
{
    using Ring::Ring;
    float step (float in)
    {
        // Writes the input plus half of what it reads and returns what it read minus the input;
        // while the buffer still holds zeros the block hands on -in, which the first echo test
        // counts on.
        const float b = flushed (slot());
        slot() = 0.5f * b + in;
        advance();
        return b - in;
    }
};

struct DcCutModel
{
    float gain, lastIn = 0.0f, lastOut = 0.0f;

    explicit DcCutModel (double rate)
    {
        // The recursion's pole from the rate: at 44100 Hz w is about 0.00114 and gain about 0.998,
        // so a constant input dies away while changes pass.
        const double w = 3.14159265358979323846 * 2.0 * 8.0 / rate;
        gain = (float) ((std::sqrt (3.0) - 2.0 * std::sin (w)) / (std::sqrt (3.0) * std::cos (w) + std::sin (w)));
    }

    float step (float x)
    {
        // The difference x - lastIn removes any constant part and the pole at gain pulls the
        // output back toward the input; the first output equals the first input because both
        // histories start at 0.
        const float y = gain * lastOut + (x - lastIn);
        lastIn = x;
        lastOut = y;
        return flushed (y);
    }
};

struct SectionModel
{
    float a1, b0, b1, z1 = 0.0f;

    SectionModel (bool highPass, float corner, float rate)
    {
        // Bilinear first-order section with t = tan(π·corner/rate). At a corner of a quarter of
        // the rate t is 1, so the low-pass has a1 = 0 and b0 = b1 = 0.5, the average of two
        // samples; at a corner of 0 t is 0, and the high-pass, with a1 = 1, b0 = 1 and b1 = -1,
        // passes the input unchanged.
        const float t = std::tan (3.14159265358979323846f * corner / rate);
        a1 = (1.0f - t) / (1.0f + t);
        b0 = highPass ? 1.0f / (1.0f + t) : t / (1.0f + t);
        b1 = highPass ? -b0 : b0;
    }

    float step (float x)
    {
        // Transposed form: the single state z1 carries b1·x + a1·y into the next sample, and both
        // output and state are flushed.
        const float y = flushed (b0 * x + z1);
        z1 = flushed (b1 * x + a1 * y);
        return y;
    }
};

using Lengths = ReverbLengths;

struct Settings
{
    double rate;
    Lengths lengths;
    float mix, decay, width, predelayMs, lowPass, highPass; // raw parameter values
};

// The drive and the network of a freshly prepared reverb, sample by sample.
StereoBlock modelReverb (const Settings& s, const StereoBlock& input)
{
    const auto rate = (float) s.rate;
    // Decay 0 gives a room time of 0.1 s and decay 1 gives 10 s, here in samples; decay 0.3 at
    // 44100 Hz is 3.07 s, 135387 samples.
    const float roomSamples = rate * (0.1f + 9.9f * s.decay);
    auto combs = [&] (const std::array<long, 6>& lengths)
    {
        std::vector<CombModel> out;
        for (long length : lengths)
            out.emplace_back (length, roomSamples);
        return out;
    };
    auto allpasses = [] (const std::array<long, 9>& lengths)
    {
        std::vector<AllpassModel> out;
        for (long length : lengths)
            out.emplace_back (length);
        return out;
    };
    auto combLeft = combs (s.lengths.combLeft);
    auto combRight = combs (s.lengths.combRight);
    auto allpassLeft = allpasses (s.lengths.allpassLeft);
    auto allpassRight = allpasses (s.lengths.allpassRight);
    DcCutModel dcIn (s.rate), dcLeft (s.rate), dcRight (s.rate);
    // Whole samples, truncated: 10 ms at 44100 Hz is 441, and 3 ms is 132 (from 132.3).
    const auto preDelay = (long) std::trunc ((double) (s.predelayMs * rate) / 1000.0);
    DelayModel preLeft (preDelay), preRight (preDelay);
    // Each channel has its own high-pass then low-pass pair ahead of the sum.
    SectionModel highLeft (true, s.highPass, rate), highRight (true, s.highPass, rate);
    SectionModel lowLeft (false, s.lowPass, rate), lowRight (false, s.lowPass, rate);

    // Width times 1.2 sets how much each side keeps and takes from the other: raw 1/1.2 gives wet1
    // 1 and wet2 0, sides kept apart; raw 0 gives 0.5 and 0.5, the same signal on both; raw 0.5
    // gives 0.8 and 0.2.
    const float width = 1.2f * s.width;
    const float wet1 = width * 0.5f + 0.5f;
    const float wet2 = (1.0f - width) * 0.5f;
    float inputState = 0.0f, smoothLeft = 0.0f, smoothRight = 0.0f;

    StereoBlock out (input.getNumSamples());
    for (std::size_t i = 0; i < input.left.size(); ++i)
    {
        const float inL = lowLeft.step (highLeft.step (input.left[i]));
        const float inR = lowRight.step (highRight.step (input.right[i]));

        // Both filtered channels are summed into one signal that feeds both sides, so an impulse
        // on the left alone reaches the right network too.
        const float d = dcIn.step (inL + inR);
        // Each sample subtracts half the previous state before the 0.05 scale, so the state feeds
        // back into itself with gain -0.025.
        inputState = 0.05f * flushed (0.5f * d - 0.5f * inputState);
        const float x = inputState;

        // The six combs run in parallel on the same input and their outputs add.
        float sum = 0.0f;
        for (auto& comb : combLeft)
            sum += comb.step (x);
        // All-passes 0, 1 and 2 in series, a one-pole average of the result, then all-passes 3 and
        // 5; the DC cut and pre-delay come after the network, so the pre-delay shifts only the wet
        // signal.
        float a = allpassLeft[2].step (allpassLeft[1].step (allpassLeft[0].step (sum)));
        smoothLeft = flushed (0.5f * smoothLeft + 0.5f * a);
        a = allpassLeft[5].step (allpassLeft[3].step (smoothLeft));
        const float wetLeft = preLeft.step (dcLeft.step (a));

        sum = 0.0f;
        for (auto& comb : combRight)
            sum += comb.step (x);
        a = allpassRight[2].step (allpassRight[1].step (allpassRight[0].step (sum)));
        smoothRight = flushed (0.5f * smoothRight + 0.5f * a);
        a = allpassLeft[6].step (allpassRight[3].step (smoothRight)); // the left set's seventh
        const float wetRight = preRight.step (dcRight.step (a));

        // The network returns no dry signal; the mix adds the unfiltered input.
        const float networkLeft = wet1 * wetLeft + wet2 * wetRight;
        const float networkRight = wet1 * wetRight + wet2 * wetLeft;
        out.left[i] = (1.0f - s.mix) * input.left[i] + s.mix * networkLeft;
        out.right[i] = (1.0f - s.mix) * input.right[i] + s.mix * networkRight;
    }
    return out;
}

// Takes the block by value and processes it in place in slices of blockSize, each given as
// pointers into both channels at the same offset; the last slice is cut to what remains, so 3000
// samples at 512 run as five slices of 512 and one of 440.
StereoBlock runReverb (const Settings& s, StereoBlock block, int blockSize)
{
    NRevB reverb;
    reverb.prepare (s.rate);
    NRevB::RawParameters raw;
    raw.dryWet = s.mix;
    raw.decay = s.decay;
    raw.width = s.width;
    raw.predelay = s.predelayMs;
    raw.inputLPF = s.lowPass;
    raw.inputHPF = s.highPass;
    for (int offset = 0; offset < block.getNumSamples(); offset += blockSize)
    {
        float* channels[] = { block.left.data() + offset, block.right.data() + offset };
        reverb.processBlock (channels, 2, std::min (blockSize, block.getNumSamples() - offset), raw);
    }
    return block;
}

// Short names for the expected block lengths at each rate, shared by both tests below.
const Lengths& at22050 = reverbLengthsAt22050;
const Lengths& at44100 = reverbLengthsAt44100;
const Lengths& at48000 = reverbLengthsAt48000;
const Lengths& at192000 = reverbLengthsAt192000;
} // namespace

TEST (ReverbNetwork, ModelStartsWithTheHandWorkedFirstEcho)
{
    // An input low-pass at a quarter of the rate turns an impulse into 0.5, 0.5; the first 0.5
    // enters the combs as 0.05 * 0.5 * 0.5 = 0.0125. The shortest comb returns it after its length;
    // each all-pass with an empty buffer hands on minus its input (five of them) and the low-pass
    // halves it: -0.00625, after the pre-delay (441 samples).
    const Settings s { 44100.0, at44100, 1.0f, 0.3f, 1.0f / 1.2f, 10.0f, 11025.0f, 0.0f };
    // Only the left channel carries the impulse; both sides still echo because the network is fed
    // with the sum.
    StereoBlock impulse (3000);
    impulse.left[0] = 1.0f;
    const auto expected = modelReverb (s, impulse);
    // 2503 is the right side's shortest comb, so the right echo comes later than the left.
    EXPECT_FLOAT_EQ (expected.left[2467 + 441], -0.00625f);
    EXPECT_FLOAT_EQ (expected.right[2503 + 441], -0.00625f);
    // Mix 1 drops the dry signal, so every sample before the first echo must be exactly 0, the
    // impulse's own sample included.
    for (std::size_t i = 0; i < 2467 + 441; ++i)
        ASSERT_EQ (expected.left[i], 0.0f) << i;
}

TEST (ReverbNetwork, FollowsTheModelSampleBySample)
{
    const Settings cases[] = {
        { 44100.0, at44100, 1.0f, 0.3f, 0.7f, 3.0f, 12000.0f, 50.0f },
        { 48000.0, at48000, 0.6f, 0.8f, 1.0f, 20.0f, 20000.0f, 0.0f },
        { 22050.0, at22050, 0.7f, 0.5f, 0.3f, 0.1f, 8000.0f, 200.0f },
        { 192000.0, at192000, 0.5f, 0.5f, 0.5f, 10.0f, 20000.0f, 20.0f },
    };
    for (const auto& s : cases)
    {
        // Long enough for every comb to go round a few times.
        const auto length = (int) (3 * s.lengths.combRight[5] + (long) (s.predelayMs * s.rate / 1000.0));
        // The same seeded noise goes to the model and the real reverb; runReverb works on a copy,
        // so input keeps the dry samples.
        const auto input = StereoBlock::noise (length, 21);
        const auto expected = modelReverb (s, input);
        // 600 samples split as 256, 256 and 88 inside the class (see the chunk test), so
        // 512-sample slices also cross chunk boundaries within one call.
        const auto actual = runReverb (s, input, 512);

        double largest = 0.0, largestMiss = 0.0;
        std::size_t firstMiss = input.left.size();
        for (std::size_t i = 0; i < input.left.size(); ++i)
        {
            // Subtracting the dry share leaves mix times the network output; its peak must be
            // large enough for the comparison to mean something.
            const double networkLeft = expected.left[i] - (1.0 - s.mix) * input.left[i];
            largest = std::max (largest, std::abs (networkLeft));
            const double miss = std::max (std::abs ((double) actual.left[i] - expected.left[i]),
                                          std::abs ((double) actual.right[i] - expected.right[i]));
            // Keeps only the first sample over the tolerance, to report where model and class
            // part.
            if (miss > 1e-6 && firstMiss == input.left.size())
                firstMiss = i;
            largestMiss = std::max (largestMiss, miss);
        }
        EXPECT_GT (largest, 0.05) << s.rate; // the wet part is there to be compared
        EXPECT_LT (largestMiss, 1e-6) << s.rate << " first off at sample " << firstMiss;
    }
}
