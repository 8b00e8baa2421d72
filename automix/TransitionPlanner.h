#pragma once
// Plans one automix transition from the two songs' beat grids alone: where in the
// outgoing song the transition starts and ends, which frame of the incoming song is heard
// at its start, and whether the two are beat-matched with a tempo glide.
//
// Plain code with no audio and no threads: the automix controller calls it off the audio
// thread once the next song is loaded and measured, and tests drive it with hand-made
// grids. Positions are frames of each song at its own file rate.
//
// The transition is laid out along the outgoing song: its progress is how far the
// outgoing song has been heard from `outStart` to `outEnd`. A beat-matched transition
// spans whole bars, so both songs' beats stay together while the shared tempo glides
// linearly (in outgoing beats) from `startBpm` to `endBpm`.

#include <vector>

namespace pt::automix
{

/** What the planner needs to know of one song. */
struct TrackTiming
{
    double fileRate = 44100.0;
    double tempo = 0.0;             // BPM at the song's own speed; 0 when unknown
    std::vector<double> beats;      // whole beats, frames, ascending
    int downbeat = -1;              // index into `beats` of a bar start; -1 when unknown
    double musicStart = 0.0;        // first audible frame
    double musicEnd = 0.0;          // one past the last audible frame

    bool hasGrid() const noexcept { return tempo > 0.0 && beats.size() >= 2 && downbeat >= 0; }
    double beatFrames() const noexcept { return tempo > 0.0 ? 60.0 * fileRate / tempo : 0.0; }
    /** Whether beat `index` starts a bar (four beats to the bar). */
    bool isBarStart (int index) const noexcept { return downbeat >= 0 && ((index - downbeat) % 4 + 4) % 4 == 0; }
    /** Whether beat `index` starts a phrase of `bars` bars. */
    bool isPhraseStart (int index, int bars) const noexcept
    {
        return downbeat >= 0 && ((index - downbeat) % (4 * bars) + 4 * bars) % (4 * bars) == 0;
    }
};

struct TransitionSettings
{
    double crossfadeSeconds = 15.0;  // 0 is a cut
    bool djStyle = false;
    bool bassSwap = false;
    /** The tempo range factor: the pitch slider reaches plus and minus half of it. */
    double tempoRange = 0.16;
    /** The outgoing song's current speed against its own tempo (its pitch slider). */
    double outgoingRatio = 1.0;
    /** The outgoing song is already heard up to here: nothing is planned before it. */
    double notBefore = 0.0;
};

struct TransitionPlan
{
    double outStart = 0.0;       // outgoing frame where the incoming song comes in
    double outEnd = 0.0;         // outgoing frame where the outgoing song is gone (== outStart: a cut)
    double inStart = 0.0;        // incoming frame heard at outStart
    bool beatMatched = false;    // DJ-style: beats locked, tempo gliding
    double startBpm = 0.0;       // the shared tempo at the start and at the end (beat-matched only)
    double endBpm = 0.0;
    bool bassSwap = false;
    int bars = 0;                // length in outgoing bars (beat-matched only)

    bool isCut() const noexcept { return outEnd <= outStart; }

    /** Progress 0..1 at an outgoing position. */
    double progressAt (double outPosition) const noexcept
    {
        if (isCut())
            return outPosition >= outStart ? 1.0 : 0.0;
        const double p = (outPosition - outStart) / (outEnd - outStart);
        return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
    }
    /** The shared tempo at a progress (beat-matched only). */
    double bpmAt (double progress) const noexcept { return startBpm + (endBpm - startBpm) * progress; }
};

class TransitionPlanner
{
public:
    /** How far before the bar the planner picked it may move back to start a phrase. */
    static constexpr int kPhraseReachBeats = 8;

    static TransitionPlan plan (const TrackTiming& outgoing, const TrackTiming& incoming,
                                const TransitionSettings& settings);

    /** Whether the incoming song can be matched to the outgoing one and glide to its own
        tempo within the tempo range (both songs' sliders stay within their travel). */
    static bool tempoWithinRange (const TrackTiming& outgoing, const TrackTiming& incoming,
                                  const TransitionSettings& settings) noexcept;

    /** The first bar start of the song at or after its music start (-1: none). */
    static int firstDownbeat (const TrackTiming& track) noexcept;

private:
    static TransitionPlan plainCrossfade (const TrackTiming& outgoing, const TrackTiming& incoming,
                                          const TransitionSettings& settings);
    static bool beatMatched (const TrackTiming& outgoing, const TrackTiming& incoming,
                             const TransitionSettings& settings, TransitionPlan& plan);
};

} // namespace pt::automix
