#pragma once

#include "VornParams.h"

// The 128 programs and which one is current. currentProgramPtr always points at
// programs[currentProgram]; only select() moves them.
struct VornBank
{
    static constexpr int numPrograms = 128;

    VornBank() = default;

    static constexpr bool isValidProgram (int index) noexcept
    {
        return static_cast<unsigned> (index) < static_cast<unsigned> (numPrograms);
    }

    // Makes index the current program; a number outside the bank is refused.
    bool select (int index) noexcept
    {
        if (! isValidProgram (index))
            return false;

        currentProgram = index;
        currentProgramPtr = &programs[index];
        return true;
    }

    VornParams programs[numPrograms];
    VornParams* currentProgramPtr = &programs[0];
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE (VornBank)
};
