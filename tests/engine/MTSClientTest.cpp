#include <gtest/gtest.h>

#include "Engine/tuning/MTSClient.h"
#include "SignalAnalysis.h"
#include "VoiceTestSupport.h"

#include <cmath>
#include <dlfcn.h>

namespace
{
// The stand-in library's controls, reached through the same loaded image the client uses.
struct StandIn
{
    void* handle = dlopen (TAMO_MTS_STAND_IN, RTLD_NOW | RTLD_LOCAL);
    void (*setMaster) (bool) = reinterpret_cast<void (*) (bool)> (dlsym (handle, "mtsStandIn_setMaster"));
    void (*setTableAvailable) (bool) = reinterpret_cast<void (*) (bool)> (dlsym (handle, "mtsStandIn_setTableAvailable"));
    double* (*table) () = reinterpret_cast<double* (*) ()> (dlsym (handle, "mtsStandIn_table"));
    int (*clients) () = reinterpret_cast<int (*) ()> (dlsym (handle, "mtsStandIn_clients"));

    StandIn()
    {
        setMaster (false);
        setTableAvailable (true);
        for (int n = 0; n < 128; ++n)
            table()[n] = MTSClient::equalTemperedFrequency (n);
    }
    ~StandIn() { dlclose (handle); }
};

class MTSClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (MTSClient::reloadLibraryForTesting (TAMO_MTS_STAND_IN));
        ASSERT_NE (standIn.handle, nullptr);
    }
    void TearDown() override { MTSClient::reloadLibraryForTesting (nullptr); }

    StandIn standIn;
};

// A missing library or a library lacking any of the four entry points never provides a master,
// even while the library itself would report one.
TEST (MTSClientWithoutLibrary, NoMasterAndEqualTemperament)
{
    for (const char* path : { "/nonexistent/libMTS.so", TAMO_MTS_STAND_IN_PARTIAL, TAMO_MTS_STAND_IN_UNREGISTERED })
    {
        void* controls = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (controls != nullptr)
            reinterpret_cast<void (*) (bool)> (dlsym (controls, "mtsStandIn_setMaster")) (true);

        MTSClient::reloadLibraryForTesting (path);
        EXPECT_FALSE (MTSClient::libraryLoaded()) << path;
        MTSClient client;
        EXPECT_FALSE (client.hasMaster()) << path;
        EXPECT_DOUBLE_EQ (client.noteToFrequency (69, -1), 440.0) << path;
        EXPECT_DOUBLE_EQ (client.noteToFrequency (81, -1), 880.0) << path;
        EXPECT_NEAR (client.noteToFrequency (60, -1), 261.6255653, 1e-6) << path;

        MTSClient::reloadLibraryForTesting (nullptr);
        if (controls != nullptr)
            dlclose (controls);
    }
}

TEST_F (MTSClientTest, ClientRegistersForItsLifetime)
{
    EXPECT_TRUE (MTSClient::libraryLoaded());
    EXPECT_EQ (standIn.clients(), 0);
    {
        MTSClient first, second;
        EXPECT_EQ (standIn.clients(), 2);
    }
    EXPECT_EQ (standIn.clients(), 0);
}

TEST_F (MTSClientTest, MasterNeedsBothTheFlagAndTheTable)
{
    struct Case { bool master; bool table; bool connected; };
    MTSClient client;
    standIn.table()[72] = 500.0;
    for (const auto c : { Case { false, true, false }, Case { true, false, false }, Case { true, true, true } })
    {
        standIn.setMaster (c.master);
        standIn.setTableAvailable (c.table);
        EXPECT_EQ (client.hasMaster(), c.connected) << c.master << c.table;
        // Notes beyond 127 wrap into the table.
        EXPECT_DOUBLE_EQ (client.noteToFrequency (72, -1), c.connected ? 500.0 : MTSClient::equalTemperedFrequency (72));
        EXPECT_DOUBLE_EQ (client.noteToFrequency (200, -1), c.connected ? 500.0 : MTSClient::equalTemperedFrequency (200));
    }
}

// A voice follows the master's table while it is connected and returns to equal temperament when
// it goes away; the engine recomputes noMaster every sample, as done here.
TEST_F (MTSClientTest, VoiceIsRetunedByTheMaster)
{
    MTSClient client;
    MtsLink link { &client, 1 };
    // Oscillator 1 alone.
    auto voice = makeProgramVoice (
        { { EngineParam::Oscillator2detune, 0.0f }, { EngineParam::Osc2Mix, 0.0f }, { EngineParam::Filter_Warm, 0.0f } });

    auto measure = [&]
    {
        std::vector<float> out (44100);
        for (int i = 0; i < 8000 + (int) out.size(); ++i)
        {
            link.noMaster = client.hasMaster() ? 0 : 1;
            voice.mtsLinkPtr = &link;
            const float y = voice.ProcessSample();
            if (i >= 8000)
                out[(size_t) i - 8000] = y;
        }
        return SignalAnalysis::risingCrossingFrequency (out, 44100.0);
    };

    voice.noteOn (81, 1.0f);
    // Note 81 a quarter tone sharp, note 69 a fifth up: the voice plays the ratio to equal
    // temperament, so 440 Hz becomes 440 * 2^(0.5/12) and 220 Hz becomes 330 Hz.
    standIn.table()[81] = MTSClient::equalTemperedFrequency (81) * std::pow (2.0, 0.5 / 12.0);
    standIn.table()[69] = MTSClient::equalTemperedFrequency (69) * 1.5;
    standIn.setMaster (true);
    EXPECT_NEAR (measure(), 440.0 * std::pow (2.0, 0.5 / 12.0), 0.05);
    voice.noteOn (69, 1.0f);
    EXPECT_NEAR (measure(), 330.0, 0.05);

    standIn.setMaster (false);
    EXPECT_NEAR (measure(), 220.0, 0.05);

    // A master's entry that is zero or not a number leaves that note equal-tempered.
    standIn.setMaster (true);
    for (const double bad : { 0.0, -440.0, std::nan ("") })
    {
        standIn.table()[69] = bad;
        EXPECT_NEAR (measure(), 220.0, 0.05) << bad;
    }
}
} // namespace
