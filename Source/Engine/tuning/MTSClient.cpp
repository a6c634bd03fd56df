/*
 * Binds the tuning library at run time and answers note frequencies through it. One process-wide
 * TuningLibrary holds the library handle and its four entry points, and a namespace-scope
 * initialiser fills it before any client is built. Clients register and deregister through those
 * pointers. A frequency query reads the library's table while it reports a master, and uses equal
 * temperament otherwise. A test reload closes the old handle and fills the same object again, so a
 * client registered before the reload deregisters through the newly loaded pointers.
 */
#include "Engine/tuning/MTSClient.h"

#include <cmath>
#include <dlfcn.h>

namespace
{
using VoidFn = void (*)();
using HasMasterFn = bool (*)();
using TableFn = const double* (*)();

struct TuningLibrary
{
    void* handle = nullptr;
    VoidFn registerClient = nullptr;
    VoidFn deregisterClient = nullptr;
    HasMasterFn hasMaster = nullptr;
    TableFn tuningTable = nullptr;

    // Only the two query entry points count here; load also rejects a library that lacks register
    // or deregister, so after a successful load all four are set.
    bool usable() const noexcept { return hasMaster != nullptr && tuningTable != nullptr; }

    void unload() noexcept
    {
        if (handle != nullptr)
            dlclose (handle);
        *this = {};
    }

    // The first library that opens wins; a library lacking any entry point is not used at all,
    // so it never provides a master.
    bool load (const char* const* paths, int count) noexcept
    {
        // Clearing first means a failed load leaves no library at all, not the one loaded before.
        unload();
        // The paths are tried in order and the loop stops at the first that opens, even if that
        // one then lacks an entry point.
        for (int i = 0; i < count && handle == nullptr; ++i)
            handle = dlopen (paths[i], RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return false;

        registerClient = reinterpret_cast<VoidFn> (dlsym (handle, "MTS_RegisterClient"));
        deregisterClient = reinterpret_cast<VoidFn> (dlsym (handle, "MTS_DeregisterClient"));
        hasMaster = reinterpret_cast<HasMasterFn> (dlsym (handle, "MTS_HasMaster"));
        tuningTable = reinterpret_cast<TableFn> (dlsym (handle, "MTS_GetTuningTable"));
        if (registerClient == nullptr || deregisterClient == nullptr || ! usable())
        {
            unload();
            return false;
        }
        return true;
    }

    bool loadInstalled() noexcept
    {
        static const char* const installed[] = { "/Library/Application Support/MTS-ESP/libMTS.dylib",
                                                 "/usr/local/lib/libMTS.so" };
        return load (installed, 2);
    }
};

TuningLibrary& library() noexcept
{
    // A function-local static is initialised once, on the first call; concurrent first callers
    // wait for it under C++ rules.
    static TuningLibrary lib = []
    {
        TuningLibrary l;
        l.loadInstalled();
        return l;
    }();
    return lib;
}

// Loaded at start-up so that creating a client on the audio thread never opens a file.
[[maybe_unused]] const bool loadedAtStartUp = (library(), true);
} // namespace

MTSClient::MTSClient() noexcept
{
    // Without the library registerClient is null and the constructor does nothing.
    if (auto fn = library().registerClient)
        fn();
}

MTSClient::~MTSClient()
{
    if (auto fn = library().deregisterClient)
        fn();
}

bool MTSClient::hasMaster() const noexcept
{
    const auto& lib = library();
    // The table pointer is fetched on every query: a null table means no master even while the
    // library reports one.
    return lib.usable() && lib.tuningTable() != nullptr && lib.hasMaster();
}

double MTSClient::noteToFrequency (int note, int channel) const noexcept
{
    (void) channel; // the tuning table serves every channel
    const auto& lib = library();
    if (lib.usable() && lib.hasMaster())
        if (const double* table = lib.tuningTable())
            return table[note & 127];
    // The fallback gets the unmasked note, unlike the table path.
    return equalTemperedFrequency (note);
}

double MTSClient::equalTemperedFrequency (int note) noexcept
{
    // Note 69 gives 440 Hz, note 81 gives 440 * 2 = 880 Hz, note 57 gives 220 Hz.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

bool MTSClient::libraryLoaded() noexcept
{
    const auto& lib = library();
    return lib.handle != nullptr && lib.usable() && lib.registerClient != nullptr && lib.deregisterClient != nullptr;
}

bool MTSClient::reloadLibraryForTesting (const char* path)
{
    auto& lib = library();
    // A null path goes back to the installed search list.
    if (path == nullptr)
        return lib.loadInstalled();
    const char* const paths[] = { path };
    return lib.load (paths, 1);
}
