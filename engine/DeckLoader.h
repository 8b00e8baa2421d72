#pragma once
// Loading tracks into one deck: the load request rules (missing or unsupported files, the
// lock on a playing deck, stopping a playing deck) and the engine's side of the loader
// thread (resetting the deck under the engine lock, the analysis file, deck messages).
// The decoding itself is the deck's FileImportThread.
//
// Threads: `requestLoad` on control threads (message thread, commands, CLI); the delegate
// methods on the loader thread.

#include "analysis/AnalysisThread.h"
#include "analysis/TempoRules.h"
#include "deck/DeckListener.h"
#include "deck/FileImportThread.h"
#include "deck/TrackLoadDelegate.h"

#include <juce_core/juce_core.h>

namespace pt
{

class Deck;
class Engine;

class DeckLoader final : private TrackLoadDelegate,
                         private DeckListener,
                         private AnalysisThread::Host
{
public:
    /** The file kinds a deck loads, as a chooser pattern. */
    static constexpr const char* kSupportedPattern = "*.mp3;*.m4a;*.wav;*.aif;*.aiff;*.wma;*.flac;*.ogg;";
    static constexpr const char* kDeckLockedMessage = "*** Deck Locked ***|Stop the deck to|load new track";

    enum class Outcome { Started, Ignored, DeckLocked };

    /** Frames per block when the loader analyses a new track. */
    static constexpr int kAnalysisBlockFrames = 16384;

    DeckLoader (Engine& engine, Deck& deck, tempo::TrackerFactory trackerFactory = {});
    ~DeckLoader() override;

    Outcome requestLoad (const juce::File& file);

    static bool isSupportedFile (const juce::File& file);

    FileImportThread& loaderThread() noexcept { return importThread; }
    bool waitUntilIdle (int timeoutMs) const { return importThread.waitUntilIdle (timeoutMs); }

    /** Writes the full analysis file of the loaded track (after grid edits, at shutdown). */
    void writeDeckAnalysisFile();

    /** Reads the loaded track's analysis file into the deck again, exactly as a load
        does (for a file changed on disk; the file fuzzer drives the reader this way).
        Control threads only. True when the file gave a beat list. */
    bool rereadAnalysisFile() { return readAnalysisFile (deck); }

    /** The deck's rescan: re-measures the loaded track's tempo on the deck's analysis
        thread, steered by the deck's current tempo. */
    void rescanTempo();
    AnalysisThread& analysisThread() noexcept { return rescanThread; }

private:
    // TrackLoadDelegate
    void writeAnalysisOfOutgoingTrack (Deck&) override;
    void resetDeckForNewTrack (Deck&) override;
    bool readAnalysisFile (Deck&) override;
    void analyseTrack (Deck&) override;
    void writeAnalysisFile (Deck&) override;
    void showDeckMessage (Deck&, const std::string& text) override;
    bool slowDecoderMode() const override;

    // DeckListener
    void deckLoadingStarted (Deck&) override;
    void deckLoadingFinished (Deck&) override;

    // AnalysisThread::Host
    juce::CriticalSection& engineLock() override;
    bool slowAnalysis() const override { return slowDecoderMode(); }
    void tempoFound (const juce::String& trackPath, float bpm) override;

    juce::File beatmarksFolder() const;
    bool isDeckInFront();

    Engine& engine;
    Deck& deck;
    tempo::TrackerFactory trackers;
    FileImportThread importThread;
    AnalysisThread rescanThread;
};

} // namespace pt
