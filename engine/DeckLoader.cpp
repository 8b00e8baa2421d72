/*
 * Loads tracks into one deck and keeps its analysis file. `requestLoad` checks the file and the
 * deck lock and hands the path to the import thread, which then calls the delegate methods here on
 * the loader thread. Those methods stop any rescan and reset the deck under the engine lock. They
 * then either read the track's file from the beatmarks folder or, when none reads, measure tempo,
 * beats, key and gain in one pass over the decoded samples. Beat lists go in through the deck's
 * beat grid outside the lock. Plug-in listeners hear of loading and tempo only while this deck is
 * the one the engine holds for its index.
 */
#include "engine/DeckLoader.h"

#include "common/MusicalKey.h"

#include "analysis/ReplayGainAnalyser.h"
#include "analysis/TrackAnalysisFile.h"
#include "analysis/TrackFingerprint.h"
#include "common/ScopedFlushDenormals.h"
#include "deck/Deck.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt
{

// The import thread gets this object as its load delegate and the rescan thread gets it as its
// host, so both threads call back into the methods below.
DeckLoader::DeckLoader (Engine& e, Deck& d, tempo::TrackerFactory f)
    : engine (e), deck (d), trackers (f), importThread (d, *this), rescanThread (*this, f)
{
    // The loader also listens to its own import thread so it can pass loading start and finish on
    // to plug-in listeners; the destructor body detaches it before the members are destroyed.
    importThread.addListener (this);
}

DeckLoader::~DeckLoader()
{
    importThread.removeListener (this);
}

bool DeckLoader::isSupportedFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty())
        return false;

    // The pattern ends in ";", which yields an empty token, so empty strings are dropped. Example:
    // "Song.MP3" gives ".mp3", and "*.mp3" is in the list.
    auto patterns = juce::StringArray::fromTokens (kSupportedPattern, ";", {});
    patterns.removeEmptyStrings();
    return patterns.contains ("*" + extension);
}

DeckLoader::Outcome DeckLoader::requestLoad (const juce::File& file)
{
    if (! isSupportedFile (file))
        return Outcome::Ignored;

    const bool automix = engine.isAutomixActive();
    const bool playing = deck.playing.load() > 0;

    // The lock holds only outside automix, while the deck plays and before its position reaches
    // the last frame, so a deck that has played to its end can still be reloaded.
    if (engine.live().lockPlayingDeck.load() != 0 && ! automix && playing
        && deck.position.load() < double (deck.frames()))
    {
        engine.notifyNotice (deck.index(), kDeckLockedMessage);
        return Outcome::DeckLocked;
    }

    // Outside automix a playing deck is stopped before the load; under automix it keeps playing.
    if (! automix && playing)
    {
        const juce::ScopedLock sl (engine.lock());
        deck.playing = 0;
        // The master hand-over at a stop follows here with the deck's transport.
    }

    // The load runs on the import thread, so Started means it was handed over, not that it
    // finished.
    importThread.load (file.getFullPathName().toStdString());
    return Outcome::Started;
}

juce::File DeckLoader::beatmarksFolder() const
{
    return juce::File (juce::String (engine.dataFolder().beatmarks()));
}

//==============================================================================
void DeckLoader::writeAnalysisOfOutgoingTrack (Deck&)
{
    // The passed deck is ignored: the hook always writes this loader's own deck.
    writeDeckAnalysisFile();
}

void DeckLoader::resetDeckForNewTrack (Deck& d)
{
    // A rescan of the outgoing track must neither read the new one nor set its tempo.
    rescanThread.abortAndWait();

    // Read before the lock; the new track starts at the host's tempo until its analysis replaces
    // it.
    const auto hostTempo = engine.lastHostPosition().tempo;
    {
        const juce::ScopedLock sl (engine.lock());
        d.playing = 0;
        d.cuePreview = 0;
        d.loopMode = 0;
        d.leap = 0;
        d.loopInSet = 0;
        d.loopOutSet = 0;
        d.startPointOn = 0;
        d.selectedCue = 0;
        for (auto& cue : d.cues)
            cue = Deck::kEmptyCue;
        d.position = 0.0;
        d.playedPosition = 0.0;
        d.speed = 0.0;
        d.declickGain = 0.0;
        // Neutral defaults: 44.1 kHz, pitch slider centred at 0.5, key -1 for none, unity track
        // gain.
        d.fileSampleRate = 44100.0;
        d.tempo = hostTempo;
        d.analysedTempo = hostTempo;
        d.trackKey = -1;
        d.pitchSlider = 0.5;
        d.downbeatIndex = 0;
        d.downbeatPosition = 0;
        d.gridMode = 0;
        d.nextGridPoint = 0;
        d.gridPointCount = 0;
        d.trackGain = 1.0;
        d.startPhasePosition = 0.0;
        d.transportCueSelect = 0;
        d.transportStart = 0;
        d.clearFrames();
    }
    // Installed after the grid count was set to 0 under the lock, so the empty list and the count
    // agree.
    d.beatGrid.publish (std::make_unique<BeatList>());
    d.setTrackInfo ({}); // the overview is cleared by the loader's overview builder
}

bool DeckLoader::readAnalysisFile (Deck& d)
{
    const auto path = juce::String (d.trackInfo().path);
    // Returns false without touching the deck when no analysis file reads for the track's path.
    const auto result = pt::readAnalysisFile (analysisFileFor (beatmarksFolder(), path));
    if (! result)
        return false;

    const auto& a = result->analysis;
    // The beat list is copied before the lock is taken, so the allocation stays outside it.
    std::unique_ptr<BeatList> beats;
    if (a.beatList != nullptr)
        beats = std::make_unique<BeatList> (*a.beatList);

    {
        const juce::ScopedLock sl (engine.lock());
        // Each value is set only when the file carried it; anything missing keeps the value the
        // reset gave it.
        if (result->hasTempoTracker) d.tempo = a.tempoTracker;
        if (result->hasTempoAverage) d.analysedTempo = a.tempoAverage;
        if (result->hasGridMode)     d.gridMode = a.gridMode;
        if (beats != nullptr)
            d.gridPointCount = beats->count();
        d.downbeatIndex = a.downbeatId;
        d.downbeatPosition = a.downbeatPos;

        if (a.cues)
        {
            for (int i = 0; i < Deck::kNumCues; ++i)
                if (result->hasCue[size_t (i)])
                    d.cues[size_t (i)] = a.cues->positions[size_t (i)];
            if (result->hasPhaseStart)         d.startPhasePosition = a.cues->phaseStart;
            if (result->hasTransportCueSelect) d.transportCueSelect = a.cues->transportCueSelect;
            if (result->hasTransportStart)     d.transportStart = a.cues->transportStart;
        }
        if (a.autogain)
            d.trackGain = *a.autogain;
        // A file without a key leaves the deck at -1, the reset's "no key".
        d.trackKey = a.detectedKey.value_or (-1);
    }

    // The old list is released by the publisher once the audio thread has left it.
    if (beats != nullptr)
        d.beatGrid.publish (std::move (beats));

    return installedBeatList (*result);
}

void DeckLoader::writeAnalysisFile (Deck&)
{
    writeDeckAnalysisFile();
}

void DeckLoader::writeDeckAnalysisFile()
{
    const auto info = deck.trackInfo();
    const auto beats = deck.beatGrid.current();
    const int beatCount = beats != nullptr ? beats->count() : 0;

    // Nothing is written for an empty deck, a track without a path, or a grid that `gridMarkCount`
    // says has no marks.
    if (! deck.holdsFrames() || info.path.empty()
        || gridMarkCount (deck.gridMode.load(), beatCount, double (deck.frames()),
                          deck.fileSampleRate.load(), deck.tempo.load()) < 1)
        return;

    TrackAnalysis a;
    a.tempoTracker = deck.tempo.load();
    a.tempoAverage = deck.analysedTempo.load();
    a.numBeats = beatCount;
    a.downbeatId = deck.downbeatIndex.load();
    a.downbeatPos = deck.downbeatPosition.load();
    a.gridMode = deck.gridMode.load();
    a.beatList = beats;
    TrackAnalysisCues cues;
    for (int i = 0; i < Deck::kNumCues; ++i)
        cues.positions[size_t (i)] = deck.cues[size_t (i)].load();
    cues.phaseStart = deck.startPhasePosition.load();
    cues.transportCueSelect = deck.transportCueSelect.load();
    cues.transportStart = deck.transportStart.load();
    a.cues = cues;
    a.autogain = deck.trackGain.load();
    // Only a valid key is stored, so the -1 "no key" leaves `detectedKey` empty.
    if (const int key = deck.trackKey.load(); musicalkey::isValid (key))
        a.detectedKey = key;

    writeDeckForm (beatmarksFolder(), juce::String (info.path), a);
}

void DeckLoader::rescanTempo()
{
    // The deck's current tempo is passed along to steer the new measurement.
    rescanThread.analyse (&deck, deck.tempo.load());
}

juce::CriticalSection& DeckLoader::engineLock()
{
    return engine.lock();
}

void DeckLoader::tempoFound (const juce::String& trackPath, float bpm)
{
    const int index = deck.index();
    // The deck-level notice goes out only while this deck is in front; the per-track notice always
    // does.
    const bool front = isDeckInFront();
    engine.notifyPluginListeners ([&] (PTPluginListener& l)
    {
        if (front)
            l.deckTempoFound (index, double (bpm));
        l.trackTempoFound (trackPath, bpm);
    });
}

bool DeckLoader::isDeckInFront()
{
    // Automix loads the next song into a second voice of the deck: until that voice
    // becomes the deck, its loading is no news about the deck.
    return engine.deck (deck.index()) == &deck;
}

// A new track without an analysis file: tempo, beat grid, downbeat and gain, measured
// over the whole decoded track in memory.
void DeckLoader::analyseTrack (Deck& d)
{
    const std::int32_t frames = d.frames();
    const double rate = d.fileSampleRate.load();
    // An empty deck is left exactly as the reset made it.
    if (frames <= 0)
        return;

    vendor::ITempoTracker* tracker = nullptr;
    // The tracker gets the rounded rate, two channels and a version chosen from length and rate.
    // When it cannot be made, the deck keeps its reset values.
    if (trackers.create (&tracker, int (std::lround (rate)), 2, tempo::trackerVersionFor (frames, rate))
            != vendor::kTempoTrackerOk
        || tracker == nullptr)
        return;

    ReplayGainAnalyser gain;
    const int gainRate = int (std::lround (rate));
    // The gain analyser falls back to 44.1 kHz when it does not support the track's rounded rate.
    gain.prepare (ReplayGainAnalyser::supportsRate (gainRate) ? gainRate : 44100);
    BandBalanceMeter bands;
    bands.prepare (rate > 0.0 ? rate : 44100.0);

    {
        const ScopedFlushDenormals noDenormals;
        std::vector<float> left (kAnalysisBlockFrames), right (kAnalysisBlockFrames),
            gainLeft (kAnalysisBlockFrames), gainRight (kAnalysisBlockFrames);
        const float* channels[2] = { left.data(), right.data() };
        const std::int16_t* samples = d.samples().frames();
        const bool slow = slowDecoderMode();
        // Example: 40000 frames run as blocks of 16384, 16384 and 7232.
        for (std::int32_t start = 0; start < frames; start += kAnalysisBlockFrames)
        {
            const int n = int (std::min<std::int32_t> (kAnalysisBlockFrames, frames - start));
            // Samples are interleaved 16-bit stereo, two values per frame.
            const std::int16_t* s = samples + 2 * std::size_t (start);
            for (int i = 0; i < n; ++i)
            {
                // The tracker and band meter get values scaled to [-1, 1): -32768 gives -1.0. The
                // gain analyser gets the raw 16-bit values as floats.
                left[size_t (i)] = float (s[2 * i]) * (1.0f / 32768.0f);
                right[size_t (i)] = float (s[2 * i + 1]) * (1.0f / 32768.0f);
                gainLeft[size_t (i)] = float (s[2 * i]);
                gainRight[size_t (i)] = float (s[2 * i + 1]);
            }
            tracker->ProcessData (channels, n);
            gain.process (gainLeft.data(), gainRight.data(), n);
            bands.process (left.data(), right.data(), n);
            // Cancellation is checked after every block: the tracker is destroyed and the deck is
            // left unchanged.
            if (d.loadCancel.load() != 0)
            {
                trackers.destroy (&tracker);
                return;
            }
            // Slow mode sleeps 1 ms after each block.
            if (slow)
                juce::Thread::sleep (1);
        }
    }

    tracker->FlushBuffer (1);
    // A tempo under the user's minimum is taken to be half the real one and doubled, once:
    // the tracker is asked for the level twice as fast (so that the beats match), and the
    // number is doubled should it have stayed at the slow level.
    const double minimum = tempo::minimumTempoFor (engine.live().bpmThresholdIndex.load());
    const double estimate = tracker->GetTempoEstimate();
    // Example with a minimum of 90: an estimate of 70 sends a hint of 140. A result still under
    // 105 is doubled, so 70 becomes 140, while a result of 139 is kept.
    const bool doubled = estimate > 0.0 && estimate < minimum;
    if (doubled)
        tracker->SetTempoHint (float (2.0 * estimate));
    tracker->ComputeResults (0.0f, 0, 0, 0);

    double bpm = tracker->GetBpm (0);
    if (doubled && bpm < 1.5 * estimate)
        bpm *= 2.0;
    bpm = tempo::finalTempo (bpm);

    auto beats = std::make_unique<BeatList>();
    // A negative count is taken as none. The list stops at the first beat the tracker fails to
    // return, and the downbeat frame stays 0 if its index is never reached.
    const int count = std::max (0, tracker->GetNumBeats (0));
    const int downbeat = tracker->GetDownbeatIndex (0, 0);
    std::int32_t downbeatFrame = 0;
    beats->markers.reserve (size_t (count));
    for (int i = 0; i < count; ++i)
    {
        vendor::BeatInfo info;
        if (tracker->GetBeat (&info, i, 0) != 0)
            break;
        beats->markers.push_back ({ info.position, double (info.bpm) });
        if (i == downbeat)
            downbeatFrame = info.position;
    }
    // The track's fingerprint for the recommendation library: it learns every track a
    // deck analyses.
    const double gainDb = gain.titleGainDb();   // once: reading it empties the analyser
    audiogen::TrackFingerprint fingerprint;
    // Filled while the tracker still exists, since it reads from it; the key is taken for the same
    // reason before `destroy`.
    fillFingerprint (fingerprint, *tracker, bpm, gainDb, bands);
    vendor::KeyInfo key;
    tracker->GetKey (&key, 0);   // measured in the same pass
    trackers.destroy (&tracker);
    const float autogain = tempo::autogainFor (gainDb);
    // Without a recommender the fingerprint is simply dropped.
    if (auto* r = engine.recommender())
        r->extract (juce::String::fromUTF8 (d.trackInfo().path.c_str()), fingerprint);

    // Published before the count grows, so that a reader never indexes past the list;
    // the old list is released by the publisher once the audio thread has left it.
    const int published = beats->count();
    d.beatGrid.publish (std::move (beats));
    {
        // Tempo, key, downbeat and gain change together under the lock. `gridMode` 0 marks the
        // grid as the tracker's own.
        const juce::ScopedLock sl (engine.lock());
        d.tempo = bpm;
        d.analysedTempo = bpm;
        d.trackKey = key.key;
        d.gridMode = 0;
        d.gridPointCount = published;
        d.downbeatIndex = downbeat;
        d.downbeatPosition = downbeatFrame;
        d.trackGain = double (autogain);
    }

    const int index = d.index();
    // Same front-deck rule as for tempoFound.
    if (isDeckInFront())
        engine.notifyPluginListeners ([&] (PTPluginListener& l) { l.deckTempoFound (index, bpm); });
}

void DeckLoader::showDeckMessage (Deck& d, const std::string& text)
{
    engine.notifyNotice (d.index(), juce::String (text));
}

bool DeckLoader::slowDecoderMode() const
{
    return engine.live().slowDecoder.load() != 0;
}

//==============================================================================
void DeckLoader::deckLoadingStarted (Deck& d)
{
    // Both loading notices use the front-deck rule, so a second voice's load stays silent until it
    // becomes the deck.
    if (isDeckInFront())
        engine.notifyPluginListeners ([&d] (PTPluginListener& l) { l.deckLoadingStarted (d.index()); });
}

void DeckLoader::deckLoadingFinished (Deck& d)
{
    if (isDeckInFront())
        engine.notifyPluginListeners ([&d] (PTPluginListener& l) { l.deckLoadingFinished (d.index()); });
}

} // namespace pt
