#pragma once

// The engine parameters by index, one line each, named by their ID (the name stored in saved
// states and shown to hosts). Index 0, "Undefined", comes before the list. Saved programs, host
// automation and controller maps address parameters by these indexes and IDs: never reorder,
// insert or rename. X (id) is expanded once per parameter, in index order from 1.
#define TAMO_ENGINE_PARAMETERS(X) \
    X (MidiLearn)           /*  1 */ \
    X (Volume)              /*  2 */ \
    X (VoiceCount)          /*  3 */ \
    X (Tune)                /*  4 */ \
    X (Octave)              /*  5 */ \
    X (BendRange)           /*  6 */ \
    X (BendOsc2Only)        /*  7 */ \
    X (LegatoMode)          /*  8 */ \
    X (VibratoRate)         /*  9 */ \
    X (VFltFactor)          /* 10 */ \
    X (VAmpFactor)          /* 11 */ \
    X (AsPlayedAllocation)  /* 12 */ \
    X (Portamento)          /* 13 */ \
    X (Unison)              /* 14 */ \
    X (VoiceDetune)         /* 15 */ \
    X (Oscillator2detune)   /* 16 */ \
    X (LfoFrequency)        /* 17 */ \
    X (LfoSineWave)         /* 18 */ \
    X (LfoSquareWave)       /* 19 */ \
    X (LfoSampleHoldWave)   /* 20 */ \
    X (LfoAmount1)          /* 21 */ \
    X (LfoAmount2)          /* 22 */ \
    X (LfoOsc1)             /* 23 */ \
    X (LfoOsc2)             /* 24 */ \
    X (LfoFilter)           /* 25 */ \
    X (LfoPw1)              /* 26 */ \
    X (LfoPw2)              /* 27 */ \
    X (Osc2HardSync)        /* 28 */ \
    X (Xmod)                /* 29 */ \
    X (Osc1Pitch)           /* 30 */ \
    X (Osc2Pitch)           /* 31 */ \
    X (PitchQuant)          /* 32 */ \
    X (Osc1Saw)             /* 33 */ \
    X (Osc1Pulse)           /* 34 */ \
    X (Osc2Saw)             /* 35 */ \
    X (Osc2Pulse)           /* 36 */ \
    X (PulseWidth)          /* 37 */ \
    X (Brightness)          /* 38 */ \
    X (EnvelopeToPitch)     /* 39 */ \
    X (Osc1Mix)             /* 40 */ \
    X (Osc2Mix)             /* 41 */ \
    X (NoiseMix)            /* 42 */ \
    X (FilterKeyFollow)     /* 43 */ \
    X (Cutoff)              /* 44 */ \
    X (Resonance)           /* 45 */ \
    X (Multimode)           /* 46 */ \
    X (Filter_Warm)         /* 47 */ \
    X (BandpassBlend)       /* 48 */ \
    X (FourPole)            /* 49 */ \
    X (FilterEnvAmount)     /* 50 */ \
    X (Attack)              /* 51 */ \
    X (Decay)               /* 52 */ \
    X (Sustain)             /* 53 */ \
    X (Release)             /* 54 */ \
    X (FilterAttack)        /* 55 */ \
    X (FilterDecay)         /* 56 */ \
    X (FilterSustain)       /* 57 */ \
    X (FilterRelease)       /* 58 */ \
    X (EnvelopeDetune)      /* 59 */ \
    X (FilterDetune)        /* 60 */ \
    X (PortamentoDetune)    /* 61 */ \
    X (Pan1)                /* 62 */ \
    X (Pan2)                /* 63 */ \
    X (Pan3)                /* 64 */ \
    X (Pan4)                /* 65 */ \
    X (Pan5)                /* 66 */ \
    X (Pan6)                /* 67 */ \
    X (Pan7)                /* 68 */ \
    X (Pan8)                /* 69 */ \
    X (MidiUnlearn)         /* 70 */ \
    X (EconomyMode)         /* 71 */ \
    X (LfoSync)             /* 72 */ \
    X (PwEnv)               /* 73 */ \
    X (PwEnvBoth)           /* 74 */ \
    X (EnvPitchBoth)        /* 75 */ \
    X (FenvInvert)          /* 76 */ \
    X (PwOfs)               /* 77 */ \
    X (LevelDif)            /* 78 */ \
    X (SelfOscPush)         /* 79 */

namespace EngineParam
{
// An engine parameter index, 0..79; it converts to int where an index is expected.
enum Index : int
{
    Undefined,
#define TAMO_ENGINE_PARAMETER_INDEX(id) id,
    TAMO_ENGINE_PARAMETERS (TAMO_ENGINE_PARAMETER_INDEX)
#undef TAMO_ENGINE_PARAMETER_INDEX
};

// Number of engine parameters, Undefined included.
inline constexpr int count = SelfOscPush + 1;
} // namespace EngineParam
