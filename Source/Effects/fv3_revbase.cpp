/*
 * Keeps a reverb's rate, rate factor, pre-delay and output gains, and supplies the length helpers
 * its networks size their lines with. A rate or factor change re-runs setFsFactors, which here
 * only re-applies the pre-delay in milliseconds at the new rate, then mutes the lines when
 * muteOnChange is set. Gains are held both in dB and as ratios, each setter deriving the other.
 */
#include "Effects/fv3_revbase.h"

#include <cmath>

namespace fv3
{

namespace
{
float ratioToDecibels (float ratio)
{
    // ln (ratio) / ln 10 is log10, so 0.5 gives about -6.02; a zero ratio gives 1.
    return ratio == 0.0f ? 1.0f : 20.0f * std::log (ratio) / 2.3025851249694824f;
}
} // namespace

revbase_f::revbase_f()
{
    setwetr (1.0f);
    setdryr (1.0f);
    setwidth (1.0f);
    primeMode = true;
    muteOnChange = false;
    // The rate is set before setPreDelay, which converts through it; virtual calls made here reach
    // the base versions.
    sampleRate = 48000.0f;
    rsFactor = 1.0f;
    setPreDelay (0.0f);
    setReverbType (0);
}

revbase_f::~revbase_f() = default;

void revbase_f::setSampleRate (float fs)
{
    // The negated test turns away NaN as well as zero and negative rates.
    if (! (fs > 0.0f))
        return;
    sampleRate = fs;
    setFsFactors();
    if (muteOnChange)
        mute();
}

float revbase_f::getSampleRate() { return sampleRate; }
float revbase_f::getTotalSampleRate() { return getSampleRate(); }

void revbase_f::setRSFactor (float factor)
{
    if (! (factor > 0.0f))
        return;
    rsFactor = factor;
    setFsFactors();
    if (muteOnChange)
        mute();
}

float revbase_f::getRSFactor() const { return rsFactor; }
float revbase_f::getTotalFactorFs() { return getSampleRate() * getRSFactor(); }
void revbase_f::setFsFactors() { setPreDelay (getPreDelay()); }
void revbase_f::setReverbType (unsigned int type) { reverbType = type; }
unsigned int revbase_f::getReverbType() { return reverbType; }

void revbase_f::setInitialDelay (long samples)
{
    initialDelay = samples;
    // The milliseconds are recomputed from whole samples: 10.01 ms at 48000 Hz gives 480 samples
    // and stores back 10 ms.
    preDelay = (float) samples * 1000.0f / sampleRate;
    // A negative count is kept but leaves the line lengths untouched.
    if (samples >= 0)
    {
        wetDelayLeft.setsize (samples);
        wetDelayRight.setsize (samples);
    }
}

long revbase_f::getInitialDelay() { return initialDelay; }

void revbase_f::setPreDelay (float milliseconds)
{
    preDelay = milliseconds;
    const float product = milliseconds * sampleRate;
    setInitialDelay ((long) std::trunc ((double) product / 1000.0));
}

float revbase_f::getPreDelay() const { return preDelay; }
long revbase_f::getLatency() { return 0; }

void revbase_f::mute()
{
    dryDelayLeft.mute();
    dryDelayRight.mute();
    wetDelayLeft.mute();
    wetDelayRight.mute();
}

void revbase_f::setwet (float dB)
{
    wet = dB;
    wetR = std::pow (10.0f, dB / 20.0f);
    update_wet();
}

float revbase_f::getwet() { return wet; }

void revbase_f::setwetr (float ratio)
{
    wetR = ratio;
    wet = ratioToDecibels (ratio);
    update_wet();
}

float revbase_f::getwetr() const { return wetR; }

void revbase_f::setdry (float dB)
{
    dry = dB;
    dryR = std::pow (10.0f, dB / 20.0f);
}

float revbase_f::getdry() { return dry; }

void revbase_f::setdryr (float ratio)
{
    dryR = ratio;
    dry = ratioToDecibels (ratio);
}

float revbase_f::getdryr() { return dryR; }

void revbase_f::setwidth (float value)
{
    width = value;
    update_wet();
}

float revbase_f::getwidth() const { return width; }
void revbase_f::setPrimeMode (bool enabled) { primeMode = enabled; }
bool revbase_f::getPrimeMode() { return primeMode; }
void revbase_f::setMuteOnChange (bool enabled) { muteOnChange = enabled; }
bool revbase_f::getMuteOnChange() { return muteOnChange; }

void revbase_f::printconfig()
{
    std::fprintf (stderr, "*** revbase config ***\n");
    std::fprintf (stderr, "Fs = %f[Hz]\n", (double) sampleRate);
    std::fprintf (stderr, "Wet %f Dry %f Width %f\n", (double) wetR, (double) dryR, (double) width);
}

void revbase_f::update_wet()
{
    // Width 1 gives wet1 = wetR and wet2 = 0; width -1 swaps the sides, giving 0 and wetR.
    wet1 = wetR * (width * 0.5f + 0.5f);
    wet2 = wetR * ((1.0f - width) * 0.5f);
}

float revbase_f::limFs2 (float frequency)
{
    const float limited = std::max (frequency, 0.0f);
    const float nyquist = getTotalSampleRate() * 0.5f;
    // Example: 30000 Hz at a 48000 Hz rate comes back as 24000; negative frequencies come back as
    // 0.
    return nyquist < limited ? nyquist : limited;
}

long revbase_f::f_ (long n, float factor) { return f_ ((float) n, factor); }

long revbase_f::f_ (float a, float b)
{
    const float product = a * b;
    const auto length = (long) std::trunc (product);
    // Truncates toward zero, and anything below 2, zero and negatives included, becomes 1: 13 x
    // 1.872 gives 24.
    return length < 2 ? 1 : length;
}

long revbase_f::p_ (long n, float factor) { return p_ ((float) n, factor); }

long revbase_f::p_ (float a, float b)
{
    const long base = f_ (a, b);
    if (! primeMode)
        return base;

    // Scans up from the scaled length with odd trial divisors up to the square root: 2682 gives
    // 2683, and a base of 1 comes back as 1 since the divisor loop does not run.
    for (long candidate = base;; ++candidate)
    {
        if (candidate == 2)
            return candidate;
        if (candidate % 2 == 0)
            continue;

        bool prime = true;
        const auto limit = (long) std::floor (std::sqrt ((double) candidate));
        for (long divisor = 3; divisor <= limit; divisor += 2)
        {
            if (candidate % divisor == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return candidate;
    }
}

} // namespace fv3
