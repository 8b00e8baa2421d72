#pragma once
// What a deck's loader needs from the engine around the decoding itself: the steps that
// touch the engine lock, the analysis file, analysis and the library. The loader knows
// the deck and the decoder; the engine knows everything else.
//
// Called on the loader thread.

#include <string>

namespace pt
{

class Deck;

class TrackLoadDelegate
{
public:
    virtual ~TrackLoadDelegate() = default;

    /** Before the deck is reset: keep what the user settled for the outgoing track. */
    virtual void writeAnalysisOfOutgoingTrack (Deck&) = 0;
    /** Under the engine lock: the deck's state of an empty deck, tempo at the host's. */
    virtual void resetDeckForNewTrack (Deck&) = 0;
    /** Reads the track's analysis file into the deck; true when it held a beat grid. */
    virtual bool readAnalysisFile (Deck&) = 0;
    /** Tempo, beat and gain analysis of a track that had no analysis file. */
    virtual void analyseTrack (Deck&) {}
    /** The deck's tempo goes to the library's record of the song. */
    virtual void storeTempoInLibrary (Deck&) {}
    /** After analysing a new track, and between loads when an edit asks for it. */
    virtual void writeAnalysisFile (Deck&) = 0;
    /** A deck message: up to three lines separated by "|". */
    virtual void showDeckMessage (Deck&, const std::string& text) = 0;
    /** The "Slow Decoder/Analysis mode" setting: pause 1 ms between decoded chunks. */
    virtual bool slowDecoderMode() const { return false; }
};

} // namespace pt
