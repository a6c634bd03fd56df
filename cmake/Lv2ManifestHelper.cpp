// Writing the LV2 manifest constructs the processor, and the processor creates its documents folder
// in the user's home. This runs JUCE's manifest writer with HOME pointed at a temporary folder, so
// building the plug-in never leaves folders in the home of whoever builds it.
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

int juceLv2TurtleDumpMain (int argc, const char** argv);

int main (int argc, const char** argv)
{
    char home[] = "/tmp/tamo-lv2-manifest-XXXXXX";
    const bool haveHome = mkdtemp (home) != nullptr;
    if (haveHome)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    const int result = juceLv2TurtleDumpMain (argc, argv);

    if (haveHome)
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}
