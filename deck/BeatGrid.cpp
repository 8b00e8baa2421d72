/*
 * Builds a grid view in setUp, either from a marker list or from a constant tempo, then answers
 * position queries through point. firstPointAfter binary-searches the points and nearestPoint
 * picks the closer neighbour. nearestBeat, beatAt and beatPhase refine that point to whole beats.
 * All of them go through nearestPoint, so they return nothing on an empty grid.
 */
#include "deck/BeatGrid.h"

#include "deck/Deck.h"

#include <algorithm>
#include <cmath>

namespace pt
{

BeatGrid::BeatGrid (const BeatList* markers, const Deck& deck) noexcept
{
    // gridMode 1 selects constant mode; the stored frame count serves as the grid's end.
    setUp (markers, deck.gridMode.load() == 1, deck.tempo.load(), deck.fileSampleRate.load(),
           double (deck.frames()), deck.downbeatIndex.load(), deck.downbeatPosition.load());
}

BeatGrid::BeatGrid (const BeatList* markers, bool constantMode, double tempo, double fileRate,
                    double length, int downbeatIndex, int downbeatPosition) noexcept
{
    setUp (markers, constantMode, tempo, fileRate, length, downbeatIndex, downbeatPosition);
}

void BeatGrid::setUp (const BeatList* markers, bool constantMode, double tempo, double fileRate,
                      double length, int downbeatIndex, int downbeatPosition) noexcept
{
    list = markers;
    constant = constantMode;
    // Frames per beat: at 120 BPM and 44,100 Hz, 60 × 44,100 / 120 = 22,050.
    beatFrames = tempo > 0.0 && fileRate > 0.0 ? 60.0 * fileRate / tempo : 0.0;
    trackLength = length;
    downbeat = downbeatIndex;

    if (constant)
    {
        // A non-positive or NaN input leaves numPoints at 0, an empty grid.
        if (! (tempo > 0.0) || ! (fileRate > 0.0) || ! (length > 0.0))
            return;
        // Half a beat in frames: 11,025 at 120 BPM and 44,100 Hz.
        half = 30.0 * fileRate / tempo;
        const double anchor = double (downbeatPosition) / half;
        // offset is the downbeat's fractional place in half beats, so the points land on it
        // exactly. A downbeat at 30,000 gives 30,000 / 11,025 ≈ 2.72, so offset ≈ 0.72, and point
        // 2 falls at 2.72 × 11,025 = 30,000.
        offset = anchor - std::floor (anchor);
        numPoints = int (length / half);
        // In constant mode the passed downbeat index is replaced by one derived from the position.
        downbeat = constantDownbeatIndex (downbeatPosition, tempo, fileRate);
    }
    else
    {
        numPoints = markers != nullptr ? markers->count() : 0;
    }
}

int BeatGrid::constantDownbeatIndex (int downbeatPosition, double tempo, double fileRate) noexcept
{
    // Counts whole half beats from frame 0 to the downbeat, truncated: 30,000 frames at 120 BPM
    // and 44,100 Hz gives 30,000 × 120 / 1,323,000 ≈ 2.72, so 2.
    return fileRate > 0.0 ? int (double (downbeatPosition) * tempo / (30.0 * fileRate)) : 0;
}

double BeatGrid::point (int index) const noexcept
{
    if (constant)
        return std::min ((double (index) + offset) * half, trackLength);
    return double (list->markers[size_t (index)].position);
}

int BeatGrid::firstPointAfter (double position) const noexcept
{
    // The binary search relies on points rising with the index; it finds the first point strictly
    // greater than the position.
    int lo = 0, hi = numPoints;
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (point (mid) <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::optional<int> BeatGrid::nearestPoint (double position) const noexcept
{
    if (empty())
        return std::nullopt;
    const int after = firstPointAfter (position);
    if (after >= numPoints)
        return numPoints - 1;
    if (after == 0)
        return 0;
    // On an exact tie the earlier point wins.
    return position - point (after - 1) <= point (after) - position ? after - 1 : after;
}

std::optional<double> BeatGrid::nearestBeat (double position) const noexcept
{
    const auto nearest = nearestPoint (position);
    if (! nearest)
        return std::nullopt;

    // The nearest point may be a half beat: the whole beats either side of it compete.
    std::optional<double> best;
    for (int index = *nearest - 1; index <= *nearest + 1; ++index)
    {
        if (index < 0 || index >= numPoints || ! isWholeBeat (index))
            continue;
        const double p = point (index);
        if (! best || std::abs (p - position) < std::abs (*best - position))
            best = p;
    }
    // A whole beat 100,000 frames or more away counts as no beat.
    if (best && std::abs (*best - position) < kSearchLimitFrames)
        return best;
    return std::nullopt;
}

std::optional<BeatGrid::BeatPlace> BeatGrid::beatAt (double position) const noexcept
{
    const auto nearest = nearestPoint (position);
    if (! nearest)
        return std::nullopt;

    // Constant grids have a point every half beat. Marker lists come both ways: the
    // analysis marks every beat, a hand-made list may mark half beats too; the spacing
    // against the deck's tempo tells which.
    bool halfBeats = constant;
    if (! constant && beatFrames > 0.0 && numPoints > 1)
    {
        // At the last point the spacing is measured backwards, to the point before.
        const int next = *nearest + 1 < numPoints ? *nearest + 1 : *nearest - 1;
        // Spacing under three quarters of a beat means half beats: at 22,050 frames per beat, a
        // spacing of 11,025 counts as half beats and 22,050 as whole.
        halfBeats = std::abs (point (next) - point (*nearest)) < 0.75 * beatFrames;
    }
    const int step = halfBeats ? 2 : 1;
    int beat = *nearest;
    if (halfBeats && ! isWholeBeat (beat))
    {
        // A half-beat point: the whole beats either side of it compete.
        const int before = beat - 1, after = beat + 1;
        const bool hasBefore = before >= 0, hasAfter = after < numPoints;
        if (! hasBefore && ! hasAfter)
            return std::nullopt;
        // The closer whole beat wins, the earlier one on a tie; at either end of the grid the only
        // neighbour is taken.
        beat = ! hasAfter || (hasBefore && position - point (before) <= point (after) - position) ? before : after;
    }

    // The local beat: towards the side the position lies on, or the other if the grid
    // ends there.
    const double at = point (beat);
    // other is one whole beat away, on the position's side if the grid continues there.
    const int other = position >= at ? (beat + step < numPoints ? beat + step : beat - step)
                                     : (beat - step >= 0 ? beat - step : beat + step);
    if (other < 0 || other >= numPoints)
        return std::nullopt;
    const double length = std::abs (point (other) - at);
    // A position farther than one beat length from its beat gets nothing.
    if (! (length > 0.0) || std::abs (position - at) > length)
        return std::nullopt;
    return BeatPlace { at, length };
}

std::optional<double> BeatGrid::beatPhase (double position) const noexcept
{
    const auto place = beatAt (position);
    if (! place)
        return std::nullopt;
    // Example: beat at 44,100, length 22,050, position 49,612.5 gives 5,512.5 / 22,050 = 0.25.
    return (position - place->beat) / place->length;
}

} // namespace pt
