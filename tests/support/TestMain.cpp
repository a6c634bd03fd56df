// Test entry point for everything that needs JUCE's message manager: one GUI initialiser for the
// whole run, and HOME pointed at a fresh temporary folder so no test touches a real user's files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <filesystem>

#include "TestHome.h"

int main (int argc, char** argv)
{
    const auto home = tamo::test::useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
