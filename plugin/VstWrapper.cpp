// JUCE's VST 2 client, compiled here instead of through JUCE's CMake so that its entry
// point takes a name of ours: the exported entry is HostEntryGate's, which calls this one.
// JUCE also exports an alias "main"; it is made weak so that our gated "main" wins.
#define VSTPluginMain juceVstWrapperEntry
#pragma weak main_plugin
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>
