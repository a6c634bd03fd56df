# Strict warnings for our own sources only: JUCE's module code compiles inside the plug-in target
# and GCC 12 warns about it (-Wdangling-pointer), so the flags go on our files, not the target.
set(TAMO_WARNING_FLAGS
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
    -Wmissing-declarations -Wformat=2)
if(TAMO_WERROR)
    list(APPEND TAMO_WARNING_FLAGS -Werror)
endif()

add_library(tamo_warnings INTERFACE)
target_compile_options(tamo_warnings INTERFACE ${TAMO_WARNING_FLAGS})

function(tamo_strict_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${TAMO_WARNING_FLAGS}")
endfunction()
