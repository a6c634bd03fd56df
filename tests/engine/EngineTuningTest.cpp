#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "Engine/tuning/MTSClient.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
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
            tableRequests = reinterpret_cast<int (*) ()> (dlsym (handle, "mtsStandIn_tableRequests"));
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

    bool ready() const
    {
        return loaded && setMaster != nullptr && table != nullptr && clients != nullptr && tableRequests != nullptr;
    }

    bool loaded = false;
    void* handle = nullptr;
    void (*setMaster) (bool) = nullptr;
    double* (*table)() = nullptr;
    int (*clients)() = nullptr;
    int (*tableRequests)() = nullptr;
};

void fillEqualTemperament (double* table)
{
    for (int n = 0; n < 128; ++n)
        table[n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
}
} // namespace

// Played alone and in a chord (then the voices render side by side): the voice on 60 follows the
// master there and returns to equal temperament when it leaves; the other notes stay where they are.
TEST (EngineTuning, ClientFollowsTheMasterAndLeavesWithTheEngine)
{
    StandIn standIn;
    ASSERT_TRUE (standIn.ready());

    double* table = standIn.table();
    for (int n = 0; n < 128; ++n)
        table[n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    table[60] = 440.0 * std::pow (2.0, (61 - 69) / 12.0); // a master that plays 60 a semitone up

    const std::vector<int> chords[] = { { 60 }, { 48, 55, 60, 64, 67 } };
    for (const auto& chord : chords)
    {
        SCOPED_TRACE (chord.size() == 1 ? "one note" : "a chord");
        standIn.setMaster (true);
        {
            auto engine = std::make_unique<SynthEngine>();
            prepareDefaultEngine (*engine);
            settleSmoothers (*engine);
            auto& mb = engine->motherboard;
            EXPECT_EQ (standIn.clients(), 0); // nothing before the first sample

            for (int note : chord)
                mb.startNote (note, 1.0f);
            renderOne (*engine);
            EXPECT_EQ (standIn.clients(), 1);
            EXPECT_EQ (mb.mtsLink.noMaster, 0);

            const auto expectGlidesTo = [&mb, &chord] (int tunedSixty)
            {
                mb.voiceBank.settle(); // the voices' own glide states current
                int playing = 0;
                for (const auto& voice : mb.voicePool)
                {
                    if (! voice.active)
                        continue;
                    ++playing;
                    const int heard = voice.noteNumber == 60 ? tunedSixty : voice.noteNumber;
                    EXPECT_NEAR (voice.glideState, static_cast<float> (heard - 81), 1.0e-3f) << voice.noteNumber;
                }
                EXPECT_EQ (playing, static_cast<int> (chord.size()));
            };

            // Retuned, then back, with no event between that could make the voices start over.
            for (int i = 0; i < 4000; ++i)
                renderOne (*engine);
            standIn.setMaster (false);
            renderOne (*engine);
            EXPECT_EQ (mb.mtsLink.noMaster, 1);
            for (int i = 0; i < 4000; ++i)
                renderOne (*engine);
            expectGlidesTo (60);

            standIn.setMaster (true);
            for (int i = 0; i < 4000; ++i)
                renderOne (*engine);
            expectGlidesTo (61);
            EXPECT_EQ (standIn.clients(), 1); // still the one client
        }

        EXPECT_EQ (standIn.clients(), 0); // deregistered with the engine
    }
}

// A master that arrives while a chord sounds side by side, with no note event or setting in
// between, retunes the voices at once: their glides head for the master's pitch.
TEST (EngineTuning, MasterArrivingMidChordRetunesTheSoundingVoices)
{
    StandIn standIn;
    ASSERT_TRUE (standIn.ready());
    double* table = standIn.table();
    fillEqualTemperament (table);
    table[60] = 440.0 * std::pow (2.0, (61 - 69) / 12.0); // 60 a semitone up
    table[64] = 440.0 * std::pow (2.0, (62 - 69) / 12.0); // 64 two semitones down

    for (const auto& chord : { std::vector<int> { 60, 64 }, std::vector<int> { 48, 55, 60, 64, 67, 70, 72, 76, 79 } })
    {
        for (const bool twice : { false, true })
        {
            SCOPED_TRACE (std::to_string (chord.size()) + (twice ? " notes, 2x" : " notes, 1x"));
            standIn.setMaster (false);
            auto engine = std::make_unique<SynthEngine>();
            prepareDefaultEngine (*engine);
            engine->applyParameter (3, 1.0f); // 32 voices
            engine->applyParameter (47, twice ? 1.0f : 0.0f);
            settleSmoothers (*engine);
            auto& mb = engine->motherboard;
            for (int note : chord)
                mb.startNote (note, 1.0f);
            for (int i = 0; i < 2000; ++i)
                renderOne (*engine);
            ASSERT_EQ (mb.mtsLink.noMaster, 1);

            standIn.setMaster (true);
            for (int i = 0; i < 6000; ++i)
                renderOne (*engine);
            ASSERT_EQ (mb.mtsLink.noMaster, 0);

            mb.voiceBank.settle(); // only now: the voices' own glide states current
            int playing = 0;
            for (const auto& voice : mb.voicePool)
            {
                if (! voice.active)
                    continue;
                ++playing;
                const int heard = voice.noteNumber == 60 ? 61 : voice.noteNumber == 64 ? 62 : voice.noteNumber;
                EXPECT_NEAR (voice.glideState, static_cast<float> (heard - 81), 1.0e-3f) << voice.noteNumber;
            }
            EXPECT_EQ (playing, static_cast<int> (chord.size()));
        }
    }
}

// The master is asked once per output sample whether it is there, and once per sounding note
// however many voices play it and however many internal samples there are.
TEST (EngineTuning, MasterIsAskedOncePerNoteAndSample)
{
    StandIn standIn;
    ASSERT_TRUE (standIn.ready());
    fillEqualTemperament (standIn.table());
    standIn.setMaster (true);

    struct Case
    {
        const char* name;
        bool unison;
        std::vector<int> notes;
        int voices;
    };
    const Case cases[] = {
        { "32 voices on one note", true, { 60 }, 32 },
        { "a chord of five notes", false, { 48, 55, 60, 64, 67 }, 8 },
        { "two voices, one after the other", false, { 50, 62 }, 2 },
    };

    for (const auto& c : cases)
    {
        for (const bool twice : { false, true })
        {
            auto engine = std::make_unique<SynthEngine>();
            prepareDefaultEngine (*engine);
            engine->applyParameter (EngineParam::VoiceCount, static_cast<float> (c.voices - 1) / 31.0f);
            engine->applyParameter (EngineParam::Unison, c.unison ? 1.0f : 0.0f);
            engine->applyParameter (EngineParam::Filter_Warm, twice ? 1.0f : 0.0f);
            settleSmoothers (*engine);
            auto& mb = engine->motherboard;
            ASSERT_EQ (mb.voiceCount, c.voices);
            for (int note : c.notes)
                mb.startNote (note, 1.0f);
            renderOne (*engine);

            const int before = standIn.tableRequests();
            renderOne (*engine);
            EXPECT_EQ (standIn.tableRequests() - before, 1 + static_cast<int> (c.notes.size())) << c.name << (twice ? ", 2x" : ", 1x");
        }
    }
}

// A master that keeps equal temperament changes no bit of the sound.
TEST (EngineTuning, EqualTemperedMasterSoundsAsNoMaster)
{
    StandIn standIn;
    ASSERT_TRUE (standIn.ready());
    fillEqualTemperament (standIn.table());

    auto withMaster = std::make_unique<SynthEngine>();
    auto without = std::make_unique<SynthEngine>();
    for (int i = 0; i < Motherboard::maxVoices; ++i)
        without->motherboard.voicePool[i] = withMaster->motherboard.voicePool[i];
    without->motherboard.modLfo.rng.setSeed (withMaster->motherboard.modLfo.rng.getSeed());
    without->motherboard.vibratoLfo.rng.setSeed (withMaster->motherboard.vibratoLfo.rng.getSeed());

    std::vector<float> heard[2];
    int slot = 0;
    for (auto* engine : { withMaster.get(), without.get() })
    {
        standIn.setMaster (engine == withMaster.get());
        prepareDefaultEngine (*engine);
        engine->applyParameter (EngineParam::Portamento, 0.7f); // glide
        auto& mb = engine->motherboard;
        for (int n = 0; n < 3000; ++n)
        {
            if (n % 500 == 0)
                for (int k = 0; k < 1 + n / 500; ++k)
                    mb.startNote (30 + 11 * k + n / 100, 0.8f);
            const auto [l, r] = renderOne (*engine);
            heard[slot].push_back (l);
            heard[slot].push_back (r);
        }
        EXPECT_EQ (mb.mtsLink.noMaster, engine == withMaster.get() ? 0 : 1);
        ++slot;
    }

    ASSERT_EQ (heard[0].size(), heard[1].size());
    for (size_t i = 0; i < heard[0].size(); ++i)
        ASSERT_EQ (std::bit_cast<uint32_t> (heard[0][i]), std::bit_cast<uint32_t> (heard[1][i])) << "value " << i;
}

#endif
