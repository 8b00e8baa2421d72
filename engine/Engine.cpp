#include "engine/Engine.h"

#include "deck/TempoRange.h"
#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "engine/SettingsFile.h"

#include <algorithm>
#include <cstring>

namespace pt
{

namespace
{
    constexpr int kPersistedVolumeA = 0;   // slot of the persistent mixer controls

    std::uint32_t seedFromClock() noexcept
    {
        return static_cast<std::uint32_t> (juce::Time::getHighResolutionTicks());
    }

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
      antiDenormal (options.antiDenormalSeed != 0 ? options.antiDenormalSeed : seedFromClock()),
      folders (makeDataFolder (options.dataRoot)),
      commandSet (*this)
{
    constructInOrder();
}

void Engine::constructInOrder()
{
    // 1. Work buffers, allocated once: the audio thread never grows them. The command
    //    table is built here too, so that its first lookup never allocates on a host's
    //    audio thread.
    CommandTable::all();
    for (auto& channel : inputBuffer)    channel.assign (kInputBufferFrames, 0.0f);
    for (auto& channel : stretchInput)   channel.assign (kInputBufferFrames, 0.0f);
    for (auto& channel : stretchOutput)  channel.assign (kStretchOutputFrames, 0.0f);

    // 2. Engine defaults.
    masterStage.reset();
    currentSampleRate = kDefaultSampleRate;
    coefficients = SmoothingCoefficients::forSampleRate (kDefaultSampleRate);

    // 4. Folders and settings; the result tells whether this is the first run.
    folders.createFolders();
    const auto musicFolder = options.userMusicFolder.isNotEmpty()
                               ? options.userMusicFolder
                               : juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
    firstRun = SettingsFile::load (folders, musicFolder.toStdString(), record);
    liveSettings.adoptFrom (record);
    masterStage.setVolume (record.masterVolume());

    // 5. Deck A with its loader; B to D keep their empty slots.
    decks[0] = std::make_unique<Deck> (0);
    loaders[0] = std::make_unique<DeckLoader> (*this, *decks[0]);
    mixStages[0] = std::make_unique<DeckMixStage> (kDefaultSampleRate);
    mixStages[0]->controls().volume = std::clamp (liveSettings.persistentMixerControls[kPersistedVolumeA].load(), 0.0, 1.0);

    // 6. MIDI device list and hardware ports.
    loadMidiDeviceList();

    // 7. Pitch range from its setting.
    setTempoRangeIndex (liveSettings.tempoRangeIndex.load());

    // 8. Known plug-ins; 9. timecode decoders and the time-stretcher's rate; 10. mapping.
    loadKnownPluginList();
    prepareTimecodeAndStretcher();
    loadDefaultMidiMapping();

    // 11. Meters follow the sample rate, falling in 300 ms.
    masterStage.prepare (kDefaultSampleRate);

    // 12. MIDI threads, then the script engine, then batch analysis.
    inMidiThread = std::make_unique<InMidiThread> (midiQueue, static_cast<MidiInputHandler&> (*this));
    outMidiThread = std::make_unique<OutMidiThread> ([] { /* controller feedback refresher */ });
    if (options.startMidiThreads)
    {
        inMidiThread->start();
        outMidiThread->start();
    }
    createScriptEngine();
    startBatchAnalysis();

    // 13. On the first run the editor detects controllers instead.
    if (! firstRun.load())
    {
        initialiseSelectedController();
        loadScriptSetup();
    }

    // 14. Reverb rate, Gatewarp owner and factory presets.
    prepareReverbAndGatewarp();
}

Engine::~Engine()
{
    shutDownInOrder();
}

void Engine::shutDownInOrder()
{
    // A load still running is stopped first: its analysis would describe half a track.
    for (auto& l : loaders)
        if (l != nullptr)
        {
            l->loaderThread().cancel();
            l->waitUntilIdle (5000);
        }

    writeDeckAnalysisFiles();
    unloadRecommendationLibrary();
    stopPreviewPlayer();
    stopRecording();

    {
        const juce::ScopedLock sl (engineLock);
        collectPersistentMixerControls();
        liveSettings.captureInto (record);
        record.setMasterVolume (masterStage.volume());
        SettingsFile::prepareForShutdown (record);
    }
    SettingsFile::save (folders, record); // a failure is silent: settings are lost, nothing else

    saveMidiMappingAndScriptSetup();

    if (inMidiThread != nullptr)  inMidiThread->stop();
    if (outMidiThread != nullptr) outMidiThread->stop();

    stopBatchAnalysis();

    // The loader threads end before anything they report to goes away.
    for (auto& l : loaders)
        l.reset();
}

void Engine::writeDeckAnalysisFiles()
{
    for (auto& l : loaders)
        if (l != nullptr)
            l->writeDeckAnalysisFile();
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
    const juce::ScopedLock sl (engineLock);
    liveSettings.captureInto (record);
    record.setMasterVolume (masterStage.volume());
    return SettingsFile::save (folders, record);
}

//==============================================================================
Deck* Engine::deck (int index) noexcept
{
    return index >= 0 && index < kNumDeckSlots ? decks[size_t (index)].get() : nullptr;
}

const Deck* Engine::deck (int index) const noexcept
{
    return index >= 0 && index < kNumDeckSlots ? decks[size_t (index)].get() : nullptr;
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
    const juce::ScopedLock sl (engineLock);
    masterStage.setVolume (volume);
}

void Engine::setTempoRangeIndex (int index)
{
    const auto factor = TempoRange::factorForIndex (index);
    const juce::ScopedLock sl (engineLock);
    liveSettings.tempoRangeIndex = std::uint8_t (std::clamp (index, 0, 255));
    pitchRangeFactor = factor;
    pitchRangeInverse = 1.0 / factor;
}

void Engine::requestAutomix (bool on)
{
    {
        const juce::ScopedLock sl (engineLock);
        liveSettings.automixActive = std::uint8_t (on ? 1 : 0);
    }

    std::lock_guard<std::mutex> g (listenerLock);
    for (auto* l : listeners)
        l->automixStateChanged (on);
}

void Engine::setAutomixLock()
{
    const juce::ScopedLock sl (engineLock);
    automixLockFlag = 1;
}

void Engine::setMasterDeck (int deckIndex)
{
    const juce::ScopedLock sl (engineLock);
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

void Engine::setUserPrompt (UserPrompt* p) noexcept
{
    prompt.store (p);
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
    // Learn capture, the mapping dispatcher and the selected controller's handler follow
    // here, in that order, as they join the engine.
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

    // 1-3. Sample rate, host position, smoothing coefficients.
    if (sampleRate > 0.0)
        currentSampleRate = sampleRate;
    const double sr = currentSampleRate.load();
    readHostPosition (hostPosition);
    coefficients = SmoothingCoefficients::forSampleRate (sr);
    masterStage.prepare (sr);

    // 4. Without deck A the host's buffer passes untouched.
    auto* deckA = decks[0].get();
    if (deckA == nullptr)
        return;

    // 5. Keep the host input pair for timecode and input-through; a block too long for
    //    the buffer keeps the previous input.
    if (n <= kInputBufferFrames - 1)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (ch < numChannels && channels[ch] != nullptr)
                std::memcpy (inputBuffer[size_t (ch)].data(), channels[ch], sizeof (float) * size_t (n));
            else
                std::fill_n (inputBuffer[size_t (ch)].data(), n, 0.0f);
        }

    // 6. The output starts from silence, never from the host input.
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] != nullptr)
            std::fill_n (channels[ch], n, 0.0f);

    if (numChannels < 2 || channels[0] == nullptr || channels[1] == nullptr)
        return;

    const bool rendered = renderDeck (*deckA, channels[0], channels[1], n);

    // 25-27. Master volume, limiter and meters. They also run over an empty deck's
    //        silence, so the meters fall back to zero after a track is gone.
    if (rendered)
        masterStage.process (channels[0], channels[1], n, coefficients, antiDenormal);
    else
        masterStage.processSilence (n, coefficients);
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

    // 7. A released jog wheel starts the deck once the platter has come to rest.
    if (deck.startAfterRelease.load() != 0 && deck.jogVelocity.load() == 0.0)
    {
        deck.startAfterRelease = 0;
        deck.startRequest = 1;
    }

    // 8. Phase alignment to the host beat (with the deck's tempo and sync).
    // 9. Next beat-grid point for the position (with the deck's beat grid).

    // 10. Balance gains, used per frame by the playback core.
    // 11. Timecode input tracking.

    // 12. An empty deck under no timecode control stays silent.
    const bool timecode = liveSettings.decks[size_t (deck.index())].timecodeActive.load() != 0;
    if (! deck.holdsFrames() && ! timecode)
    {
        deck.lastOutputLeft = 0.0f;
        deck.lastOutputRight = 0.0f;
        runTimers (deck);
        deck.startRequest = 0;
        return false;
    }

    // 13-16. Tempo ratio, the playback core through the time-stretcher, played-samples
    //        count and the end of the track.
    playDecodedFrames (deck, left, right, n, deck.frames());

    // 17-22. Input-through, EQ, effects tempo, effects, ZezezEvav and the level stage.
    if (auto* stage = mixStages[size_t (deck.index())].get())
        stage->process (deck, liveSettings.decks[size_t (deck.index())], left, right, n, inputBuffer[0].data(),
                        inputBuffer[1].data(), kInputBufferFrames, currentSampleRate.load(), pitchRangeFactor.load());
    if (deck.playing.load() > 0 && deck.scratchHold.load() == 0)
        deck.playedSamples = deck.playedSamples.load() + n;

    deck.lastOutputLeft = left[n - 1];
    deck.lastOutputRight = right[n - 1];

    // 23-24. Timers, then the start request has been seen by everything in this block.
    runTimers (deck);
    deck.startRequest = 0;
    return true;
}

void Engine::playDecodedFrames (Deck& deck, float* left, float* right, int n, int frames) noexcept
{
    // A plain player of the decoded frames: linear interpolation at the file's rate times
    // the pitch fader, without key lock. It proves that the deck plays while its track is
    // still decoding; the full playback core (declick, loops, cues, time-stretching)
    // takes its place with the deck's transport.
    if (deck.playing.load() <= 0 || frames <= 1)
        return;

    const double ratio = (deck.pitchSlider.load() - 0.5) * pitchRangeFactor.load() + 1.0;
    const double step = deck.fileSampleRate.load() / currentSampleRate.load() * ratio;
    const std::int16_t* store = deck.samples().frames();
    double position = deck.position.load();

    for (int i = 0; i < n; ++i)
    {
        const auto index = static_cast<int> (position);
        if (index >= 0 && index + 1 < frames)
        {
            const auto t = static_cast<float> (position - index);
            const std::int16_t* a = store + 2 * std::size_t (index);
            left[i]  = (a[0] + (a[2] - a[0]) * t) * (1.0f / 32768.0f);
            right[i] = (a[1] + (a[3] - a[1]) * t) * (1.0f / 32768.0f);
        }
        if (index + 1 < frames)
            position += step; // at the decoded edge the deck waits for the loader
    }

    deck.position = position;

    // 16. End of the track, once the whole track is there.
    if (deck.loaded.load() != 0 && position >= double (frames - 1))
        deck.playing = 0;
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

} // namespace pt
