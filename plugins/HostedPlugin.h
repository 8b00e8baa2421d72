#pragma once
// One VST 2 plug-in instance made ready for a deck's slot: created and prepared off the
// audio thread at one sample rate and block size, with every buffer its process call will
// need (the plug-in's channel count, a MIDI buffer, the dry path's latency delay line).
//
// Threads: created and destroyed on a control thread; the audio thread runs process()
// through the slot's snapshot publisher, which is why the per-block state is `mutable`
// (the publisher hands out const objects; only its single reader touches that state).

#include "plugins/VstAudioPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace pt
{

class HostedPlugin
{
public:
    /** Loads `description` (its file, and its uid for a shell library) and prepares it.
        Returns nullptr and fills `error` when the file cannot be loaded. */
    static std::unique_ptr<HostedPlugin> create (const juce::PluginDescription& description, double sampleRate,
                                                 int maxBlock, VstAudioPlayHead& playHead, juce::String& error);

    /** Descriptions of the plug-ins in a VST 2 file, read by loading it here: one for a
        plain library, one per sub-plug-in for a shell (each with its own name and uid).
        Use it only for files the scanner has vouched for, or in tests: an unknown file
        may crash. Empty, with `error`, when the file cannot be loaded. */
    static std::vector<juce::PluginDescription> describeAll (const juce::String& path, juce::String& error);

    /** The plug-in of `path` whose name or uid (hex) is `nameOrUid`, or the file's first
        plug-in when `nameOrUid` is empty (a shell's first sub-plug-in, never the shell). */
    static bool describeFile (const juce::String& path, juce::PluginDescription& out, juce::String& error,
                              const juce::String& nameOrUid = {});

    ~HostedPlugin();

    /** Frees a plug-in instance on the framework's message thread, under the same lock
        that every creation takes (see HostedPlugin.cpp). */
    struct InstanceDeleter
    {
        void operator() (juce::AudioPluginInstance* p) const noexcept;
    };
    using InstancePtr = std::unique_ptr<juce::AudioPluginInstance, InstanceDeleter>;

    /** Audio thread: runs the plug-in on `n` <= maxBlock frames of `left`/`right` and
        leaves the plug-in's output in wetLeft/wetRight and the input, delayed by the
        plug-in's latency, in dryLeft/dryRight. */
    void process (const float* left, const float* right, int n) const noexcept
    {
        delayDry (left, right, n);
        runPlugin (left, right, n);
    }

    /** Audio thread: the dry half of process(): the input, delayed by the latency, into
        dryLeft/dryRight. */
    void delayDry (const float* left, const float* right, int n) const noexcept;
    /** Audio thread: the wet half: the plug-in on `n` frames of `left`/`right`, or on
        silence when both are null. */
    void runPlugin (const float* left, const float* right, int n) const noexcept;
    /** The largest magnitude in the last runPlugin()'s first `n` output frames. */
    float wetPeak (int n) const noexcept;

    const float* wetLeft() const noexcept  { return work.getReadPointer (0); }
    /** A plug-in with one output (a mono compressor with a side-chain input, say) feeds
        both sides. */
    const float* wetRight() const noexcept { return work.getReadPointer (outputs > 1 ? 1 : 0); }
    const float* dryLeft() const noexcept  { return dryOut[0].data(); }
    const float* dryRight() const noexcept { return dryOut[1].data(); }

    juce::AudioPluginInstance& plugin() const noexcept { return *instance; }
    const juce::PluginDescription& description() const noexcept { return desc; }
    double sampleRate() const noexcept { return rate; }
    int maxBlockSize() const noexcept { return blockSize; }
    int latencySamples() const noexcept { return latency; }

    /** Audio thread: sets parameter `index` through the plug-in's own entry in its VST 2
        effect record, which hosts may call from any thread. The framework's parameter
        object would take a lock per plug-in that a control thread can hold for long (a host
        autosave fetching a large state goes through it), so it is not used here. Does
        nothing for an index out of range. */
    void setParameterNoLock (int index, float value) const noexcept;

    /** Control threads: the plug-in's parameter `index` (nullptr when out of range). */
    juce::AudioProcessorParameter* parameter (int index) const noexcept;

private:
    HostedPlugin() = default;

    InstancePtr instance;
    void* effect = nullptr;   // the plug-in's VST 2 effect record, read once here
    juce::PluginDescription desc;
    double rate = 44100.0;
    int blockSize = 0;
    int latency = 0;
    int outputs = 2;

    mutable juce::AudioBuffer<float> work;
    mutable juce::MidiBuffer midi;
    mutable std::vector<float> delayLine[2];
    mutable std::vector<float> dryOut[2];
    mutable int delayWrite = 0;
};

} // namespace pt
