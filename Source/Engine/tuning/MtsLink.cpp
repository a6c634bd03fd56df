#include "Engine/tuning/MtsLink.h"

#include "Engine/tuning/MTSClient.h"

#include <cmath>

double MtsLink::askMaster (const MtsLink* link, int note) noexcept
{
    const double plain = note;
    if (link == nullptr || link->noMaster != 0 || link->client == nullptr)
        return plain;

    const int n = note & 127;
    const double f = link->client->noteToFrequency (n, -1);
    // A master's table is outside input: a zero, negative or non-finite entry would poison the
    // glide state for the rest of the voice's life, so such a note keeps equal temperament.
    if (! (f > 0.0) || ! std::isfinite (f))
        return plain;
    const double f12 = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    return plain + 17.312340490667562 * std::log (f / f12);
}

double MtsLink::tunedNoteOnce (int note) noexcept
{
    if (note < 0 || note > 127)
        return askMaster (this, note);
    if (askedAt[note] != sample)
    {
        answers[note] = askMaster (this, note);
        askedAt[note] = sample;
    }
    return answers[note];
}
