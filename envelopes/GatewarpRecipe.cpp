/*
 * Turns a recipe string into a time envelope and a volume envelope over a four-beat cycle. Time
 * clauses replace a list of `Piece`s, where each piece maps a stretch of the cycle to a source
 * position moving at a gliding speed. Volume clauses append functions, and the level is their
 * product. After all clauses are read, the pieces are shifted back so that nothing plays ahead of
 * the present. The pieces are then sampled into the time envelope, and the volume product is
 * sampled at 192 steps and cut down to its corners. An unknown operator, or a known one whose
 * numbers are missing or out of range, fails the whole recipe.
 */
#include "envelopes/GatewarpRecipe.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

namespace pt
{

namespace
{
    constexpr double kCycle = 4.0;            // beats
    constexpr int kVolumeSteps = 192;         // per cycle: thirds and sixteenths both land on steps

    /** A stretch of the cycle playing the track from source beat m0, its speed gliding
        from k0 to k1. */
    struct Piece
    {
        // `at` integrates a speed that changes linearly across the piece. For example, with `ramp
        // 1 0` over 0..4, at(4) = 4 - 16/8 = 2, so slowing from 1 to 0 covers two source beats. A
        // zero-length piece skips the glide term, which would otherwise divide by zero.
        double x0, x1, m0, k0, k1;
        double at (double x) const
        {
            const double u = x - x0, len = x1 - x0;
            return m0 + k0 * u + (len > 0.0 ? (k1 - k0) * u * u / (2.0 * len) : 0.0);
        }
    };

    // Reads a plain number or a fraction "a/b": "1/3" gives 0.333…. A zero denominator, or text
    // that std::stod rejects (it throws), gives nothing.
    std::optional<double> number (const std::string& word)
    {
        const auto slash = word.find ('/');
        try
        {
            if (slash == std::string::npos)
                return std::stod (word);
            const double d = std::stod (word.substr (slash + 1));
            return d != 0.0 ? std::optional<double> (std::stod (word.substr (0, slash)) / d) : std::nullopt;
        }
        catch (...)
        {
            return std::nullopt;
        }
    }

    // Cuts the cycle into consecutive windows of `length` beats, clips the last one to beat 4, and
    // passes each window's index to `make`. For example, a length of 1.5 gives 0..1.5, 1.5..3 and
    // 3..4. The 1e-9 slack stops float drift, as with 1/3, from adding a sliver window at the end.
    std::vector<Piece> windows (double length, const std::function<Piece (int, double, double)>& make)
    {
        std::vector<Piece> pieces;
        int i = 0;
        for (double x = 0.0; x < kCycle - 1e-9; x += length, ++i)
            pieces.push_back (make (i, x, std::min (x + length, kCycle)));
        return pieces;
    }

    /** The track can only be replayed, never heard ahead: shift the whole map back by
        however far it would run into the future. */
    void keepInThePast (std::vector<Piece>& pieces)
    {
        // Samples each piece at 17 evenly spaced points, finds the largest lead of the source
        // position over the cycle position, and moves every piece's start back by that amount. For
        // example, `speed 2` has at(4) = 8, a lead of 4, so m0 becomes -4 and the map ends on the
        // present beat. For a straight piece the largest lead is at an end, and both ends are
        // sampled.
        double ahead = 0.0;
        for (const auto& p : pieces)
            for (int s = 0; s <= 16; ++s)
            {
                const double x = p.x0 + (p.x1 - p.x0) * s / 16.0;
                ahead = std::max (ahead, p.at (x) - x);
            }
        for (auto& p : pieces)
            p.m0 -= ahead;
    }

    /** t = 1 - (x - m) / 8: the level of the time envelope that plays source beat m. */
    double level (double x, double m) { return std::clamp (1.0 - (x - m) / 8.0, 0.0, 1.0); }

    // Starts with a Hold point at 0, then adds one point at the end of a straight piece, or 16
    // points along a gliding one, so a curved speed becomes a polyline. Where the next piece
    // starts at a different level, a Hold point at the same x makes a jump of zero length. With
    // `rpt 1`, window i plays source beat x - i, so its level is 1 - i/8: 1, 0.875, 0.75, 0.625,
    // with a jump at each beat.
    Env timeEnvelope (const std::vector<Piece>& pieces)
    {
        Env e;
        e.addPoint (0.0, level (0.0, pieces.front().at (0.0)), SegmentType::Hold);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& p = pieces[i];
            const bool curved = p.k0 != p.k1;
            const int parts = curved ? 16 : 1;
            for (int s = 1; s <= parts; ++s)
            {
                const double x = p.x0 + (p.x1 - p.x0) * s / parts;
                e.addPoint (x, level (x, p.at (x)), SegmentType::SingleCurve, 0.0);
            }
            if (i + 1 < pieces.size())
            {
                const double next = level (p.x1, pieces[i + 1].at (p.x1));
                if (std::abs (next - e.points().back().y) > 1e-7)
                    e.addPoint (p.x1, next, SegmentType::Hold);   // a jump: zero length
            }
        }
        return e;
    }

    // Takes 193 samples, evaluating the last one just under beat 4 so that periodic shapes give
    // their end-of-cycle value rather than their restart. Each sample is clamped to 0..1. A sample
    // is dropped when its differences to both neighbours are equal within 1e-9, and the last
    // sample is always kept. For example, `fade in` leaves only the points at 0 and 4.
    Env volumeEnvelope (const std::function<double (double)>& v)
    {
        // Sampled finely, then only the corners are kept.
        std::vector<double> xs, ys;
        for (int s = 0; s <= kVolumeSteps; ++s)
        {
            const double x = kCycle * s / kVolumeSteps;
            xs.push_back (x);
            ys.push_back (std::clamp (v (std::min (x, kCycle - 1e-9)), 0.0, 1.0));
        }
        Env e;
        e.addPoint (0.0, ys[0], SegmentType::Hold);
        for (size_t i = 1; i < xs.size(); ++i)
        {
            const bool last = i + 1 == xs.size();
            const bool straightOn = ! last && std::abs ((ys[i + 1] - ys[i]) - (ys[i] - ys[i - 1])) < 1e-9;
            if (! straightOn)
                e.addPoint (xs[i], ys[i], SegmentType::SingleCurve, 0.0);
        }
        return e;
    }

    // Fractional part, correct for negatives as well: frac(-0.25) = 0.75.
    double frac (double x) { return x - std::floor (x); }
} // namespace

std::optional<GatewarpEnvelopes> buildGatewarpRecipe (const std::string& recipe)
{
    // With no time clause this single identity piece remains, and the track plays straight.
    std::vector<Piece> pieces { { 0.0, kCycle, 0.0, 1.0, 1.0 } };
    std::vector<std::function<double (double)>> volume;

    std::stringstream clauses (recipe);
    std::string clause;
    // Clauses are split on ';' and then on whitespace. Empty clauses are skipped, so a trailing
    // ';' or ";;" is accepted.
    while (std::getline (clauses, clause, ';'))
    {
        std::stringstream words (clause);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back (word);
        if (w.empty())
            continue;

        // Only words that read as numbers go into `n`, so in `fade in` or `saw 1 up` the word is
        // kept out and `n` holds just the numbers.
        std::vector<double> n;
        for (size_t i = 1; i < w.size(); ++i)
            if (auto v = number (w[i]))
                n.push_back (*v);
        const auto& op = w[0];
        auto need = [&] (size_t count) { return n.size() >= count; };

        // `flat` leaves both the pieces and the volume list as they are.
        if (op == "flat")
        {
        }
        else if (op == "rpt" && need (1) && n[0] > 0.0)
        {
            // Every window plays from source beat 0; `rpt 1/4` makes 16 windows.
            pieces = windows (n[0], [] (int, double x0, double x1) { return Piece { x0, x1, 0.0, 1.0, 1.0 }; });
        }
        else if (op == "seq" && need (2) && n[0] > 0.0)
        {
            // Step i plays from source beat steps[i % count] * D, cycling through the list. For
            // example, `seq 1 0 0 2 3` plays beats 0, 0, 2 and 3.
            const double d = n[0];
            std::vector<double> steps (n.begin() + 1, n.end());
            pieces = windows (d, [&] (int i, double x0, double x1)
            {
                return Piece { x0, x1, steps[size_t (i) % steps.size()] * d, 1.0, 1.0 };
            });
        }
        else if ((op == "speed" || op == "pitch") && need (1))
        {
            // Semitones become a ratio: `pitch -12` gives 0.5 and `pitch 12` gives 2.
            const double k = op == "pitch" ? std::exp2 (n[0] / 12.0) : n[0];
            pieces = { { 0.0, kCycle, 0.0, k, k } };
        }
        else if (op == "ramp" && need (2))
        {
            // Without both A and B, the glide spans the whole cycle, and a lone third number is
            // ignored. After B, play continues at normal speed from where the glide stopped. For
            // example, `ramp 1 0 2 4` plays 0..2 normally and then glides to a stop at source beat
            // 3.
            const double a = need (4) ? n[2] : 0.0, b = need (4) ? n[3] : kCycle;
            pieces.clear();
            if (a > 0.0)
                pieces.push_back ({ 0.0, a, 0.0, 1.0, 1.0 });
            pieces.push_back ({ a, b, a, n[0], n[1] });
            if (b < kCycle)
                pieces.push_back ({ b, kCycle, pieces.back().at (b), 1.0, 1.0 });
        }
        else if (op == "rev")
        {
            // at(x) = -x never runs ahead, so no shift applies, and the level falls from 1 at beat
            // 0 to 0 at beat 4.
            pieces = { { 0.0, kCycle, 0.0, -1.0, -1.0 } };
        }
        else if (op == "scratch" && need (1) && n[0] > 0.0)
        {
            // Each span of L beats has four strokes of L/4, alternating forward and back at double
            // speed. The source rocks between x - L/2 and x, and each stroke starts where the last
            // one ended.
            const double l = n[0];
            pieces.clear();
            for (double x = 0.0; x < kCycle - 1e-9; x += l)
                for (int stroke = 0; stroke < 4; ++stroke)
                {
                    const double x0 = x + l * stroke / 4.0, x1 = std::min (x + l * (stroke + 1) / 4.0, kCycle);
                    const bool forward = stroke % 2 == 0;
                    pieces.push_back ({ x0, x1, forward ? x - l / 2.0 : x, forward ? 2.0 : -2.0, forward ? 2.0 : -2.0 });
                }
        }
        else if (op == "spin")
        {
            // The speed glides from -2 to 0, so at(4) = -8 + 4 = -4: the track runs back four
            // beats and comes to rest.
            pieces = { { 0.0, kCycle, 0.0, -2.0, 0.0 } };
        }
        else if (op == "gate" && need (2) && n[0] > 0.0)
        {
            // Each step of D beats is open for ON beats, starting AT beats into the step. For
            // example, `gate 1/2 1/4 1/4` is open at 0.25..0.5, 0.75..1, and so on.
            const double d = n[0], open = n[1], at = need (3) ? n[2] : 0.0;
            volume.push_back ([=] (double x)
            {
                const double u = frac (x / d) * d - at;
                return u >= 0.0 && u < open ? 1.0 : 0.0;
            });
        }
        else if (op == "bits" && w.size() >= 3 && need (1) && n[0] > 0.0)
        {
            const double d = n[0];
            const std::string bits = w[2];
            // The pattern may contain only '0' and '1'; any other character fails the recipe.
            if (bits.find_first_not_of ("01") != std::string::npos)
                return std::nullopt;
            // The step index wraps through the pattern: `bits 1 10` sounds beats 0 and 2 and
            // silences beats 1 and 3.
            volume.push_back ([=] (double x) { return bits[size_t (x / d) % bits.size()] == '1' ? 1.0 : 0.0; });
        }
        else if (op == "fade" && w.size() >= 2)
        {
            if (w[1] == "in")         volume.push_back ([] (double x) { return x / kCycle; });
            else if (w[1] == "out")   volume.push_back ([] (double x) { return 1.0 - x / kCycle; });
            else if (w[1] == "inout") volume.push_back ([] (double x) { return 1.0 - std::abs (x / 2.0 - 1.0); });
            else return std::nullopt;
        }
        else if (op == "trem" && need (1) && n[0] > 0.0)
        {
            const double d = n[0];
            // A cosine that is 1 at each step start and 0 at mid-step.
            volume.push_back ([=] (double x) { return 0.5 + 0.5 * std::cos (2.0 * M_PI * x / d); });
        }
        else if (op == "saw" && w.size() >= 3 && need (1) && n[0] > 0.0)
        {
            const double d = n[0];
            const bool up = w[2] == "up";
            if (! up && w[2] != "down")
                return std::nullopt;
            volume.push_back ([=] (double x) { const double u = frac (x / d); return up ? u : 1.0 - u; });
        }
        else if (op == "duck" && need (1) && n[0] > 0.0)
        {
            const double d = n[0];
            // Each step starts at 0.15 and rises as a square root to 1. A quarter of the way
            // through, the level is 0.15 + 0.85 × 0.5 = 0.575.
            volume.push_back ([=] (double x) { return 0.15 + 0.85 * std::sqrt (frac (x / d)); });
        }
        else if (op == "mute")
        {
            volume.push_back ([] (double) { return 0.0; });
        }
        else
        {
            return std::nullopt;
        }
    }

    // The shift has to come before sampling, because `timeEnvelope` reads the shifted positions.
    keepInThePast (pieces);
    GatewarpEnvelopes out;
    out.time = timeEnvelope (pieces);
    // The volume functions multiply, so their order does not change the result. With no volume
    // clause the product is 1 throughout, and the envelope reduces to points at 0 and 4.
    out.volume = volumeEnvelope ([&] (double x)
    {
        double v = 1.0;
        for (const auto& f : volume)
            v *= f (x);
        return v;
    });
    return out;
}

} // namespace pt
