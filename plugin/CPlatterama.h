#pragma once
// The processor that the host drives: a thin JUCE adapter over `Engine`.
//
// It reports the plug-in's identity and channels, turns host parameters into commands
// (parameter N is command N), queues host MIDI for the MIDI input thread and hands each
// audio block to the engine. Every setting lives in the plug-in's own files; the host's
// chunk holds only what belongs to this one instance in its project, the plug-in in the
// deck's VST slot (which, its mapped parameters, its switches and its own state). A deck
// with an empty slot gives an empty chunk, and a chunk that is not ours changes nothing.
// The slot's latency is reported to the host whenever its plug-in changes.
//
// Host automation, exact and real-time safe in every host:
// - A write from any thread but the message thread (the host's processing thread, one of
//   its worker threads, its automation thread) goes into a lock-free multi-producer queue
//   (HostParameterQueue) and nothing else: no lock, no allocation, no wait.
// - The next block applies every queued write first, in the order written. Writes whose
//   command is a few atomic stores run right there, without the engine lock
//   (CommandSet::canApplyLockFree): the strip, the effects, and the transport, cues,
//   loops and sync through the engine's block-start transport, so a host's Play lands in
//   exactly the block after the write, on every run. The others (automix, grid edits, the
//   library, anything that writes files, allocates or asks the user) are handed to the
//   relay thread (HostParameterRelay), which applies them a moment later in the same
//   order; a parameter with a write at the relay sends its later writes there too, and a
//   transport write waits behind anything the relay still holds (Play after Load acts on
//   the loaded track). Nothing on a processing thread asks for the engine lock.
// - While no block runs (before the first, or kIdleMs after the last block or
//   prepareToPlay) the relay applies queued writes itself. The one race left: a block that
//   starts in the instant the relay is applying them leaves them to the relay.
// - A full queue keeps the latest value of each parameter (see HostParameterQueue), and
//   `getParameter` answers the last value written until it has been applied, then the
//   engine's own value.
// - Writes on the message thread (the editor, a host's own GUI code) run at once on the
//   locking path, as any control does.
// - "Playlist Select" from a host is a place in the shown list (0 the first row, 1 the
//   last), not the MIDI stepper's up/down, so a host's lane selects both ways.
//
// Threads: `processBlock` on the host's audio thread (one block at a time, on any
// thread); parameters from any thread; the editor on the message thread.

#include "engine/AutomixListSource.h"
#include "engine/Engine.h"
#include "engine/LibraryBrowserCommands.h"
#include "engine/LibraryLink.h"
#include "library/FolderBrowser.h"
#include "library/LibraryBrowser.h"
#include "library/SongManager.h"
#include "plugin/HostParameterQueue.h"
#include "plugin/HostParameterRelay.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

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

    /** The music library this deck writes its tempos and plays into (shared with every
        other instance through the one database file); null when it could not be opened. */
    SongManager* library() noexcept { return songs != nullptr && songs->isOpen() ? songs.get() : nullptr; }
    LibraryLink* libraryLink() noexcept { return link.get(); }
    /** What the library browser shows and selects (null without a library); the editor's
        browser is a view over it, and the browser's commands move it. */
    LibraryBrowser* libraryBrowser() noexcept { return browser.get(); }
    FolderBrowser& folderBrowser() noexcept { return folders; }
    /** Plays a file in the preview player; false when it cannot be read. */
    bool previewFile (const juce::File& file) { return browserCommands != nullptr && browserCommands->preview (file); }

    /** The editor lives in the user-interface layer, which builds on this one. */
    void setEditorFactory (EditorFactory factory) { editorFactory = std::move (factory); }

    /** No block for this long: the relay applies queued host writes itself. */
    static constexpr std::uint32_t kIdleMs = 50;
    /** How long a state request waits for host writes still queued. */
    static constexpr int kStateWaitMs = 500;

    /** The host's parameter write: the automix-lock hook, else command `index`. Off the
        message thread it is queued for the next block (see the note above). */
    void setHostParameter (int index, float value) noexcept;

    /** The value a host reads back: the last one written while it waits to be applied,
        else the command's current value. */
    float hostParameterValue (int index) const;

    /** Waits until every host write made so far has been applied; false on time-out. */
    bool waitForParameterWrites (int timeoutMs);

    /** Writes that found the queue full and were kept as their parameter's latest value. */
    std::uint64_t overflowedParameterWrites() const noexcept { return hostWrites.overflowCount(); }

    //==== juce::AudioProcessor ============================================================
    const juce::String getName() const override { return "Platterama"; }
    void prepareToPlay (double sampleRate, int) override;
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

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==== juce::MidiInputCallback (hardware ports opened by the processor) ===============
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

private:
    void addCommandParameters();
    void openLibrary();
    static BusesProperties stereoBuses();
    void applyHostParameter (int index, float value);
    void applyQueuedWrites() noexcept;
    void applyRelayed (const HostParameterQueue::Write& write);
    bool relayIdleWork (bool ending);
    bool drainWhileIdle (bool ending);
    void noteActivity() noexcept;
    void noteMessageThread() noexcept;
    bool isMessageThread() const noexcept;
    void reportSlotLatency();
    static double hostListPosition (float value) noexcept;
    /** A command's value as the host reads it: in 0..1, in the direction it writes. */
    static float inHostRange (int index, float held) noexcept;
    /** The command acts on nothing in this instance (another deck, an empty slot). */
    bool hasNoTarget (int index) const;

    Engine core;
    EditorFactory editorFactory;

    HostParameterQueue hostWrites;
    // The newest write of each parameter handed to the relay (the drain's own).
    std::array<std::uint32_t, HostParameterQueue::kNumParameters> handedOver {};
    std::atomic<std::uint32_t> lastActivityMs { 0 };
    std::array<std::atomic<float>, HostParameterQueue::kNumParameters> lastWritten {};
    std::atomic<bool> relayPolling { false };   // the relay looks again by itself soon
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };

    // Stopped first in the destructor, with its last writes applied, while every member it
    // reaches (the engine, the browser) is still alive.
    HostParameterRelay relay { [this] (const HostParameterQueue::Write& w) { applyRelayed (w); },
                               [this] (bool ending) { return relayIdleWork (ending); } };

    // After `core` and the relay, so the link's listeners and watcher thread stop first.
    std::unique_ptr<SongManager> songs;
    std::unique_ptr<LibraryLink> link;
    std::unique_ptr<LibraryAutomixList> automixList;
    FolderBrowser folders { juce::File (core.userMusicFolder()) };
    std::unique_ptr<LibraryBrowser> browser;
    std::unique_ptr<LibraryBrowserCommands> browserCommands;   // last: uninstalled first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlatterama)
};

} // namespace pt
