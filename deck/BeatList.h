#pragma once
// A track's analysed beats: one marker per beat, in frames of the track's own sample rate.
//
// A beat list is built whole on a control thread (track analysis, the analysis file
// reader) and then published to the deck as an immutable snapshot; the audio thread walks
// it while it plays, so nothing changes a list after it has been published. The grid
// fields that the user moves (downbeat index, anchor position, grid mode) live on the deck.

#include <cstdint>
#include <vector>

namespace pt
{

struct BeatMarker
{
    std::int32_t position = 0;   // frame of the beat
    double bpm = 120.0;          // local tempo at this beat
};

struct BeatList
{
    std::vector<BeatMarker> markers;

    int count() const noexcept { return static_cast<int> (markers.size()); }
};

} // namespace pt
