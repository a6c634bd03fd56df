#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tamo::test
{
// Points HOME (and with it JUCE's documents folder) at a new temporary folder, so tests that
// construct a processor never read or write the real user's files.
inline std::string useTemporaryHome()
{
    std::string pattern = "/tmp/tamo-test-home-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary HOME");
    setenv ("HOME", pattern.c_str(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");
    return pattern;
}
} // namespace tamo::test
