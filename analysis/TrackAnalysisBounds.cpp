#include "analysis/TrackAnalysisBounds.h"

#include "analysis/TempoRules.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    double framePosition (double frames) noexcept
    {
        return std::isfinite (frames) ? std::clamp (frames, 0.0, AnalysisBounds::kMaxFrame) : 0.0;
    }
}

double AnalysisBounds::tempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 ? std::clamp (bpm, kMinTempo, kMaxTempo) : kDefaultTempo;
}

double AnalysisBounds::autogain (double gain) noexcept
{
    // The span analysis itself gives: a measured loudness bounded to +-24 dB, 6 dB under.
    static const double lowest = double (tempo::autogainFor (-24.0));
    static const double highest = double (tempo::autogainFor (24.0));
    return std::isfinite (gain) && gain > 0.0 ? std::clamp (gain, lowest, highest) : 1.0;
}

void AnalysisBounds::apply (BeatMarker& marker) noexcept
{
    marker.position = std::max (marker.position, 0);
    marker.bpm = tempo (marker.bpm);
}

void AnalysisBounds::apply (TrackAnalysis& a) noexcept
{
    a.tempoTracker = tempo (a.tempoTracker);
    a.tempoAverage = tempo (a.tempoAverage);
    a.numBeats = std::clamp (a.numBeats, 0, kMaxAnalysisBeats);
    a.gridMode = a.gridMode != 0 ? 1 : 0;
    a.downbeatPos = std::max (a.downbeatPos, 0);

    // In list mode the downbeat is an entry of the list; in constant mode an index of the
    // half-beat grid, at most one point per 240 frames of the largest track.
    const std::int32_t lastIndex = a.gridMode == 0 ? std::max (a.numBeats - 1, 0) : 2 * kMaxAnalysisBeats;
    a.downbeatId = std::clamp (a.downbeatId, 0, lastIndex);

    if (a.cues)
    {
        for (auto& position : a.cues->positions)
            position = position < 0.0 || ! std::isfinite (position) ? Deck::kEmptyCue
                                                                       : std::min (position, kMaxFrame);
        a.cues->phaseStart = framePosition (a.cues->phaseStart);
    }

    if (a.autogain)
        a.autogain = autogain (*a.autogain);
}

} // namespace pt
