#pragma once

#include "Effects/DcCutFilter.h"
#include "Effects/fv3_allpass.h"
#include "Effects/fv3_comb.h"
#include "Effects/fv3_revbase.h"

namespace fv3
{

// Stereo comb and all-pass network fed with the sum of both inputs.
class nrev_f : public revbase_f
{
public:
    static constexpr int numCombs = 6;
    static constexpr int numAllpasses = 9;
    static constexpr float referenceRate = 25641.0f; // Hz of the base lengths
    static constexpr long combBaseLengths[numCombs] = { 1433, 1601, 1867, 2053, 2251, 2399 };
    static constexpr long allpassBaseLengths[numAllpasses] = { 347, 113, 37, 59, 53, 43, 37, 29, 19 };

    nrev_f();
    ~nrev_f() override;

    void setFsFactors() override;
    void mute() override;
    void processreplace (float* inL, float* inR, float* outL, float* outR, long n) override;
    void printconfig() override;

    virtual void setfeedback (float value);
    virtual void setdamp (float value);
    virtual void setcombfeedback (float back, long zero);

    float roomsize = 1.0f; // s to fall by 60 dB
    float feedback = 0.5f; // all-pass coefficient last set
    float damp = 0.1f;     // comb damping last set
    float damp2 = 0.5f;
    float damp2Gain = 0.5f;
    float damp3 = 0.5f;
    float damp3Gain = 0.5f;
    float dcCutFrequency = 8.0f; // Hz
    allpass_f allpassLeft[numAllpasses];
    allpass_f allpassRight[numAllpasses];
    comb_f combLeft[numCombs];
    comb_f combRight[numCombs];
    DcCutFilter dcCutInput, dcCutLeft, dcCutRight;
    float inputFilterState = 0.0f;
    float lowpassLeft = 0.0f;
    float lowpassRight = 0.0f;
};

} // namespace fv3
