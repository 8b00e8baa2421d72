#pragma once
// The processor that the host drives: a thin JUCE adapter over `Engine`.
//
// It reports the plug-in's identity and channels, turns host parameters into commands
// (parameter N is command N), queues host MIDI for the MIDI input thread and hands each
// audio block to the engine. The host keeps no state of ours in its project: the chunk is
// empty, and every setting lives in the plug-in's own files.
//
// Threads: `processBlock` on the host's audio thread; parameters on whatever thread the
// host automates from (those that come on the audio thread are relayed to a thread of
// their own, see HostParameterRelay); the editor on the message thread.

#include "engine/Engine.h"
#include "plugin/HostParameterRelay.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <thread>

namespace pt
{

class CPlatterama : public juce::AudioProcessor,
                    public juce::MidiInputCallback
{
public:
    static constexpr int kNumHostParameters = 465;
    static constexpr int kAutomixLockIndex = 2740;      // the unique id "2740" read as a number
    static constexpr float kAutomixLockValue = 4615.0f;

    using EditorFactory = std::function<juce::AudioProcessorEditor* (CPlatterama&)>;

    CPlatterama();
    explicit CPlatterama (Engine::Options options);
    ~CPlatterama() override;

    Engine& engine() noexcept { return core; }

    /** The editor lives in the user-interface layer, which builds on this one. */
    void setEditorFactory (EditorFactory factory) { editorFactory = std::move (factory); }

    /** The host's parameter write: the automix-lock hook, else command `index`. On the
        thread that last ran `processBlock` it is only queued, and runs a moment later. */
    void setHostParameter (int index, float value);

    /** Waits until parameter writes queued from the audio thread have run. */
    bool waitForRelayedParameters (int timeoutMs) { return relay.waitUntilDrained (timeoutMs); }
    std::uint64_t droppedParameterWrites() const noexcept { return relay.droppedWrites(); }

    //==== juce::AudioProcessor ============================================================
    const juce::String getName() const override { return "Platterama"; }
    void prepareToPlay (double sampleRate, int) override { core.prepareToPlay (sampleRate); }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override {}

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==== juce::MidiInputCallback (hardware ports opened by the processor) ===============
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

private:
    void addCommandParameters();
    static BusesProperties stereoBuses();
    void applyHostParameter (int index, float value);

    Engine core;
    EditorFactory editorFactory;
    std::atomic<std::thread::id> audioThread {};
    // After `core`: it is stopped, with its last writes applied, before the engine goes.
    HostParameterRelay relay { [this] (int index, float value) { applyHostParameter (index, value); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlatterama)
};

} // namespace pt
