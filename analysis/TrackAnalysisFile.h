#pragma once
// The per-track analysis file: what analysis and the user settled for one track (tempo,
// beat list, downbeat, grid mode, cues, transport values, automatic gain), kept as XML in
// the data folder's beatmarks folder and found again from the track's file name and size.
//
// These functions only translate between a TrackAnalysis value and the file; they know
// nothing of decks or the engine. The track loader and the batch analysis call them on
// their own threads (never the audio thread: they allocate and do file IO). Installing a
// result into a deck, and taking the engine lock for the beat list, is the caller's job.

#include "deck/BeatList.h"
#include "deck/Deck.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace pt
{

/** The `cues` section: the deck's cue points and transport values. */
struct TrackAnalysisCues
{
    TrackAnalysisCues() { positions.fill (Deck::kEmptyCue); }

    std::array<double, Deck::kNumCues> positions;   // frames; Deck::kEmptyCue when unset
    double phaseStart = 0.0;                         // frames
    std::int8_t transportCueSelect = 0;
    std::int8_t transportStart = 0;
};

/** Everything one analysis file carries. Defaults are the values a reader assumes for
    whatever the file leaves out. */
struct TrackAnalysis
{
    double tempoTracker = 120.0;    // the tempo the deck uses
    double tempoAverage = 120.0;    // the track's analysed tempo
    std::int32_t numBeats = 0;      // beats in the grid (see the writers for how it is cut)
    std::int32_t downbeatId = 0;
    std::int32_t downbeatPos = 0;   // grid anchor, frames
    std::uint8_t gridMode = 0;      // 0: the beat list is the grid; else a constant grid

    std::shared_ptr<const BeatList> beatList;   // null: the file has no beatgrid
    std::optional<TrackAnalysisCues> cues;      // absent in files from batch analysis
    std::optional<double> autogain;             // linear gain; absent: leave the deck's
    std::optional<int> detectedKey;             // 0..23 (common/MusicalKey.h); absent in
                                                // files from before key detection
};

/** What a read found. `analysis` holds every value, with the defaults above for anything
    missing; the flags say which values the file actually gave, so that the caller changes
    only those (a later `bpm` child overrides an earlier one; the last one given wins). */
struct TrackAnalysisReadResult
{
    TrackAnalysis analysis;

    bool hasTempoTracker = false;
    bool hasTempoAverage = false;
    bool hasNumBeats = false;
    bool hasDownbeatId = false;
    bool hasDownbeatPos = false;
    bool hasGridMode = false;

    // Only meaningful when analysis.cues is present.
    std::array<bool, Deck::kNumCues> hasCue {};
    bool hasPhaseStart = false;
    bool hasTransportCueSelect = false;
    bool hasTransportStart = false;
};

/** A beat count above this in a file is cut to it: the sample store's 63,504,000 frames
    with beats 480 frames apart (four times denser than 250 BPM at 8 kHz). It keeps a
    damaged or hostile file from asking for gigabytes. */
constexpr std::int32_t kMaxAnalysisBeats = 63'504'000 / 480;

/** The analysis file of a track: `<name>_<size>.xml` in `beatmarksFolder`, where `<name>` is
    the track's file name without its extension (a name whose only dot is its first
    character keeps it). No file (juce::File()) when the path is empty or does not name an
    existing regular file. */
juce::File analysisFileFor (const juce::File& beatmarksFolder, const juce::String& trackPath);

/** Writes `analysis` to `file`: bpm, beatgrid (empty when there is no beat list), cues (only
    when present), agg (1.0 when absent) and key (only when a key was detected: the
    `detected` value in standard notation, so that a person reading the file sees the key). `num_beats` is `numBeats` cut to the size of the
    beat list (0 without one), so the file never promises beats it does not hold. The text
    goes to a temporary file beside the target, is flushed to disk and renamed over the
    target, so a crash leaves either the old file or the new one. False on any failure.
    It replaces the whole file; the batch and deck writers below merge instead. */
bool writeAnalysisFile (const juce::File& file, const TrackAnalysis& analysis);

/** The short form written after batch analysis: no cues, both tempos `tempo`, grid mode 0,
    the gain as the float's shortest decimal text (0.126f is stored as 0.126), the detected
    key when `detectedKey` is one (-1: the file's key, if any, stays). Does nothing
    (false) without a beat list or without an analysis file for the path.
    When the track already has a file, only what batch analysis measures is replaced and
    everything else is kept (see AnalysisFileMerge.h); a file that cannot be read as an
    analysis document is renamed to "<file>.unreadable" first, never written over. */
bool writeBatchForm (const juce::File& beatmarksFolder, const juce::String& trackPath,
                     std::int32_t numBeats, std::int32_t downbeatId, std::int32_t downbeatPos,
                     const BeatList* beats, float autogain, double tempo, int detectedKey = -1);

/** The full form written by a deck: everything in `analysis`, cues always (the defaults
    when absent). Does nothing (false) without an analysis file for the path. Whether the
    deck has anything worth writing is the caller's test: see gridMarkCount(). An existing
    file keeps what the deck does not own (cue names, unknown elements and attributes), and
    an unreadable one is kept aside as for the batch form. */
bool writeDeckForm (const juce::File& beatmarksFolder, const juce::String& trackPath,
                    const TrackAnalysis& analysis);

/** The number of grid marks a deck has: in mode 0 the beat count; otherwise the track
    length divided by the frames per half beat (sampleRate * 30 / tempo), rounded to the
    nearest integer; 0 when the tempo or the frames per half beat are 0. A deck writes its
    analysis file only when this is at least 1. */
int gridMarkCount (int gridMode, int numBeats, double lengthFrames, double sampleRate, double tempo);

/** Reads an analysis file. std::nullopt when the file is missing, does not parse, has a
    root other than `audioAnalysis`, or has no `bpm` element. A number that does not parse
    or is not finite reads as the default (its attribute still counts as given); every
    value is then brought into the deck's own ranges (TrackAnalysisBounds.h). Elements
    are matched by their exact names; text between elements is ignored. */
std::optional<TrackAnalysisReadResult> readAnalysisFile (const juce::File& file);

/** True when the file held a `beatgrid` element, so a beat list (possibly empty) is there
    to install. */
inline bool installedBeatList (const TrackAnalysisReadResult& result) noexcept
{
    return result.analysis.beatList != nullptr;
}

} // namespace pt
