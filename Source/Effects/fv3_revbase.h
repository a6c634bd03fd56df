#pragma once

#include "Effects/fv3_delay.h"

namespace fv3
{

// Base of the reverbs: rate and rate factor, pre-delay lines, output gains and the length helpers
// that scale a length to the rate and raise it to a prime.
class revbase_f
{
public:
    revbase_f();
    virtual ~revbase_f();

    revbase_f (const revbase_f&) = delete;
    revbase_f& operator= (const revbase_f&) = delete;

    virtual void setSampleRate (float fs);
    virtual float getSampleRate();
    virtual float getTotalSampleRate();
    virtual void setRSFactor (float factor);
    virtual float getRSFactor() const;
    virtual float getTotalFactorFs();
    virtual void setFsFactors();
    virtual void setReverbType (unsigned int type);
    virtual unsigned int getReverbType();
    virtual void setInitialDelay (long samples);
    virtual long getInitialDelay();
    virtual void setPreDelay (float milliseconds);
    virtual float getPreDelay() const;
    virtual long getLatency();
    virtual void mute();
    virtual void processreplace (float* inL, float* inR, float* outL, float* outR, long n) = 0;
    virtual void setwet (float dB);
    virtual float getwet();
    virtual void setwetr (float ratio);
    virtual float getwetr() const;
    virtual void setdry (float dB);
    virtual float getdry();
    virtual void setdryr (float ratio);
    virtual float getdryr();
    virtual void setwidth (float value);
    virtual float getwidth() const;
    virtual void setPrimeMode (bool enabled);
    virtual bool getPrimeMode();
    virtual void setMuteOnChange (bool enabled);
    virtual bool getMuteOnChange();
    virtual void printconfig();
    virtual void update_wet();
    virtual float limFs2 (float frequency);
    virtual long f_ (long n, float factor);
    virtual long f_ (float a, float b);
    virtual long p_ (long n, float factor);
    virtual long p_ (float a, float b);

    long initialDelay = 0; // samples
    delay_f dryDelayLeft, dryDelayRight; // never sized here: the dry inputs pass undelayed
    delay_f wetDelayLeft, wetDelayRight; // pre-delay of the wet outputs
    float sampleRate = 48000.0f; // Hz
    float rsFactor = 1.0f;
    float preDelay = 0.0f; // ms
    float wet = 0.0f;      // dB
    float wetR = 1.0f;
    float wet1 = 1.0f; // gain of a channel's own wet signal
    float wet2 = 0.0f; // gain of the other channel's wet signal
    float dry = 0.0f;  // dB
    float dryR = 1.0f;
    float width = 1.0f;
    bool primeMode = true;
    bool muteOnChange = false;
    unsigned int reverbType = 0;
};

} // namespace fv3
