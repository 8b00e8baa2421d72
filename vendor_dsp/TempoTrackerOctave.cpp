#include "vendor_dsp/TempoTrackerOctave.h"

#include "vendor_dsp/TempoTrackerPhase.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pt::vendor
{

namespace
{
constexpr double kSlowLowBpm = 70.0, kSlowHighBpm = 100.0;
constexpr double kFastLowBpm = 140.0, kFastHighBpm = 200.0;
// A drum clearly where it is and not elsewhere: this many times stronger.
constexpr double kLead = 1.5;
// A slow backbeat read at double time: the kick leans to one half of the beats by this
// factor, and the snare to the same half by this one.
constexpr double kKickSide = 1.08;
// ... where a kick sounds at all: its loudest side this far above the envelope's RMS.
constexpr double kKickPresence = 2.0;
constexpr double kSnareSide = 1.6;
// ... and within that half, the kick leans to one of its two beats by this (the snare
// no less strong on the other).
constexpr double kBackbeatLean = 1.2;
// A walking bass: the low band halfway between the beats at least this share of its
// strength on them.
constexpr double kEvenPulse = 0.8;
// In fast swing the beat halfway through the slow grid's beat is at least this strong
// against the grid's.
constexpr double kSwingBeat = 0.5;
// ... and the swung eighths are a real part of the music, not ghost notes.
constexpr double kSwingPresence = 0.3;

std::vector<double> everyOther (const std::vector<double>& beats, size_t first)
{
    std::vector<double> out;
    for (size_t i = first; i < beats.size(); i += 2)
        out.push_back (beats[i]);
    return out;
}
} // namespace

double TempoTrackerOctave::factor (const TempoTrackerBeats::Result& r, double bpm, const std::vector<float>& envelope,
                                   const std::vector<float>& lowDrums,
                                   const std::vector<float>& highDrums, const std::vector<float>& low,
                                   bool& keepOddBeats)
{
    keepOddBeats = false;
    if (! r.oneGrid || r.beats.size() < 16 || r.period < 8.0 || lowDrums.empty() || highDrums.empty())
        return 1.0;
    const double p = r.period;
    const auto at = [&] (const std::vector<double>& beats, const std::vector<float>& e, double fraction) {
        return TempoTrackerPhase::strengthAt (beats, p, e, fraction);
    };

    if (bpm >= kSlowLowBpm && bpm <= kSlowHighBpm)
    {
        const double kickGrid = at (r.beats, lowDrums, 0.0), kickHalf = at (r.beats, lowDrums, 0.5);
        const double snareGrid = at (r.beats, highDrums, 0.0), snareHalf = at (r.beats, highDrums, 0.5);
        const double lowGrid = at (r.beats, low, 0.0), lowHalf = at (r.beats, low, 0.5);
        // The kick and the snare on opposite sides, one on the beats and one halfway.
        const bool snareBetween = snareHalf > kLead * snareGrid && kickGrid > kLead * kickHalf;
        const bool kickBetween = kickHalf > kLead * kickGrid && snareGrid > kLead * snareHalf;
        const bool walkingBass = std::min (lowGrid, lowHalf) >= kEvenPulse * std::max (lowGrid, lowHalf) && lowGrid > 0.0;
        if (snareBetween || kickBetween)
            return 2.0;
        // Swung eighths of a fast beat: the late eighth of each half of the grid's beat
        // (a third and five sixths in), none where a slow beat's own swung or straight
        // subdivisions would sound (a sixth and two thirds in), and the fast beat itself
        // halfway.
        const auto all = [&] (double f) { return at (r.beats, envelope, f); };
        const double grid = all (0.0), half = all (0.5);
        const double swung = all (1.0 / 3.0) + all (5.0 / 6.0), slowSwung = all (1.0 / 6.0) + all (2.0 / 3.0);
        if (swung > kLead * slowSwung && swung > kSwingPresence * grid && half > kSwingBeat * grid && walkingBass)
            return 2.0;
        return 1.0;
    }

    if (bpm >= kFastLowBpm && bpm <= kFastHighBpm)
    {
        // Every other beat: which half of the beats the kick and the snare each favour.
        const auto even = everyOther (r.beats, 0), odd = everyOther (r.beats, 1);
        const double kickEven = at (even, lowDrums, 0.0), kickOdd = at (odd, lowDrums, 0.0);
        const double snareEven = at (even, highDrums, 0.0), snareOdd = at (odd, highDrums, 0.0);
        // Swung eighths of this grid's own beats say it is the beat.
        const double swung = at (r.beats, envelope, 2.0 / 3.0), straight = at (r.beats, envelope, 0.5);
        const bool swingHere = swung > kLead * straight;
        const bool kickEvenSide = kickEven > kKickSide * kickOdd, kickOddSide = kickOdd > kKickSide * kickEven;
        const bool snareEvenSide = snareEven > kSnareSide * snareOdd, snareOddSide = snareOdd > kSnareSide * snareEven;
        const bool kickThere = std::max (kickEven, kickOdd) > kKickPresence;
        if (swingHere || ! kickThere || ! ((kickEvenSide && snareEvenSide) || (kickOddSide && snareOddSide)))
            return 1.0;
        // The favoured half must hold a backbeat of its own: the kick leaning to one of its
        // two beats of every four, the snare no weaker on the other. A kick on every other
        // beat (alternating with a low drum, its click reaching the snare band) is no slow
        // backbeat.
        const size_t side = kickOddSide ? 1 : 0;
        std::array<std::vector<double>, 2> quarter;
        for (size_t i = side; i < r.beats.size(); i += 2)
            quarter[(i / 2) % 2].push_back (r.beats[i]);
        const double kickA = at (quarter[0], lowDrums, 0.0), kickB = at (quarter[1], lowDrums, 0.0);
        const double snareA = at (quarter[0], highDrums, 0.0), snareB = at (quarter[1], highDrums, 0.0);
        const bool backbeat = (kickA > kBackbeatLean * kickB && snareB >= snareA)
                              || (kickB > kBackbeatLean * kickA && snareA >= snareB);
        if (backbeat)
        {
            keepOddBeats = side == 1;
            return 0.5;
        }
    }
    return 1.0;
}

void TempoTrackerOctave::apply (TempoTrackerBeats::Result& r, double factor, bool keepOddBeats, int from, int to)
{
    if (! r.oneGrid || r.beats.empty() || (factor != 2.0 && factor != 0.5))
        return;
    const double oldPeriod = r.period;
    if (factor == 2.0)
        r.period = 0.5 * oldPeriod;
    else
    {
        r.period = 2.0 * oldPeriod;
        r.phase = r.beats[keepOddBeats && r.beats.size() > 1 ? 1 : 0];
    }
    TempoTrackerBeats::shiftGrid (r, 0.0, from, to);
}

} // namespace pt::vendor
