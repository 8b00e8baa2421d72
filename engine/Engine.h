#pragma once
// The headless engine of one plug-in instance: everything the plug-in's processor owns.
//
// It builds the deck, settings, MIDI queue and threads in a fixed order, renders one
// audio block at a time in a fixed order of steps, and tears everything down in the
// reverse order with the settings saved on the way. The JUCE processor, the CLI and the
// tests all drive this same class, so what the host hears is what the tests measure.
//
// Threads: `processBlock` runs on the audio thread and never allocates, locks or waits.
// Control threads (editor, MIDI, scripts, host automation off the processing thread)
// change state through the command set, which holds the engine lock for each write; the
// audio thread reads those fields without the lock, and consumes request flags. Host
// automation that the processor applies at the start of a block uses the command set's
// lock-free path instead (see CommandSet). A block longer than the input buffer is
// rendered in pieces; denormals are flushed for the whole block.

#include "common/AntiDenormal.h"
#include "common/MusicalKey.h"
#include "common/RelaxedAtomic.h"
#include "common/Smoothing.h"
#include "deck/Deck.h"
#include "deck/DeckRenderer.h"
#include "engine/BrowserControl.h"
#include "engine/CommandSet.h"
#include "engine/DataFolder.h"
#include "engine/DeckTransport.h"
#include "engine/DeckMixStage.h"
#include "plugins/KnownPluginsFile.h"
#include "engine/CDiskRecorder.h"
#include "plugins/PT_VST_SLOT.h"
#include "engine/EngineBatchAnalysis.h"
#include "engine/EngineListener.h"
#include "engine/HostPosition.h"
#include "engine/LiveSettings.h"
#include "engine/MasterStage.h"
#include "engine/PreviewMix.h"
#include "engine/PTPluginListener.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"
#include "engine/SettingsWriteBack.h"
#include "engine/UserPrompt.h"
#include "envelopes/GatewarpEngine.h"
#include "library/FileStreamPlayer.h"
#include "library/Recommender.h"
#include "midi/InMidiThread.h"
#include "midi/MidiDevices.h"
#include "midi/MidiInputQueue.h"
#include "midi/MidiMapping.h"
#include "midi/MidiPortSystem.h"
#include "midi/OutMidiThread.h"
#include "script/MidiScriptEngine.h"
#include "timecode/DeckTimecode.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pt
{

class Automix;
class ControllerSupport;
class DeckLoader;
class EngineMappedCommands;

class Engine final : private MidiInputHandler
{
public:
    static constexpr int kNumDeckSlots = 4;
    static constexpr int kInputBufferFrames = 16384;  // host input kept for timecode and input-through
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kTapTimeoutMs = 2000;
    static constexpr int kJogTouchTimeoutMs = 25;

    struct Options
    {
        /** Data root; empty resolves it the usual way (environment, plug-in folder, XDG). */
        juce::String dataRoot;
        /** The user's music folder, for the music library path; empty asks JUCE. */
        juce::String userMusicFolder;
        bool startMidiThreads = true;
        /** Seed of the anti-denormal table; 0 takes the fixed default (renders repeat bit for bit). */
        std::uint32_t antiDenormalSeed = 0;
        /** Whether the destructor writes the settings file (the fields this instance
            changed, into the file as it is then). Tools that share the data folder with
            the plug-in (the command-line renderer) leave it as they found it. */
        bool saveSettingsAtShutdown = true;
        /** Whether the destructor writes the default MIDI mapping (with the settings; the
            rows this instance changed). */
        bool saveMidiMappingAtShutdown = true;
        /** The MIDI ports (not owned); nullptr uses the system's. Tests pass a virtual one. */
        MidiPortSystem* midiPorts = nullptr;
        /** Whether start-up reads script_setup.xml (opening the script's ports and starting
            its script) and shutdown writes it. The command-line renderer runs a script of
            its own choosing instead. */
        bool useScriptSetup = true;
        /** Whether a deck under Sync Lock is held on the host's beat block by block (off
            only to measure what holding it costs). */
        bool holdHostPhase = true;
    };

    Engine();
    explicit Engine (Options options);
    ~Engine() override;

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    //==== Audio thread =====================================================================
    /** Renders one block in place. `channels` holds the host's input on entry (the first
        two channels are the deck's input pair) and the plug-in's output on return. */
    void processBlock (float* const* channels, int numChannels, int numSamples,
                       double sampleRate, const HostPosition& hostPosition) noexcept;

    /** Called by the host before playback starts, never during a block: the deck's
        time-stretcher is remade for a new sample rate here, off the audio thread. */
    void prepareToPlay (double sampleRate);

    //==== State ============================================================================
    /** The engine lock. Every request for it goes through here (the engine's own code
        included), so that a probe can see which threads ask for it. */
    juce::CriticalSection& lock() noexcept
    {
        if (auto* probe = lockProbe.load (std::memory_order_acquire))
            probe->lockRequested();
        return engineLock;
    }

    /** Told of each request for the engine lock, on the requesting thread (tests). */
    struct LockProbe
    {
        virtual ~LockProbe() = default;
        virtual void lockRequested() noexcept = 0;
    };
    void setLockProbe (LockProbe* probe) noexcept { lockProbe.store (probe, std::memory_order_release); }
    Deck* deck (int index) noexcept;
    const Deck* deck (int index) const noexcept;
    /** The channel strip and effects of a deck; nullptr where the deck does not exist. */
    DeckMixStage* mixStage (int deckIndex) noexcept;
    const DeckMixStage* mixStage (int deckIndex) const noexcept;
    /** The VST slot of deck A..D (0..3); nullptr above 3. Every slot exists, with or
        without its deck. */
    PT_VST_SLOT* vstSlot (int slotIndex) noexcept;
    const PT_VST_SLOT* vstSlot (int slotIndex) const noexcept;
    /** The known plug-ins the slots choose from, read at start-up from
        "vst_plugins_list.xml" (with the slots' "to master output" switches); control
        threads. The preferences page replaces them after a scan and saves them. */
    KnownPlugins knownPlugins() const;
    void setKnownPlugins (KnownPlugins list);
    /** Writes the list and the slots' master switches (the page does when it closes). */
    bool saveKnownPlugins() const;
    juce::File knownPluginsFile() const;
    CommandSet& commands() noexcept { return commandSet; }
    DeckTransport& transport() noexcept { return deckTransport; }
    /** The transport the audio thread runs host writes through at the start of a block
        (no lock); see DeckTransport. */
    DeckTransport& blockStartTransport() noexcept { return audioThreadTransport; }
    /** The deck's Gatewarp (nullptr for an empty slot). */
    GatewarpEngine* gatewarp (int deckIndex) noexcept;
    /** The disk recorder ("Disk Recorder" command, File Management path). */
    CDiskRecorder& diskRecorder() noexcept { return *recorder; }
    const CDiskRecorder& diskRecorder() const noexcept { return *recorder; }
    /** The deck's timecode decoders and scope (nullptr for an empty slot). */
    DeckTimecode* timecode (int deckIndex) noexcept;
    const DeckTimecode* timecode (int deckIndex) const noexcept;
    MasterStage& master() noexcept { return masterStage; }
    const MasterStage& master() const noexcept { return masterStage; }
    LiveSettings& live() noexcept { return liveSettings; }
    const LiveSettings& live() const noexcept { return liveSettings; }
    /** The persisted record: folders and layout choices; message thread only. */
    SettingsRecord& settingsRecord() noexcept { return record; }
    const DataFolder& dataFolder() const noexcept { return folders; }
    /** How keys are written for the DJ (engine/KeyNotationFile.h); any thread reads it. */
    musicalkey::Notation keyNotation() const noexcept { return musicalkey::Notation (keyNotationChoice.load()); }
    /** Sets and saves the notation; control threads. */
    void setKeyNotation (musicalkey::Notation notation);   // engine/KeyNotationFile.cpp
    /** The user's music folder the settings' defaults were formed with (the external
        music library file lies under it). */
    const juce::String& userMusicFolder() const noexcept { return musicFolder; }

    double sampleRate() const noexcept { return currentSampleRate.load(); }
    HostPosition lastHostPosition() const noexcept;
    /** True when the host's transport started (stopped -> playing) in the last block. */
    bool hostStartedInLastBlock() const noexcept { return hostStarted.load(); }

    /** Master volume, clamped to 0..1, under the engine lock. */
    void setMasterVolume (double volume);

    /** The tempo range factor and its reciprocal, from the "Tempo range:" index. */
    void setTempoRangeIndex (int index);
    double pitchRange() const noexcept { return pitchRangeFactor.load(); }
    double pitchRangeReciprocal() const noexcept { return pitchRangeInverse.load(); }

    //==== Tracks ===========================================================================
    enum class LoadOutcome { Started, Ignored, DeckLocked };
    /** The load request of a deck: ignored for missing or unsupported files and absent
        decks; refused with a deck message while the deck plays and loading is locked. */
    LoadOutcome loadTrack (int deckIndex, const juce::File& file);
    DeckLoader* loader (int deckIndex) noexcept;
    /** The rescan of deck N (0..3): re-measures its track's tempo, steered by its current
        tempo. A missing deck, or one without a track, does nothing. */
    void rescanTempo (int deckIndex);   // engine/EngineBatchAnalysis.cpp
    /** The recommendation library (null only while the engine is being built); it does
        nothing when libAudioGenSDK.so is missing. */
    Recommender* recommender() noexcept { return recommenderLibrary.get(); }
    /** The batch analysis of library files (null only while the engine is being built). */
    EngineBatchAnalysis* batchAnalysis() noexcept { return batchAnalysisWorker.get(); }

    void addPluginListener (PTPluginListener* listener);
    void removePluginListener (PTPluginListener* listener);
    void notifyPluginListeners (const std::function<void (PTPluginListener&)>& call);

    //==== Automix and master deck ==========================================================
    bool isAutomixActive() const noexcept { return liveSettings.automixActive.load() != 0; }
    /** Switches automix and tells every listener. */
    void requestAutomix (bool on);
    /** Set only by the host hook; while set, sync requests for the master deck are ignored.
        One atomic store: any thread, the audio thread included. */
    void setAutomixLock() noexcept;
    bool automixLock() const noexcept { return automixLockFlag.load() != 0; }
    int masterDeck() const noexcept { return liveSettings.masterDeck.load(); }
    void setMasterDeck (int deckIndex);
    /** The automatic mixer (its list source is set by whoever owns the library). */
    Automix* automix() noexcept { return automixer.get(); }

    //==== Notices, questions, listeners ====================================================
    void addListener (EngineListener* listener);
    void removeListener (EngineListener* listener);
    void notifyNotice (int deckIndex, const juce::String& text);
    /** Installs the prompt (nullptr: the headless one). Notices raised before any prompt
        was installed (while the engine was built) are given to the first one installed. */
    void setUserPrompt (UserPrompt* prompt);
    UserPrompt& userPrompt() noexcept;
    /** Whether a prompt was installed (someone can answer a question). */
    bool hasUserPrompt() const noexcept { return prompt.load() != nullptr; }
    /** A notice for the user: to the installed prompt, or kept for the first one installed
        (the headless prompt logs it meanwhile). */
    void notifyUser (const juce::String& title, const juce::String& text);

    //==== MIDI =============================================================================
    MidiInputQueue& midiInputQueue() noexcept { return midiQueue; }

    /** Installs where the browser's commands go (nullptr: they do nothing). Waits for a
        command being handed to the old one; any thread but the audio thread. */
    void setBrowserControl (BrowserControl* control);
    /** Hands a browser command to the installed control, if any. */
    void browserCommand (CommandFamily family, int deckIndex, int direction);

    /** The library's preview player; where it is heard is the browser's choice. */
    FileStreamPlayer& preview() noexcept { return previewPlayer; }
    /** Host MIDI from the audio thread: never blocks; a full queue drops and counts. */
    void queueHostMidi (const std::uint8_t* bytes, int numBytes) noexcept;
    MidiMessage3 lastMidiMessage() const noexcept;
    std::uint64_t midiMessagesHandled() const noexcept;
    std::uint32_t outMidiTicks() const noexcept;

    /** The hardware ports and their device list (`saveMidiDeviceList` after changes). */
    MidiDevices& midiDevices() noexcept { return *devices; }
    bool saveMidiDeviceList();
    /** The working mapping; learn, dispatch and the editor share it. */
    MidiMapping& midiMapping() noexcept { return mapping; }
    /** The command set as the mapping and its script export read it. */
    MappedCommands& mappedCommands() noexcept;
    juce::File defaultMidiMappingFile() const;
    juce::File midiDeviceListFile() const;

    /** The built-in controller profiles: selection, auto-detection, handler and refresher. */
    ControllerSupport& controllers() noexcept { return *controllerSupport; }
    /** While set, offers of a detected controller take the answer OK without asking. */
    void setNoQuestions (bool on) noexcept { noQuestionsFlag = on; }
    bool noQuestions() const noexcept { return noQuestionsFlag.load(); }

    /** The MIDI script engine (its own ports and threads), driving this engine's commands. */
    MidiScriptEngine& scriptEngine() noexcept { return *midiScriptEngine; }
    /** script_setup.xml in the script_files folder. */
    juce::File scriptSetupFile() const;
    /** Writes the script setup now (the MIDI Scripting page does this after a change). */
    bool saveScriptSetup();

    //==== Editor and first run =============================================================
    bool isFirstRun() const noexcept { return firstRun.load(); }
    void clearFirstRun() noexcept { firstRun = false; }
    void setEditorSize (int width, int height) noexcept { editorW = width; editorH = height; }
    int editorWidth() const noexcept { return editorW.load(); }
    int editorHeight() const noexcept { return editorH.load(); }

    /** Writes the settings this instance changed into the settings file now (the
        preferences window does this when it closes). The record is copied under the engine
        lock; the file is written after it is released. */
    bool saveSettings();

private:
    friend class Automix;   // renders its second voice of deck A with the deck's block

    void handleMidiInput (const MidiMessage3& message) override;
    void handleSystemMessage (const MidiMessage3& message) override;

    void constructInOrder();
    void shutDownInOrder();

    // Steps of the block -------------------------------------------------------------------
    /** Steps 1-27 for frames [offset, offset + n) of the host's block, n at most the
        input buffer's length. */
    void processPiece (float* const* channels, int numChannels, int offset, int n,
                       double sampleRate, const HostPosition& hostPosition) noexcept;
    void readHostPosition (const HostPosition& given) noexcept;
    /** Steps 7-24 for one deck; false when the deck stayed silent (empty, no timecode). */
    bool renderDeck (Deck& deck, float* left, float* right, int numSamples) noexcept;
    DeckRenderer::Block makeRenderBlock (Deck& deck, const BeatGrid* grid) const noexcept;
    void endOfTrack (Deck& deck) noexcept;
    DeckRenderer& rendererFor (const Deck& deck) noexcept;
    /** Step 11: the timecode's speeds for this block, and in Absolute mode the deck held
        to the record's position. Null when the timecode does not drive the deck. */
    const float* trackTimecode (Deck& deck, int n, double& pull) noexcept;
    void runTimers (Deck& deck) noexcept;

    // Construction and shutdown steps (the subsystems still to come add theirs) ------------
    void prepareTimecodeAndStretcher();
    void loadKnownPlugins();
    void startBatchAnalysis();   // engine/EngineBatchAnalysis.cpp
    void prepareReverbAndGatewarp();
    void writeDeckAnalysisFiles();
    void stopPreviewPlayer() { previewPlayer.setEndListener (nullptr); previewPlayer.unload(); }
    void collectPersistentMixerControls();
    void tellAboutForeignSettings (const SettingsFile::LoadReport& report);

    Options options;
    juce::CriticalSection engineLock;
    std::atomic<LockProbe*> lockProbe { nullptr };

    // Step 1: buffers, queue and the random source, made before anything can use them.
    AntiDenormalTable antiDenormal;
    MidiInputQueue midiQueue;
    std::array<std::vector<float>, 2> inputBuffer;       // host input pair, per block

    // Step 2 and 4: defaults, folders and settings.
    DataFolder folders;
    SettingsRecord record;
    SettingsWriteBack settingsWriteBack;   // what of `record` this instance writes back
    juce::String musicFolder;
    LiveSettings liveSettings;
    RelaxedAtomic<bool> firstRun { false };
    RelaxedAtomic<int> keyNotationChoice { 0 };
    RelaxedAtomic<int> editorW { 0 }, editorH { 0 };   // unset until an editor was sized

    // Step 5: the deck slots; only A is ever created, with its loader. Loaders are
    // declared after the decks so they stop before the decks go.
    // The VST slots outlive the mix stages that run them.
    std::array<std::unique_ptr<PT_VST_SLOT>, kNumDeckSlots> vstSlots;
    mutable std::mutex knownMutex;
    KnownPlugins known;
    std::array<std::unique_ptr<Deck>, kNumDeckSlots> decks;
    std::array<std::unique_ptr<DeckLoader>, kNumDeckSlots> loaders;
    std::array<std::unique_ptr<DeckRenderer>, kNumDeckSlots> renderers;
    std::array<std::unique_ptr<GatewarpEngine>, kNumDeckSlots> gatewarps;
    std::array<std::unique_ptr<DeckTimecode>, kNumDeckSlots> timecodes;
    std::array<std::unique_ptr<DeckMixStage>, kNumDeckSlots> mixStages;  // with each deck
    std::unique_ptr<Automix> automixer;   // deck A's second voice and the list it plays

    MasterStage masterStage;
    std::unique_ptr<CDiskRecorder> recorder;
    CommandSet commandSet;
    DeckTransport deckTransport;
    DeckTransport audioThreadTransport { *this, DeckTransport::Locking::blockStart };
    FileStreamPlayer previewPlayer;
    PreviewMix previewMix { kInputBufferFrames };

    RelaxedAtomic<double> currentSampleRate { kDefaultSampleRate };
    RelaxedAtomic<double> pitchRangeFactor { 0.32 };
    RelaxedAtomic<double> pitchRangeInverse { 1.0 / 0.32 };
    RelaxedAtomic<std::uint8_t> automixLockFlag { 0 };

    // Host position: written by the audio thread, read by commands and the editor.
    RelaxedAtomic<double> hostTempo { HostPosition::kDefaultTempo };
    RelaxedAtomic<double> hostTimeSeconds { 0.0 };
    RelaxedAtomic<double> hostPpq { 0.0 };
    RelaxedAtomic<double> hostBeats { 0.0 };   // HostPosition::beats of the block
    RelaxedAtomic<bool> hostPlaying { false };
    RelaxedAtomic<bool> hostPositionValid { false };
    RelaxedAtomic<int> hostTimeSigNumerator { 4 }, hostTimeSigDenominator { 4 };
    bool lastHostPlaying = false;   // audio thread only
    bool holdHostPhase = true;      // Options::holdHostPhase
    bool hostStartedThisBlock = false;
    RelaxedAtomic<bool> hostStarted { false };
    SmoothingCoefficients coefficients;
    double coefficientsRate = 0.0;   // the rate `coefficients` were worked out for
    bool hostInputKept = false;      // this piece's host input is in inputBuffer (timecode or input-through)

    // MIDI ports, mapping, register and threads.
    std::unique_ptr<MidiPortSystem> systemMidiPorts;   // when no port system was given
    std::unique_ptr<MidiDevices> devices;
    std::unique_ptr<EngineMappedCommands> mappedCommandSet;
    MidiMapping mapping;
    RelaxedAtomic<std::uint32_t> lastMidiWord { 0 };
    RelaxedAtomic<bool> lastMidiFlag { false };
    std::unique_ptr<ControllerSupport> controllerSupport;
    RelaxedAtomic<bool> noQuestionsFlag { false };
    std::unique_ptr<InMidiThread> inMidiThread;
    std::unique_ptr<OutMidiThread> outMidiThread;

    // The script engine's message boxes reach the user through the prompt.
    struct ScriptPromptSink final : ScriptMessageSink
    {
        explicit ScriptPromptSink (Engine& e) : engine (e) {}
        void show (const juce::String& title, const juce::String& text, Icon icon, std::function<void()> onClosed) override;
        Engine& engine;
    };
    ScriptPromptSink scriptPromptSink { *this };
    std::unique_ptr<MidiScriptEngine> midiScriptEngine;
    std::mutex browserLock;
    BrowserControl* browser = nullptr;   // under browserLock

    // Listeners and prompt.
    std::mutex listenerLock;
    std::vector<EngineListener*> listeners;
    std::vector<PTPluginListener*> pluginListeners;
    HeadlessUserPrompt headlessPrompt;
    std::atomic<UserPrompt*> prompt { nullptr };
    std::mutex noticeLock;
    std::vector<std::pair<juce::String, juce::String>> pendingNotices;   // title, text

    // The recommendation library: analyses (loader and batch threads) hand it fingerprints.
    std::unique_ptr<Recommender> recommenderLibrary;

    // Last, so that it stops first: its thread calls back into the engine.
    std::unique_ptr<EngineBatchAnalysis> batchAnalysisWorker;
};

} // namespace pt
