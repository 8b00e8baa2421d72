#pragma once
// Merging a writer's values into an analysis file that is already there.
//
// Two writers share one analysis file per track: the batch analysis, which measures tempo,
// beats, downbeat and gain from the file on disk, and a deck, which writes what the DJ made
// of the track (cues, grid mode, a downbeat set by hand, transport values) along with its
// grid. Neither may erase what the other one, a newer version, or the user put there: each
// writer replaces only the values it owns and keeps every other element and attribute,
// in place and in order.
//
// Ownership:
// - Batch: both tempos, the beat count, the beat grid's entries, the gain, the detected key. The downbeat only
//   when the file has never been through a deck (no `cues` element); otherwise the deck's
//   anchor stays and, in marker mode, its index is moved to the new beat nearest to it.
//   Grid mode is written only when the file has none.
// - Deck: the six `bpm` values, the beat grid's entries, each cue's position (matched by id;
//   its name and other attributes stay), the three transport values, the gain; a detected
//   key only when the file has none.
//
// Pure functions on element trees; the file handling is in TrackAnalysisFile.cpp.

#include <juce_core/juce_core.h>

namespace pt
{

enum class AnalysisWriter
{
    Batch,
    Deck
};

/** Overlays what `writer` owns of `fresh` (a complete document built from that writer's
    values) onto `existing` (an `audioAnalysis` root read from disk). */
void mergeAnalysisDocument (juce::XmlElement& existing, const juce::XmlElement& fresh, AnalysisWriter writer);

} // namespace pt
