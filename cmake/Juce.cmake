# JUCE 7 from Debian, compiled exactly once.
#
# The plug-in's shared-code target (Platterama2) is the one place where the JUCE modules
# are compiled. Every other target reaches JUCE through `pt_juce`, an interface target that
# links the shared code and re-exports its include folders and compile definitions (JUCE
# links its modules privately, so without this each consumer would recompile them).
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE is built without its bundled codecs; these replace them.
pkg_check_modules(PT_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg alsa freetype2 fontconfig)

include(cmake/Vst2Shim.cmake)
juce_set_vst2_sdk_path("${PT_VST2_SHIM_DIR}")

juce_add_plugin(Platterama2
    PRODUCT_NAME "Platterama2"
    PLUGIN_NAME "Platterama2"
    COMPANY_NAME "Corvexa"
    PLUGIN_MANUFACTURER_CODE Crvx
    PLUGIN_CODE 2740
    VERSION 2.3.0
    FORMATS VST Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST2_CATEGORY kPlugCategEffect)

target_compile_definitions(Platterama2
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_PLUGINHOST_VST=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Platterama2
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::PT_JUCE_SYSTEM_LIBS
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# FST marks undocumented fields with #warning; they are noise for us.
target_compile_options(Platterama2 PRIVATE -Wno-cpp)

add_library(pt_juce INTERFACE)
target_link_libraries(pt_juce INTERFACE Platterama2)
target_include_directories(pt_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:Platterama2,INCLUDE_DIRECTORIES>)
# The format switches (JucePlugin_Build_VST, ..._Standalone) stay with each wrapper target:
# passing the shared code's "all formats on" to the VST module would build a Standalone
# main() into it.
target_compile_definitions(pt_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:Platterama2,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_>)
