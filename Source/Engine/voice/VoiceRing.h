#pragma once

#include "Engine/voice/VornVoice.h"

// Round-robin cursor over the voices in use. next() advances first, then hands out that voice.
struct VoiceRing
{
    VornVoice* voices = nullptr; // first voice of the pool
    int index = 0;               // voice handed out last
    int total = 32;              // voices the cursor cycles over (the voice count)

    VornVoice& next() noexcept
    {
        index = (index + 1) % total;
        return voices[index];
    }
};
