#include "engine/Engine.h"
#include "engine/ControllerSupport.h"
#include "engine/EngineMappedCommands.h"

#include "common/ScopedFlushDenormals.h"
#include "deck/TempoRange.h"
#include "engine/Automix.h"
#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "engine/KeyNotationFile.h"
#include "engine/SettingsFile.h"
#include "engine/ScriptHeader.h"

#include <algorithm>
#include <cstring>

namespace pt
{

namespace
{
    constexpr int kPersistedVolumeA = 0;   // slot of the persistent mixer controls

    // The anti-denormal offsets are about 1e-14: nothing needs them to differ between
    // runs, and a fixed table makes a render bit-identical from one run to the next.
    constexpr std::uint32_t kDefaultAntiDenormalSeed = 0x5eed1234u;

    /** Listener lists: each listener once, removal of all its entries. */
    template <typename Listener>
    void addOnce (std::vector<Listener*>& list, Listener* listener)
    {
        if (std::find (list.begin(), list.end(), listener) == list.end())
            list.push_back (listener);
    }

    template <typename Listener>
    void removeAll (std::vector<Listener*>& list, Listener* listener)
    {
        list.erase (std::remove (list.begin(), list.end(), listener), list.end());
    }

    DataFolder makeDataFolder (const juce::String& root)
    {
        return root.isEmpty() ? DataFolder() : DataFolder (root.toStdString());
    }
} // namespace

Engine::Engine() : Engine (Options {}) {}

// Construction runs in a fixed order: buffers and the MIDI queue first (members above),
// then defaults, folders and settings, the deck, and only then the threads that may
// touch any of them.
Engine::Engine (Options opts)
    : options (std::move (opts)),
      antiDenormal (options.antiDenormalSeed != 0 ? options.antiDenormalSeed : kDefaultAntiDenormalSeed),
      folders (makeDataFolder (options.dataRoot)),
      commandSet (*this),
      deckTransport (*this)
{
    holdHostPhase = options.holdHostPhase;
    constructInOrder();
}

void Engine::constructInOrder()
{
    // The preview player is ready before any block, at the default rate (prepareToPlay
    // sets the host's): its buffers are never grown on the audio thread.
    previewPlayer.prepareToPlay (kInputBufferFrames, kDefaultSampleRate);
    previewPlayer.setEndListener ([this]
    {
        std::lock_guard<std::mutex> g (listenerLock);
        for (auto* l : listeners)
            l->previewFinished();
    });

    // 1. Work buffers, allocated once: the audio thread never grows them (the deck's
    //    stretcher buffers belong to its renderer). The command table is built here too,
    //    so that its first lookup never allocates on a host's audio thread.
    CommandTable::all();
    for (auto& channel : inputBuffer)    channel.assign (kInputBufferFrames, 0.0f);

    // 2. Engine defaults.
    masterStage.reset();
    currentSampleRate = kDefaultSampleRate;
    coefficients = SmoothingCoefficients::forSampleRate (kDefaultSampleRate);

    // 4. Folders and settings; the result tells whether this is the first run.
    folders.createFolders();
    musicFolder = options.userMusicFolder.isNotEmpty()
                    ? options.userMusicFolder
                    : juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
    SettingsFile::LoadReport settingsReport;
    SettingsRecord asRead;
    firstRun = SettingsFile::load (folders, musicFolder.toStdString(), record, &settingsReport, &asRead);
    settingsWriteBack.setBase (asRead);
    if (settingsReport.foreignFile)
        tellAboutForeignSettings (settingsReport);
    liveSettings.adoptFrom (record);
    keyNotationChoice = int (KeyNotationFile::load (folders));
    masterStage.setVolume (record.masterVolume());

    // The disk recorder and its thread, idle until the "Disk Recorder" command.
    {
        const auto path = record.recordingPath();
        recorder = std::make_unique<CDiskRecorder> (juce::File (juce::String::fromUTF8 ((path.empty() ? folders.recordingFile() : path).c_str())));
        recorder->setNoticeSink ([this] (const juce::String& title, const juce::String& text) { notifyUser (title, text); });
    }

    // The recommendation library, loaded beside the plug-in; its store in the data folder.
    recommenderLibrary = std::make_unique<Recommender>();
    recommenderLibrary->openStore (juce::File (juce::String (folders.root())));

    // 5. Deck A with its loader; B to D keep their empty slots.
    for (auto& s : vstSlots)
    {
        s = std::make_unique<PT_VST_SLOT>();
        s->prepare (kDefaultSampleRate, DeckMixStage::kMaxPiece);
        s->setKnownPluginsFile (knownPluginsFile());   // what a restored deck may load
    }
    decks[0] = std::make_unique<Deck> (0);
    loaders[0] = std::make_unique<DeckLoader> (*this, *decks[0]);
    mixStages[0] = std::make_unique<DeckMixStage> (kDefaultSampleRate);
    mixStages[0]->setPluginSlot (vstSlots[0].get());
    mixStages[0]->controls().volume = std::clamp (liveSettings.persistentMixerControls[kPersistedVolumeA].load(), 0.0, 1.0);

    // 6. MIDI device list and the hardware ports it names.
    if (options.midiPorts == nullptr)
        systemMidiPorts = std::make_unique<JuceMidiPortSystem>();
    devices = std::make_unique<MidiDevices> (options.midiPorts != nullptr ? *options.midiPorts : *systemMidiPorts, midiQueue);
    devices->loadDeviceList (midiDeviceListFile());

    // 7. Pitch range from its setting.
    setTempoRangeIndex (liveSettings.tempoRangeIndex.load());

    // 8. The known plug-ins the slots choose from, and which slots run on the master.
    loadKnownPlugins();

    // 9. Timecode decoders and the time-stretcher's rate.
    prepareTimecodeAndStretcher();
    automixer = std::make_unique<Automix> (*this, *decks[0], *loaders[0], *renderers[0], currentSampleRate.load());

    // 10. The default MIDI mapping.
    mappedCommandSet = std::make_unique<EngineMappedCommands> (commandSet);
    mapping.loadShared (defaultMidiMappingFile());

    // 11. Meters follow the sample rate, falling in 300 ms.
    masterStage.prepare (kDefaultSampleRate);

    // 12. MIDI threads, then (with its subsystem) the script engine, then batch analysis.
    inMidiThread = std::make_unique<InMidiThread> (midiQueue, static_cast<MidiInputHandler&> (*this));
    controllerSupport = std::make_unique<ControllerSupport> (*this);
    outMidiThread = std::make_unique<OutMidiThread> ([this] { controllerSupport->refresh (outMidiThread->tickCount()); });
    if (options.startMidiThreads)
    {
        inMidiThread->start();
        outMidiThread->start();
    }
    midiScriptEngine = std::make_unique<MidiScriptEngine> (options.midiPorts != nullptr ? *options.midiPorts : *systemMidiPorts,
                                                           scriptHeaderText());
    midiScriptEngine->messageBoxes().setSink (&scriptPromptSink);
    midiScriptEngine->attach (mappedCommandSet.get());
    startBatchAnalysis();

    // 13. The selected controller needs nothing here: its output refresher sends the
    //     device's start-up messages on its first pass. Detection runs once, from the
    //     editor on the first run, and after that only when the DJ asks (Autoscan), so a
    //     deck without a known controller starts without a box. Then the script setup
    //     starts the remembered script.
    if (! firstRun.load() && options.useScriptSetup)
        midiScriptEngine->loadSetup (scriptSetupFile());

    // 14. Reverb rate, Gatewarp owner and factory presets.
    prepareReverbAndGatewarp();
}

Engine::~Engine()
{
    shutDownInOrder();
}

void Engine::shutDownInOrder()
{
    // Automix stops planning and loading first; a load still running is stopped then:
    // its analysis would describe half a track.
    if (automixer != nullptr)
        automixer->shutDown();
    for (auto& l : loaders)
        if (l != nullptr)
        {
            l->loaderThread().cancel();
            l->waitUntilIdle (5000);
        }

    // The recommendation library's session is saved here (the library itself stays until
    // the batch analysis, which still hands it fingerprints, has stopped); the disk
    // recorder stops here, its file closed whole.
    if (recommenderLibrary != nullptr)
        recommenderLibrary->save();
    if (recorder != nullptr)
    {
        recorder->stop();
        recorder->setNoticeSink (nullptr);   // the prompt and its lock go before the recorder
    }
    writeDeckAnalysisFiles();
    stopPreviewPlayer();

    // The shared files are written only where this instance changed something, and then
    // only its changes, over what the other instances in the host wrote meanwhile.
    SettingsRecord snapshot;
    {
        const juce::ScopedLock sl (engineLock);
        collectPersistentMixerControls();
        liveSettings.captureInto (record);
        record.setMasterVolume (masterStage.volume());
        SettingsFile::prepareForShutdown (record);
        snapshot = record;
    }
    if (options.saveSettingsAtShutdown && settingsWriteBack.hasChanges (snapshot))
        settingsWriteBack.save (folders, snapshot); // a failure is silent: settings are lost, nothing else

    // The MIDI mapping and the script setup. The script stops (OnStop runs) while every
    // command it may call still has its target. The ports close before the input thread
    // stops: a device callback may wait for room in the queue.
    if (options.saveSettingsAtShutdown && options.saveMidiMappingAtShutdown && mapping.hasSharedChanges())
        mapping.saveShared();
    if (midiScriptEngine != nullptr)
    {
        if (options.saveSettingsAtShutdown && options.useScriptSetup && midiScriptEngine->hasSetupChanges())
            midiScriptEngine->saveSetup (scriptSetupFile());
        midiScriptEngine.reset();
    }
    // The output pass writes to the ports: it stops before they close.
    if (outMidiThread != nullptr) outMidiThread->stop();
    devices.reset();
    if (inMidiThread != nullptr)  inMidiThread->stop();

    // Batch analysis stops with its worker, the last member.

    // The loader threads end before anything they report to goes away.
    automixer.reset();
    for (auto& l : loaders)
        l.reset();
}

void Engine::prepareTimecodeAndStretcher()
{
    for (size_t i = 0; i < decks.size(); ++i)
        if (decks[i] != nullptr)
        {
            timecodes[i] = std::make_unique<DeckTimecode>();
            timecodes[i]->prepare (currentSampleRate.load(), kInputBufferFrames);
            renderers[i] = std::make_unique<DeckRenderer> (currentSampleRate.load());
        }
}

DeckTimecode* Engine::timecode (int deckIndex) noexcept
{
    return deckIndex >= 0 && deckIndex < kNumDeckSlots ? timecodes[size_t (deckIndex)].get() : nullptr;
}

const DeckTimecode* Engine::timecode (int deckIndex) const noexcept
{
    return deckIndex >= 0 && deckIndex < kNumDeckSlots ? timecodes[size_t (deckIndex)].get() : nullptr;
}

const float* Engine::trackTimecode (Deck& deck, int n, double& pull) noexcept
{
    pull = 0.0;
    auto* tc = timecodes[size_t (deck.index())].get();
    if (tc == nullptr)
        return nullptr;
    auto& settings = liveSettings.decks[size_t (deck.index())];

    // Without timecode control the tracker only notes that it is idle: the rest of its
    // settings (a power of ten among them) are not worked out.
    DeckTimecode::Settings s;
    if (settings.timecodeActive.load() != 0 && hostInputKept)
    {
        s.mode = settings.timecodeMode.load() == 0 ? DeckTimecode::Mode::Absolute : DeckTimecode::Mode::Relative;
        s.brand = settings.timecodeBrand.load();
        s.gain = settings.timecodeGain.load();
        s.invertPhase = settings.timecodeInvertPhase.load() != 0;
        s.threshold = DeckTimecode::thresholdFromDb (settings.timecodeRumbleDb.load());
        s.calibration = settings.timecodeCalibration.load();
        s.leadInSeconds = settings.timecodeLeadIn.load();
    }

    tc->setSampleRate (currentSampleRate.load());
    const auto block = tc->process (inputBuffer[0].data(), inputBuffer[1].data(), n, s);
    double learned = 1.0;
    if (tc->takeLearned (learned))
        settings.timecodeCalibration = learned;
    if (! block.drives)
        return nullptr;

    // Absolute mode: a position 588 frames or more away moves the deck there through the
    // declick crossfade; a smaller difference is pulled in by the speed over about 50 ms,
    // so the deck neither drifts from the record nor jumps for every little difference.
    if (block.hasPosition && deck.holdsFrames())
    {
        const double fileRate = deck.fileSampleRate.load();
        const double target = block.positionSeconds * fileRate;
        const double position = deck.position.load();
        const double difference = target - position;
        if (std::abs (difference) >= DeckTimecode::kJumpFrames)
        {
            deck.declickPosition = position;
            deck.declickGain = 1.0;
            deck.position = std::clamp (target, 0.0, double (deck.frames()));
            deck.timecodeOwed = 0.0;   // the jump puts the deck where the record is
        }
        else
        {
            pull = std::clamp (difference / (0.05 * fileRate), -0.05, 0.05);
        }
    }
    return block.speed;
}

void Engine::prepareReverbAndGatewarp()
{
    // Every pad starts as "Empty" (both envelopes flat), enabled, with nothing queued.
    for (size_t i = 0; i < decks.size(); ++i)
        if (decks[i] != nullptr)
            gatewarps[i] = std::make_unique<GatewarpEngine>();
}

GatewarpEngine* Engine::gatewarp (int deckIndex) noexcept
{
    return deckIndex >= 0 && deckIndex < kNumDeckSlots ? gatewarps[size_t (deckIndex)].get() : nullptr;
}

void Engine::prepareToPlay (double sampleRate)
{
    if (! (sampleRate > 0.0))
        return;
    currentSampleRate = sampleRate;
    for (auto& s : vstSlots)
        s->prepare (sampleRate, DeckMixStage::kMaxPiece);
    for (auto& r : renderers)
        if (r != nullptr)
            r->prepare (sampleRate);
    if (automixer != nullptr)
        automixer->prepare (sampleRate);
    for (auto& t : timecodes)
        if (t != nullptr)
            t->prepare (sampleRate, kInputBufferFrames);
    previewPlayer.prepareToPlay (kInputBufferFrames, sampleRate);
}

void Engine::writeDeckAnalysisFiles()
{
    for (auto& l : loaders)
        if (l != nullptr)
            l->writeDeckAnalysisFile();
    if (automixer != nullptr)
        automixer->spareLoader().writeDeckAnalysisFile();   // the other voice of deck A
}

Engine::LoadOutcome Engine::loadTrack (int deckIndex, const juce::File& file)
{
    auto* l = loader (deckIndex);
    if (l == nullptr)
        return LoadOutcome::Ignored;

    switch (l->requestLoad (file))
    {
        case DeckLoader::Outcome::Started:    return LoadOutcome::Started;
        case DeckLoader::Outcome::DeckLocked: return LoadOutcome::DeckLocked;
        case DeckLoader::Outcome::Ignored:    break;
    }
    return LoadOutcome::Ignored;
}

DeckLoader* Engine::loader (int deckIndex) noexcept
{
    if (deckIndex == 0 && automixer != nullptr)
        return &automixer->frontLoader();   // whichever voice is the deck now
    return deckIndex >= 0 && deckIndex < kNumDeckSlots ? loaders[size_t (deckIndex)].get() : nullptr;
}

void Engine::addPluginListener (PTPluginListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    addOnce (pluginListeners, listener);
}

void Engine::removePluginListener (PTPluginListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    removeAll (pluginListeners, listener);
}

void Engine::notifyPluginListeners (const std::function<void (PTPluginListener&)>& call)
{
    std::lock_guard<std::mutex> g (listenerLock);
    for (auto* l : pluginListeners)
        call (*l);
}

void Engine::collectPersistentMixerControls()
{
    // Only deck A's volume fader is kept between sessions: its default (1.0) is the slots'
    // default, and a DJ expects the fader where it was left. EQ, gain and filter start
    // centred every time, as on a mixer that was reset; the other slots keep what was
    // loaded, so nothing another version stored is lost.
    if (const auto* stage = mixStages[0].get())
        liveSettings.persistentMixerControls[kPersistedVolumeA] = stage->controls().volume.load();
}

bool Engine::saveSettings()
{
    SettingsRecord snapshot;
    {
        const juce::ScopedLock sl (lock());
        liveSettings.captureInto (record);
        record.setMasterVolume (masterStage.volume());
        snapshot = record;
    }
    // The write and its fsync wait for the disk: never while holding the engine lock.
    return settingsWriteBack.save (folders, snapshot);
}

//==============================================================================
Deck* Engine::deck (int index) noexcept
{
    if (index == 0 && automixer != nullptr)
        return &automixer->frontDeck();   // whichever voice is the deck now
    return index >= 0 && index < kNumDeckSlots ? decks[size_t (index)].get() : nullptr;
}

const Deck* Engine::deck (int index) const noexcept
{
    if (index == 0 && automixer != nullptr)
        return &automixer->frontDeck();
    return index >= 0 && index < kNumDeckSlots ? decks[size_t (index)].get() : nullptr;
}

juce::File Engine::knownPluginsFile() const
{
    return juce::File (juce::String (folders.setup())).getChildFile (KnownPluginsFile::kFileName);
}

void Engine::loadKnownPlugins()
{
    KnownPlugins list;
    MasterRouting routing {};
    KnownPluginsFile::read (knownPluginsFile(), list, &routing);
    for (size_t i = 0; i < vstSlots.size(); ++i)
        vstSlots[i]->setApplyToMaster (routing[i]);
    setKnownPlugins (std::move (list));
}

KnownPlugins Engine::knownPlugins() const
{
    std::lock_guard<std::mutex> g (knownMutex);
    return known;
}

void Engine::setKnownPlugins (KnownPlugins list)
{
    std::lock_guard<std::mutex> g (knownMutex);
    known = std::move (list);
}

bool Engine::saveKnownPlugins() const
{
    MasterRouting routing {};
    for (size_t i = 0; i < vstSlots.size(); ++i)
        routing[i] = vstSlots[i]->appliesToMaster();
    return KnownPluginsFile::write (knownPluginsFile(), knownPlugins(), &routing);
}

PT_VST_SLOT* Engine::vstSlot (int index) noexcept
{
    return index >= 0 && index < kNumDeckSlots ? vstSlots[size_t (index)].get() : nullptr;
}

const PT_VST_SLOT* Engine::vstSlot (int index) const noexcept
{
    return index >= 0 && index < kNumDeckSlots ? vstSlots[size_t (index)].get() : nullptr;
}

DeckMixStage* Engine::mixStage (int index) noexcept
{
    return index >= 0 && index < kNumDeckSlots ? mixStages[size_t (index)].get() : nullptr;
}

const DeckMixStage* Engine::mixStage (int index) const noexcept
{
    return index >= 0 && index < kNumDeckSlots ? mixStages[size_t (index)].get() : nullptr;
}

void Engine::setMasterVolume (double volume)
{
    const juce::ScopedLock sl (lock());
    masterStage.setVolume (volume);
}

void Engine::setTempoRangeIndex (int index)
{
    const auto factor = TempoRange::factorForIndex (index);
    const juce::ScopedLock sl (lock());
    liveSettings.tempoRangeIndex = std::uint8_t (std::clamp (index, 0, 255));
    pitchRangeFactor = factor;
    pitchRangeInverse = 1.0 / factor;
}

void Engine::requestAutomix (bool on)
{
    if (on && automixer != nullptr && ! isAutomixActive() && ! automixer->canStart())
        return;   // an empty list: the notice says so and automix stays off
    {
        const juce::ScopedLock sl (lock());
        liveSettings.automixActive = std::uint8_t (on ? 1 : 0);
    }

    std::lock_guard<std::mutex> g (listenerLock);
    for (auto* l : listeners)
        l->automixStateChanged (on);
    if (automixer != nullptr)
        automixer->wake();
}

void Engine::setAutomixLock() noexcept
{
    automixLockFlag = 1;
}

void Engine::setMasterDeck (int deckIndex)
{
    const juce::ScopedLock sl (lock());
    liveSettings.masterDeck = std::int8_t (std::clamp (deckIndex, 0, kNumDeckSlots - 1));
}

HostPosition Engine::lastHostPosition() const noexcept
{
    HostPosition p;
    p.tempo = hostTempo.load();
    p.timeInSeconds = hostTimeSeconds.load();
    p.ppqPosition = hostPpq.load();
    p.isPlaying = hostPlaying.load();
    p.valid = hostPositionValid.load();
    p.timeSigNumerator = hostTimeSigNumerator.load();
    p.timeSigDenominator = hostTimeSigDenominator.load();
    return p;
}

//==============================================================================
void Engine::addListener (EngineListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    addOnce (listeners, listener);
}

void Engine::removeListener (EngineListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    removeAll (listeners, listener);
}

void Engine::notifyNotice (int deckIndex, const juce::String& text)
{
    std::lock_guard<std::mutex> g (listenerLock);
    for (auto* l : listeners)
        l->engineNotice (deckIndex, text);
}

void Engine::setUserPrompt (UserPrompt* p)
{
    std::vector<std::pair<juce::String, juce::String>> waiting;
    {
        std::lock_guard<std::mutex> g (noticeLock);
        prompt.store (p);
        if (p != nullptr)
            waiting.swap (pendingNotices);
    }
    for (const auto& [title, text] : waiting)
        p->notify (title, text);
    // Controllers found at start-up, before anyone could answer, are offered now.
    if (p != nullptr && controllerSupport != nullptr)
        controllerSupport->askPendingOffers();
}

void Engine::notifyUser (const juce::String& title, const juce::String& text)
{
    UserPrompt* target = nullptr;
    {
        std::lock_guard<std::mutex> g (noticeLock);
        target = prompt.load();
        if (target == nullptr)
        {
            pendingNotices.emplace_back (title, text);
            target = &headlessPrompt;
        }
    }
    target->notify (title, text);
}

void Engine::tellAboutForeignSettings (const SettingsFile::LoadReport& report)
{
    const juce::String file = juce::File (juce::String (folders.settingsFile())).getFileName();
    const juce::String kept = juce::File (juce::String (report.keptAs)).getFileName();
    const juce::String origin = report.versionKnown
                                  ? "was written by another version of Platterama (file version "
                                        + juce::String (report.foreignVersion) + ")"
                                  : "cannot be read";
    notifyUser ("Settings not loaded",
                "The settings file " + file + " " + origin + ". This session starts with the default "
                "settings. The old file is not overwritten: it is kept as " + kept
                + " when the settings are next saved.");
}

UserPrompt& Engine::userPrompt() noexcept
{
    auto* p = prompt.load();
    return p != nullptr ? *p : headlessPrompt;
}

//==============================================================================
void Engine::queueHostMidi (const std::uint8_t* bytes, int numBytes) noexcept
{
    // Only three-byte messages are carried; program change and channel pressure are dropped.
    if (numBytes < 3)
        return;

    midiQueue.tryPush (packMidi (bytes[0], bytes[1], bytes[2]));
}

void Engine::handleMidiInput (const MidiMessage3& message)
{
    lastMidiWord = packMidi (message.status, message.data, message.value);
    lastMidiFlag = false;
    mapping.captureLearn (message);
    mapping.dispatch (message, *mappedCommandSet);
    controllerSupport->handleMidiInput (message);
}

void Engine::handleSystemMessage (const MidiMessage3& message)
{
    controllerSupport->handleSystemMessage (message);
}

MappedCommands& Engine::mappedCommands() noexcept
{
    return *mappedCommandSet;
}

juce::File Engine::defaultMidiMappingFile() const
{
    return juce::File (juce::String (folders.setup())).getChildFile (MidiMapping::kDefaultFileName);
}

juce::File Engine::scriptSetupFile() const
{
    return juce::File (juce::String (folders.scriptFiles())).getChildFile (MidiScriptEngine::kSetupFileName);
}

bool Engine::saveScriptSetup()
{
    return midiScriptEngine->saveSetup (scriptSetupFile());
}

void Engine::ScriptPromptSink::show (const juce::String& title, const juce::String& text, Icon icon,
                                     std::function<void()> onClosed)
{
    engine.userPrompt().notifyWithIcon (title, text, icon == Icon::Info ? UserPrompt::Icon::Info : UserPrompt::Icon::Warning,
                                        std::move (onClosed));
}

juce::File Engine::midiDeviceListFile() const
{
    return juce::File (juce::String (folders.setup())).getChildFile (MidiDevices::kFileName);
}

bool Engine::saveMidiDeviceList()
{
    return devices->saveDeviceList (midiDeviceListFile());
}

MidiMessage3 Engine::lastMidiMessage() const noexcept
{
    return unpackMidi (lastMidiWord.load());
}

std::uint64_t Engine::midiMessagesHandled() const noexcept
{
    return inMidiThread != nullptr ? inMidiThread->messagesHandled() : 0;
}

std::uint32_t Engine::outMidiTicks() const noexcept
{
    return outMidiThread != nullptr ? outMidiThread->tickCount() : 0;
}

//==============================================================================
void Engine::readHostPosition (const HostPosition& given) noexcept
{
    HostPosition p = given.valid ? given : HostPosition::none();
    if (! (p.tempo > 0.0))
        p.tempo = HostPosition::kDefaultTempo;
    if (! p.valid)
    {
        p.timeSigNumerator = 4;
        p.timeSigDenominator = 4;
    }

    hostStartedThisBlock = false;
    if (p.valid && p.isPlaying != lastHostPlaying)
    {
        lastHostPlaying = p.isPlaying;
        hostStartedThisBlock = p.isPlaying;
    }

    hostStarted = hostStartedThisBlock;
    hostTempo = p.tempo;
    hostTimeSeconds = p.timeInSeconds;
    hostPpq = p.ppqPosition;
    hostBeats = p.beats();
    hostPlaying = p.isPlaying;
    hostPositionValid = p.valid;
    hostTimeSigNumerator = p.timeSigNumerator;
    hostTimeSigDenominator = p.timeSigDenominator;
}

void Engine::processBlock (float* const* channels, int numChannels, int n,
                           double sampleRate, const HostPosition& hostPosition) noexcept
{
    if (n <= 0 || channels == nullptr)
        return;

    // Denormals are flushed for the whole block, the stretcher, filters and effects
    // included: a library inside the deck that decays into denormals would otherwise cost
    // many times its normal time. The host's own mode comes back on return.
    const ScopedFlushDenormals noDenormals;

    // A block longer than the input buffer is rendered in pieces that fit it, so that
    // every frame keeps its input; each piece sees the host's position moved on by the
    // frames before it.
    HostPosition position = hostPosition;
    const double rate = sampleRate > 0.0 ? sampleRate : currentSampleRate.load();
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, kInputBufferFrames);
        processPiece (channels, numChannels, done, piece, sampleRate, position);
        done += piece;

        const double seconds = piece / rate;
        position.timeInSeconds += seconds;
        if (position.tempo > 0.0)
            position.ppqPosition += seconds * position.tempo / 60.0;   // the bar start stays
    }
}

void Engine::processPiece (float* const* channels, int numChannels, int offset, int n,
                           double sampleRate, const HostPosition& hostPosition) noexcept
{
    // 1-3. Sample rate, host position, smoothing coefficients.
    if (sampleRate > 0.0)
        currentSampleRate = sampleRate;
    const double sr = currentSampleRate.load();
    readHostPosition (hostPosition);
    if (sr != coefficientsRate)   // four exponentials: only when the rate changes
    {
        coefficients = SmoothingCoefficients::forSampleRate (sr);
        coefficientsRate = sr;
    }
    masterStage.prepare (sr);

    // 4. Without deck A the host's buffer passes untouched.
    auto* deckA = deck (0);
    if (deckA == nullptr)
        return;

    // 5. Keep the host input pair for timecode and input-through (a piece always fits):
    //    the deck's chosen pair when the host gives that many channels, else Input A.
    //    While neither listens, nothing is kept: the copy would cost as much as the rest
    //    of an idle block.
    const auto& deckSettingsA = liveSettings.decks[0];
    hostInputKept = deckSettingsA.timecodeActive.load() != 0 || deckSettingsA.inputThrough.load() != 0;
    if (hostInputKept)
    {
        const int pair = deckSettingsA.timecodeInputPair.load();
        const int firstInput = pair > 0 && 2 * pair + 1 < numChannels ? 2 * pair : 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int from = firstInput + ch;
            if (from < numChannels && channels[from] != nullptr)
                std::memcpy (inputBuffer[size_t (ch)].data(), channels[from] + offset, sizeof (float) * size_t (n));
            else
                std::fill_n (inputBuffer[size_t (ch)].data(), n, 0.0f);
        }
    }

    // 6. The output starts from silence, never from the host input.
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] != nullptr)
            std::fill_n (channels[ch] + offset, n, 0.0f);

    if (numChannels < 2 || channels[0] == nullptr || channels[1] == nullptr)
        return;

    float* const left = channels[0] + offset;
    float* const right = channels[1] + offset;
    if (automixer != nullptr)
        automixer->beginBlock (pitchRangeFactor.load());
    bool rendered = renderDeck (*deckA, left, right, n);
    if (automixer != nullptr)
        automixer->endBlock();

    // A slot applied to the master output runs on the whole output, ahead of the master
    // volume and limiter (so the limiter still guards what the host gets). It runs over
    // a stopped deck's silence too, so a reverb's tail rings out.
    if (auto* slot = vstSlots[0].get(); slot != nullptr && slot->appliesToMaster())
    {
        for (int done = 0; done < n; done += DeckMixStage::kMaxPiece)
            slot->process (left + done, right + done, std::min (DeckMixStage::kMaxPiece, n - done));
        rendered = true;
    }

    // 28. The library's preview, heard only while the deck is not playing (it never plays
    //     over the deck itself, though it may over a stopped deck's tail).
    const bool previewing = deckA->playing.load() == 0 && previewMix.pull (previewPlayer, n);

    // 25-27. Master volume, limiter and meters: the last stage of everything the host gets.
    //        The preview joins after the volume (the volume is the deck's) and ahead of
    //        the limiter. They also run over an empty deck's silence, so the meters fall
    //        back to zero after a track is gone. Nothing writes to the output after this.
    if (rendered || previewing)
        masterStage.process (left, right, n, coefficients, antiDenormal,
                             previewing ? previewMix.left() : nullptr, previewing ? previewMix.right() : nullptr);
    else
        masterStage.processSilence (n, coefficients);

    // 29. The disk recorder takes exactly what the host gets.
    if (recorder != nullptr)
        recorder->push (left, right, n);
}

bool Engine::renderDeck (Deck& deck, float* left, float* right, int n) noexcept
{
    // The loader waits for a block that began on the old track to end before it
    // overwrites that track; these two marks tell it.
    deck.rendering.store (true, std::memory_order_seq_cst);
    deck.renderEpoch.fetch_add (1, std::memory_order_relaxed);
    struct RenderingMark
    {
        Deck& d;
        ~RenderingMark() { d.rendering.store (false, std::memory_order_release); }
    } mark { deck };

    auto& settings = liveSettings.decks[size_t (deck.index())];
    auto& renderer = rendererFor (deck);
    const double sr = currentSampleRate.load();
    const bool stretcherInUse = liveSettings.timeStretcherDisabled.load() == 0;

    // A stopped deck that jumped asked for fresh ring buffers and stretcher.
    if (deck.resetStretchRequest.exchange (0) != 0)
        renderer.resetStretch();

    // 7. A released jog wheel starts the deck once the platter has come to rest.
    if (deck.startAfterRelease.load() != 0 && deck.jogVelocity.load() == 0.0)
    {
        deck.startAfterRelease = 0;
        deck.startRequest = 1;
    }

    // A deck starting from rest starts at once, not one stretcher window later.
    if (deck.startRequest.load() != 0 && deck.speed.load() == 0.0)
        renderer.resetStretch();

    const auto beatList = deck.beatGrid.read();
    const BeatGrid grid (beatList.get(), deck);

    auto block = makeRenderBlock (deck, &grid);

    // 8. Phase alignment to the host beat.
    if (settings.sync.load() != 0 && (deck.startRequest.load() != 0 || hostStartedThisBlock))
    {
        // A deck starting from rest trails its ideal position by the speed glide's lag,
        // v c / (1 - c) frames: five milliseconds that would put every beat late.
        double startLag = 0.0;
        if (deck.speed.load() == 0.0)
        {
            const double v = block.fileToHost * (DeckRenderer::stretches (block.tempo) ? 1.0 : computeTempo (block.tempo).ratio);
            const double c = coefficients.speedGlide;
            startLag = v * c / (1.0 - c);
        }

        DeckRenderer::HostBeat host;
        host.valid = hostPositionValid.load();
        host.playing = hostPlaying.load();
        host.beats = hostBeats.load();
        host.tempo = hostTempo.load();
        renderer.alignToHost (deck, grid, host, stretcherInUse, startLag);
    }
    else if (holdHostPhase && settings.sync.load() != 0 && deck.syncOnce.load() == 0
             && hostPositionValid.load() && hostPlaying.load())
    {
        // Sync Lock keeps the deck on the host's beat for as long as it plays.
        renderer.holdHostPhase (deck, grid, { hostBeats.load(), hostTempo.load() }, block);
    }

    // 9. Next beat-grid point for the position.
    deck.nextGridPoint = grid.firstPointAfter (deck.position.load());

    // 11. Timecode input tracking.
    double timecodePull = 0.0;
    const float* timecodeSpeed = trackTimecode (deck, n, timecodePull);

    // 12. An empty deck under no timecode control stays silent.
    const bool timecode = settings.timecodeActive.load() != 0;
    if (! deck.holdsFrames() && ! timecode)
    {
        deck.lastOutputLeft = 0.0f;
        deck.lastOutputRight = 0.0f;
        runTimers (deck);
        deck.startRequest = 0;
        return false;
    }

    // 13-14. Tempo ratio and stretcher factors, then the block through the ring buffers.
    block.core.timecodeSpeed = timecodeSpeed;
    block.core.timecodePull = timecodePull;
    const auto tempo = renderer.render (deck, block, antiDenormal, left, right, n);
    if (tempo.clearSync)
    {
        settings.sync = 0;
        deck.syncRequest = 0;
        deck.syncOnce = 0;
    }
    if (tempo.moveSlider)
        deck.pitchSlider = tempo.slider;
    deck.tempoRatio = tempo.ratio;
    if (automixer != nullptr)
        automixer->mix (deck, antiDenormal, left, right, n, sr);

    // 15. Played time counts while the deck plays under its own power.
    if (deck.playing.load() > 0 && deck.scratchHold.load() == 0)
        deck.playedSamples = deck.playedSamples.load() + n;

    // 16. End of the track (only once the whole track is there: while it decodes, the
    //     deck waits at the decoded edge).
    endOfTrack (deck);

    // 17-22. Input-through, EQ, effects tempo, effects, ZezezEvav and the level stage.
    if (auto* stage = mixStages[size_t (deck.index())].get())
        stage->process (deck, liveSettings.decks[size_t (deck.index())], left, right, n,
                        hostInputKept ? inputBuffer[0].data() : nullptr, hostInputKept ? inputBuffer[1].data() : nullptr,
                        kInputBufferFrames, currentSampleRate.load(), pitchRangeFactor.load());

    deck.lastOutputLeft = left[n - 1];
    deck.lastOutputRight = right[n - 1];

    // 23-24. Timers, then the start request has been seen by everything in this block.
    runTimers (deck);
    deck.startRequest = 0;
    return true;
}

DeckRenderer::Block Engine::makeRenderBlock (Deck& deck, const BeatGrid* grid) const noexcept
{
    const auto& settings = liveSettings.decks[size_t (deck.index())];
    const double sr = currentSampleRate.load();

    DeckRenderer::Block b;
    b.fileToHost = deck.fileSampleRate.load() / sr;

    auto& t = b.tempo;
    t.timecode = settings.timecodeActive.load() != 0;
    t.held = deck.scratchHold.load() != 0;
    t.playing = deck.playing.load() > 0;
    t.sync = settings.sync.load() != 0;
    t.syncOnce = deck.syncOnce.load() != 0;
    t.hostTempo = hostTempo.load();
    t.deckTempo = deck.tempo.load();
    t.pitchSlider = deck.pitchSlider.load();
    t.rangeFactor = pitchRangeFactor.load();
    t.temporaryPitchOffset = deck.temporaryPitchOffset.load();
    t.pitchBend = deck.pitchBend.load();
    t.stretcherInUse = liveSettings.timeStretcherDisabled.load() == 0;
    t.keyLock = deck.keyLock.load() != 0;
    t.keyTuning = deck.keyTuning.load();

    auto& c = b.core;
    c.speedGlide = coefficients.speedGlide;
    c.decay = coefficients.decay;
    const double balance = deck.balance.load();
    c.balanceLeft = std::clamp (2.0 * (1.0 - balance), 0.0, 1.0);
    c.balanceRight = std::clamp (2.0 * balance, 0.0, 1.0);
    c.grid = grid;
    c.warp = gatewarps[size_t (deck.index())].get();
    c.hostRate = sr;
    c.quantise = settings.quantise.load() != 0;
    return b;
}

DeckRenderer& Engine::rendererFor (const Deck& deck) noexcept
{
    if (automixer != nullptr && deck.index() == 0)
        return automixer->rendererOf (deck);
    return *renderers[size_t (deck.index())];
}

void Engine::endOfTrack (Deck& deck) noexcept
{
    const double position = deck.position.load();
    if (deck.playing.load() > 0 && deck.loaded.load() != 0 && position > 0.0
        && position >= double (deck.frames()))
    {
        deck.playing = 0;
        deckTransport.masterHandOver (deck.index());
    }
}

void Engine::runTimers (Deck& deck) noexcept
{
    const auto now = juce::Time::getMillisecondCounter();

    if (deck.tapCount.load() > 0 && now - deck.lastTapTimeMs.load() > std::uint32_t (kTapTimeoutMs))
        deck.tapCount = 0;

    if (deck.touchTimerActive.load() != 0 && now - deck.lastJogTimeMs.load() > std::uint32_t (kJogTouchTimeoutMs))
    {
        deck.touchTimerActive = 0;
        deck.scratchHold = 0;
        deck.startAfterRelease = 1;
    }
}

//==============================================================================
void Engine::setBrowserControl (BrowserControl* control)
{
    const std::lock_guard<std::mutex> g (browserLock);
    browser = control;
}

void Engine::browserCommand (CommandFamily family, int deckIndex, int direction)
{
    const std::lock_guard<std::mutex> g (browserLock);
    if (browser != nullptr)
        browser->browserCommand (family, deckIndex, direction);
}

} // namespace pt
