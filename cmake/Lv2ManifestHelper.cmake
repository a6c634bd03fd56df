# JUCE runs a target named juce_lv2_helper after linking the LV2 plug-in and defines its own only
# when none exists. Ours is JUCE's writer behind a main that gives it a temporary HOME.
set(TAMO_LV2_DUMP_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp")
add_executable(juce_lv2_helper "${CMAKE_CURRENT_LIST_DIR}/Lv2ManifestHelper.cpp" "${TAMO_LV2_DUMP_SOURCE}")
set_source_files_properties("${TAMO_LV2_DUMP_SOURCE}" PROPERTIES COMPILE_DEFINITIONS "main=juceLv2TurtleDumpMain")
add_executable(juce::juce_lv2_helper ALIAS juce_lv2_helper)
target_compile_features(juce_lv2_helper PRIVATE cxx_std_17)
set_target_properties(juce_lv2_helper PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
target_link_libraries(juce_lv2_helper PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
