#pragma once

// Client of an MTS-ESP tuning master, reached through the MTS-ESP library when it is installed.
// The library is looked up once per process, at start-up; without it (or without its entry
// points) there is never a master and every note is equal-tempered.
class MTSClient
{
public:
    MTSClient() noexcept;  // registers with the library when present
    ~MTSClient();          // deregisters

    MTSClient (const MTSClient&) = delete;
    MTSClient& operator= (const MTSClient&) = delete;

    // A master is connected: the library reports one and provides a tuning table.
    bool hasMaster() const noexcept;

    // Frequency in Hz of MIDI note (note & 127) on channel (-1: any channel): the master's table
    // while one is connected, else 440 * 2^((note - 69) / 12).
    double noteToFrequency (int note, int channel = -1) const noexcept;

    static double equalTemperedFrequency (int note) noexcept;

    // Whether the library and all four entry points were found.
    static bool libraryLoaded() noexcept;

    // Tests only: replaces the loaded library by the one at path (nullptr: the installed library
    // again). No client may exist while this runs. Not reachable from any user setting.
    static bool reloadLibraryForTesting (const char* path);
};
