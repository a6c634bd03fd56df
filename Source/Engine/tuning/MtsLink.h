#pragma once

#include <cstdint>

class MTSClient;

// The engine's link to its MTS-ESP client; every voice reads it through its mtsLinkPtr.
struct MtsLink
{
    MTSClient* client = nullptr; // owned by the engine, created on the first rendered sample
    int noMaster = 1;            // non-zero while no tuning master is connected

    // A note number retuned by the master: the note plus the master's deviation from equal
    // temperament in semitones. Equal temperament (the note itself) without a master, and for a
    // table entry that is zero, negative or not finite.
    static double askMaster (const MtsLink* link, int note) noexcept;

    // askMaster, asked at most once per note between two calls of newSample.
    double tunedNote (int note) noexcept
    {
        return noMaster != 0 || client == nullptr ? note : tunedNoteOnce (note);
    }
    void newSample() noexcept { ++sample; }

    double tunedNoteOnce (int note) noexcept;

    // tunedNote's memory: the answer per note and the sample it was asked in.
    double answers[128] {};
    uint64_t askedAt[128] {};
    uint64_t sample = 1;
};
