#pragma once
// A deck's VST effect slot: which plug-in it holds, its on switch, dry/wet mix, insert or
// send routing, two mapped plug-in parameters, and the play head the plug-in reads.
//
// Signal path (our choice; DJs expect a slot to colour what they hear of the deck): the
// slot runs on the deck's block after the deck's effects and before the level stage, so
// the fader and mute act on the slot's tail as well. "Insert" mixes dry and wet with the
// 64-step ramps; "send" keeps the dry signal whole and adds the wet signal scaled by the
// mix. Switching the slot on or off fades over 64 samples (the third ramp). A plug-in
// with latency gets the dry path delayed by the same amount, so the two meet aligned; the
// dry path stays delayed while the slot is off, so the deck's timing does not move when
// the slot is switched (only when a plug-in is loaded or removed, which the owner reports
// to its host as a latency change).
//
// An off slot costs next to nothing: once its fade-out has ended, the plug-in is fed
// silence until its tail has died away (so that it does not come back with an old tail),
// then it is not run at all. Switched back on, it is fed the deck at once and faded in
// after as many frames as it looks ahead (none for most plug-ins), so the fade meets the
// dry path aligned and nothing clicks.
//
// Threads: load()/unload() and the setters run on control threads (they may allocate,
// read files and take the slot's own mutex; never the audio thread). The hosted plug-in
// is created and prepared there and handed to the audio thread through a snapshot
// publisher; a replaced one is destroyed on a control thread (collectGarbage()). The
// audio thread calls process() and the play-head update; the setters reach it through
// atomics, and it alone moves the ramps.

#include "common/RelaxedAtomic.h"
#include "common/SnapshotPublisher.h"
#include "plugins/HostedPlugin.h"
#include "plugins/SlotRamp.h"
#include "plugins/VstAudioPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace pt
{

class PT_VST_SLOT
{
public:
    static constexpr int kRampSteps = 64;
    static constexpr int kSlowRampSteps = 1000;

    PT_VST_SLOT();
    ~PT_VST_SLOT();

    // Control threads ---------------------------------------------------------------------
    /** Loads `description` at the slot's current rate and block size and makes it the
        slot's plug-in (the previous one is retired). False, with `error`, when it fails;
        the slot then keeps what it had. */
    bool load (const juce::PluginDescription& description, juce::String& error);
    /** Loads the plug-in of a `.so` file named `nameOrUid` (its name or hex uid), or the
        file's first one; for a shell library, one of the plug-ins it holds. */
    bool loadFile (const juce::String& path, juce::String& error, const juce::String& nameOrUid = {});
    void unload();

    /** The known-plugins list that decides which plug-ins a saved state may bring into
        this process (see KnownPluginGate); none set: a saved state loads nothing. */
    void setKnownPluginsFile (const juce::File& file);
    juce::File knownPluginsFile() const;
    /** The rate and largest block the audio thread will use; a loaded plug-in is made
        again at the new values (its state carried over). */
    void prepare (double sampleRate, int maxBlock);
    /** Called on the control thread that changed the slot's plug-in (load, unload, a new
        rate), after the change; the owner reports the new latency to its host here. */
    void setPluginChangeListener (std::function<void()> listener);
    /** Frees retired plug-ins the audio thread has moved past. */
    void collectGarbage();

    bool hasPlugin() const;
    /** The hosted plug-in, kept alive for as long as the caller holds it (an open editor
        window, say), even after the slot has moved on. */
    std::shared_ptr<const HostedPlugin> currentPlugin() const { return published.current(); }
    juce::String pluginName() const;
    juce::String pluginFile() const;
    int latencySamples() const;
    juce::StringArray parameterNames() const;

    void setDryWet (double value) noexcept;
    double getDryWet() const noexcept { return wetTarget.load(); }
    void setOn (double value) noexcept;
    double getOn() const noexcept { return on.load(); }
    void setRouting (double value) noexcept;   // 0 insert, 1 send
    double getRouting() const noexcept { return routing.load(); }

    /** "Apply VST slot X to master output": the slot leaves its deck and runs on the
        output ahead of the master stage. */
    void setApplyToMaster (bool applied) noexcept { toMaster = applied ? 1 : 0; }
    bool appliesToMaster() const noexcept { return toMaster.load() != 0; }

    /** Which plug-in parameters "Param 1" and "Param 2" drive (-1: none). */
    void mapParameter (int which, int parameterIndex) noexcept;
    int mappedParameter (int which) const noexcept;
    /** Sets the mapped parameter (which = 0 or 1); does nothing without a plug-in or a
        mapping. */
    void setParameter (int which, double value);
    double getParameter (int which) const noexcept;

    /** The plug-in's own state, for the deck's persisted state. */
    juce::MemoryBlock pluginState() const;
    void restorePluginState (const juce::MemoryBlock& state);

    // Audio thread ------------------------------------------------------------------------
    VstAudioPlayHead& playHead() noexcept { return head; }
    /** Runs the slot on `n` frames in place. Without a plug-in (or one prepared at another
        rate) the audio passes untouched and only the ramps move. */
    void process (float* left, float* right, int n) noexcept;
    /** A parameter value set from the audio thread (a macro knob); applied by the next
        process() inside its own read of the plug-in. */
    void setParameterFromAudio (int which, double value) noexcept;

    /** The ramps, for inspection (audio thread or tests with no audio running). */
    const SlotRamp& wetRamp() const noexcept { return wet; }
    const SlotRamp& dryRamp() const noexcept { return dry; }
    /** True while the slot is off and its plug-in is no longer run (inspection, as above). */
    bool pluginAsleep() const noexcept { return run == Run::Asleep; }

    /** An off slot's plug-in sleeps once its output has stayed below kQuietPeak (-100 dB)
        for kQuietSecondsToSleep, or after kLongestDrainSeconds (a plug-in that never falls
        silent: an endless echo, a noise source). */
    static constexpr float kQuietPeak = 1.0e-5f;
    static constexpr double kQuietSecondsToSleep = 0.5;
    static constexpr double kLongestDrainSeconds = 20.0;

private:
    void publishLocked (std::unique_ptr<HostedPlugin> next);
    void notifyChange();
    bool prepareLocked (double sampleRate, int maxBlock);
    void pullTargets (bool warmingUp) noexcept;
    void advanceRamps (int n) noexcept;
    void followSwitch (const HostedPlugin& hosted) noexcept;

    mutable std::mutex controlMutex;   // serialises loads and unloads; never the audio thread
    mutable std::mutex listFileMutex;
    juce::File knownList;
    std::mutex listenerMutex;
    std::function<void()> changeListener;
    SnapshotPublisher<HostedPlugin> published;
    VstAudioPlayHead head;
    RelaxedAtomic<double> rate { 44100.0 };
    RelaxedAtomic<int> maxBlock { 2048 };

    RelaxedAtomic<double> wetTarget { 0.0 };
    RelaxedAtomic<double> on { 0.0 };
    RelaxedAtomic<double> routing { 0.0 };
    RelaxedAtomic<std::uint8_t> toMaster { 0 };
    RelaxedAtomic<int> mappedIndex[2] { -1, -1 };
    RelaxedAtomic<double> pendingParameter[2] { -1.0, -1.0 };   // from the audio thread; < 0: none

    // Audio thread only.
    SlotRamp wet { kRampSteps, 0.0f };
    SlotRamp dry { kRampSteps, 1.0f };
    SlotRamp onGain { kRampSteps, 0.0f };
    SlotRamp slow { kSlowRampSteps, 0.0f };   // kept for a future slow parameter glide

    // Audio thread only: how the hosted plug-in is run. Live: on (or fading, or warming
    // up to fade in); Draining: off, fed silence while its tail dies away; Asleep: off and
    // not run.
    enum class Run : std::uint8_t { Live, Draining, Asleep };
    Run run = Run::Draining;
    const HostedPlugin* runFor = nullptr;   // the plug-in `run` is about
    int warmupLeft = 0;                     // frames to feed before the fade-in starts
    int quietFrames = 0, drainFrames = 0;
};

} // namespace pt
