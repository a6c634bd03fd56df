#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "Engine/MTSClient.h"

#include <cmath>
#include <dlfcn.h>
#include <memory>

#ifdef TAMO_MTS_STAND_IN

namespace
{
// The stand-in library's own controls, reached through the same loaded image the engine uses.
struct StandIn
{
    StandIn()
    {
        loaded = MTSClient::reloadLibraryForTesting (TAMO_MTS_STAND_IN);
        handle = dlopen (TAMO_MTS_STAND_IN, RTLD_NOW);
        if (handle != nullptr)
        {
            setMaster = reinterpret_cast<void (*) (bool)> (dlsym (handle, "mtsStandIn_setMaster"));
            table = reinterpret_cast<double* (*) ()> (dlsym (handle, "mtsStandIn_table"));
            clients = reinterpret_cast<int (*) ()> (dlsym (handle, "mtsStandIn_clients"));
        }
    }

    ~StandIn()
    {
        if (setMaster != nullptr)
            setMaster (false);
        MTSClient::reloadLibraryForTesting (nullptr);
        if (handle != nullptr)
            dlclose (handle);
    }

    bool ready() const { return loaded && setMaster != nullptr && table != nullptr && clients != nullptr; }

    bool loaded = false;
    void* handle = nullptr;
    void (*setMaster) (bool) = nullptr;
    double* (*table)() = nullptr;
    int (*clients)() = nullptr;
};
} // namespace

TEST (EngineTuning, ClientFollowsTheMasterAndLeavesWithTheEngine)
{
    StandIn standIn;
    ASSERT_TRUE (standIn.ready());

    double* table = standIn.table();
    for (int n = 0; n < 128; ++n)
        table[n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    table[60] = 440.0 * std::pow (2.0, (61 - 69) / 12.0); // a master that plays 60 a semitone up
    standIn.setMaster (true);

    {
        auto engine = std::make_unique<SynthEngine>();
        prepareDefaultEngine (*engine);
        settleSmoothers (*engine);
        auto& mb = engine->motherboard;
        EXPECT_EQ (standIn.clients(), 0); // nothing before the first sample

        mb.startNote (60, 1.0f);
        renderOne (*engine);
        EXPECT_EQ (standIn.clients(), 1);
        EXPECT_EQ (mb.mtsLink.noMaster, 0);

        for (int i = 0; i < 4000; ++i)
            renderOne (*engine);
        EXPECT_NEAR (mb.voicePool[1].glideState, 61.0f - 81.0f, 1.0e-3f);

        standIn.setMaster (false);
        renderOne (*engine);
        EXPECT_EQ (mb.mtsLink.noMaster, 1);
        for (int i = 0; i < 4000; ++i)
            renderOne (*engine);
        EXPECT_NEAR (mb.voicePool[1].glideState, 60.0f - 81.0f, 1.0e-3f);
        EXPECT_EQ (standIn.clients(), 1); // still the one client
    }

    EXPECT_EQ (standIn.clients(), 0); // deregistered with the engine
}

#endif
