#include "deck/BeatGrid.h"

#include "deck/Deck.h"

#include <algorithm>
#include <cmath>

namespace pt
{

BeatGrid::BeatGrid (const BeatList* markers, const Deck& deck) noexcept
{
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
    trackLength = length;
    downbeat = downbeatIndex;

    if (constant)
    {
        if (! (tempo > 0.0) || ! (fileRate > 0.0) || ! (length > 0.0))
            return;
        half = 30.0 * fileRate / tempo;
        const double anchor = double (downbeatPosition) / half;
        offset = anchor - std::floor (anchor);
        numPoints = int (length / half);
        downbeat = constantDownbeatIndex (downbeatPosition, tempo, fileRate);
    }
    else
    {
        numPoints = markers != nullptr ? markers->count() : 0;
    }
}

int BeatGrid::constantDownbeatIndex (int downbeatPosition, double tempo, double fileRate) noexcept
{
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
    if (best && std::abs (*best - position) < kSearchLimitFrames)
        return best;
    return std::nullopt;
}

} // namespace pt
