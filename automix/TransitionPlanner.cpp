#include "automix/TransitionPlanner.h"

#include <algorithm>
#include <cmath>

namespace pt::automix
{

namespace
{
    /** The frame of outgoing beat `index`, extended past the grid's end by whole beats. */
    double beatFrame (const TrackTiming& t, int index) noexcept
    {
        const int last = int (t.beats.size()) - 1;
        if (index <= last)
            return t.beats[size_t (std::max (0, index))];
        return t.beats[size_t (last)] + (index - last) * t.beatFrames();
    }
} // namespace

bool TransitionPlanner::tempoWithinRange (const TrackTiming& outgoing, const TrackTiming& incoming,
                                          const TransitionSettings& s) noexcept
{
    if (! (outgoing.tempo > 0.0) || ! (incoming.tempo > 0.0))
        return false;
    const double reach = s.tempoRange / 2.0 + 1e-9;
    const double heardBpm = outgoing.tempo * s.outgoingRatio;
    // The incoming song starts at the outgoing song's tempo; the outgoing one ends at the
    // incoming song's own tempo. Both speeds must lie within their sliders' travel.
    return std::abs (heardBpm / incoming.tempo - 1.0) <= reach
        && std::abs (incoming.tempo / outgoing.tempo - 1.0) <= reach;
}

int TransitionPlanner::firstDownbeat (const TrackTiming& t) noexcept
{
    if (! t.hasGrid())
        return -1;
    // A beat a little ahead of the first audible frame still counts: the onset of a
    // kick is measured a few milliseconds after its grid mark.
    const double tolerance = t.beatFrames() / 8.0;
    for (int i = 0; i < int (t.beats.size()); ++i)
        if (t.isBarStart (i) && t.beats[size_t (i)] >= t.musicStart - tolerance)
            return i;
    return -1;
}

TransitionPlan TransitionPlanner::plan (const TrackTiming& outgoing, const TrackTiming& incoming,
                                        const TransitionSettings& settings)
{
    TransitionPlan p;
    if (settings.djStyle && beatMatched (outgoing, incoming, settings, p))
        return p;
    return plainCrossfade (outgoing, incoming, settings);
}

TransitionPlan TransitionPlanner::plainCrossfade (const TrackTiming& outgoing, const TrackTiming& incoming,
                                                  const TransitionSettings& s)
{
    TransitionPlan p;
    const double span = std::max (0.0, s.crossfadeSeconds) * outgoing.fileRate * std::max (0.01, s.outgoingRatio);
    const double end = std::max (outgoing.musicEnd, s.notBefore);
    p.outEnd = end;
    p.outStart = std::clamp (end - span, s.notBefore, end);
    p.inStart = std::max (0.0, incoming.musicStart);
    p.bassSwap = s.bassSwap && ! p.isCut();
    return p;
}

bool TransitionPlanner::beatMatched (const TrackTiming& out, const TrackTiming& in,
                                     const TransitionSettings& s, TransitionPlan& p)
{
    if (! out.hasGrid() || ! tempoWithinRange (out, in, s))
        return false;
    const int first = firstDownbeat (in);
    if (first < 0)
        return false;

    const double beat = out.beatFrames();
    const int count = int (out.beats.size());
    p.inStart = in.beats[size_t (first)];
    p.beatMatched = true;
    p.startBpm = out.tempo * s.outgoingRatio;
    p.endBpm = in.tempo;

    if (s.crossfadeSeconds <= 0.0)
    {
        // A cut on the bar line nearest the end of the music; a song that ends off the
        // bar gets a plain cut at its end instead (a gap would be worse than a late bar).
        int best = -1;
        for (int i = 0; i <= count; ++i)
        {
            const double f = beatFrame (out, i);
            if (out.isBarStart (i) && f >= s.notBefore && std::abs (f - out.musicEnd) <= beat / 2.0
                && (best < 0 || std::abs (f - out.musicEnd) < std::abs (beatFrame (out, best) - out.musicEnd)))
                best = i;
        }
        if (best < 0)
            return false;
        p.outStart = p.outEnd = beatFrame (out, best);
        p.startBpm = p.endBpm;   // nothing to glide over
        p.bars = 0;
        return true;
    }

    // Whole bars, as near the crossfade time as the outgoing tempo makes them.
    const int wantedBars = std::max (1, int (std::lround (s.crossfadeSeconds * p.startBpm / 60.0 / 4.0)));
    const double latestEnd = out.musicEnd + beat / 4.0;
    for (int bars = wantedBars; bars >= 1; --bars)
    {
        int start = -1;
        for (int i = 0; i < count; ++i)
            if (out.isBarStart (i) && out.beats[size_t (i)] >= s.notBefore
                && beatFrame (out, i + 4 * bars) <= latestEnd)
                start = i;
        if (start < 0)
            continue;

        // A phrase start a little earlier is the better place: 16 bars before 8.
        for (const int phrase : { 16, 8 })
        {
            int found = -1;
            for (int i = start; i >= std::max (0, start - kPhraseReachBeats); --i)
                if (out.isPhraseStart (i, phrase) && out.beats[size_t (i)] >= s.notBefore)
                {
                    found = i;
                    break;
                }
            if (found >= 0)
            {
                start = found;
                break;
            }
        }

        p.outStart = out.beats[size_t (start)];
        p.outEnd = beatFrame (out, start + 4 * bars);
        p.bars = bars;
        p.bassSwap = s.bassSwap;
        return true;
    }
    return false;
}

} // namespace pt::automix
