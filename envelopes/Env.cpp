/*
 * Keeps an envelope as points holding distances from their predecessors, and evaluates it, edits
 * it and stores it. Every edit ends in recompute, which rebuilds the absolute ends of the points
 * and each point's derived shape parameters. Evaluation relies on both and never changes them. The
 * segment leading to point i runs from point i-1's level to point i's level. evaluate finds that
 * segment, and shape bends the straight 0..1 progress through it. The blob and hex-text forms
 * write the points with the stored header, flags and markers, and read them back.
 */
#include "envelopes/Env.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
    // exp(|tau| * kLogMillion) - 1 runs from 0 at tension 0 up to 1000000 at tension ±1.
    const double kLogMillion = std::log (1000001.0);
    constexpr double kTinyLength = 5.96e-8;
    constexpr float kFlatCurve = 1.0e-6f;

    // Zero counts as positive.
    double signOf (double v) noexcept { return v < 0.0 ? -1.0 : 1.0; }
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
    double roundHalfUp (double v) noexcept { return std::floor (v + 0.5); }

    /** The step count of the stepped shapes, from the tension's size. */
    double stepCount (double tau) noexcept
    {
        // Tension 0 gives (1000001 - 1) / 1000 = 1000 steps. Tension ±1 gives (1000001^0.4 - 1) /
        // 1000, about 0.25, which rounds to 0.
        return roundHalfUp ((std::pow (1000001.0, 1.0 - 0.6 * std::abs (tau)) - 1.0) / 1000.0);
    }

    // With k = 1/|g| and s = log(|g| + 1), the result is 0 at t = 0 and (|g| + 1 - 1) / |g| = 1 at
    // t = 1. The sign of g chooses the growing form or its mirror.
    double singleCurve (const EnvPoint& p, double t) noexcept
    {
        if (p.g < 0.0f)
            return (std::exp (double (p.s) * t) - 1.0) * p.k;
        return 1.0 - (std::exp (double (p.s) * (1.0 - t)) - 1.0) * p.k;
    }

    // The term w^6 - w is 0 at both w = 0 and w = 1, so the ends stay at 0 and 1 whatever P is.
    // The sign of c chooses which end the bend leans to.
    double altSingle (const EnvPoint& p, double t) noexcept
    {
        const double w = p.c <= 0.0f ? t : 1.0 - t;
        return t - (std::pow (w, 6.0) - w) * p.P;
    }

    // Appends T's bytes in host order.
    template <typename T>
    void put (std::vector<std::uint8_t>& out, T v)
    {
        std::uint8_t bytes[sizeof (T)];
        std::memcpy (bytes, &v, sizeof (T));   // little-endian machines only, as the format
        out.insert (out.end(), bytes, bytes + sizeof (T));
    }

    // The caller must make sure at + sizeof(T) lies within the blob; no bound is checked here.
    template <typename T>
    T get (const std::vector<std::uint8_t>& in, size_t at)
    {
        T v;
        std::memcpy (&v, in.data() + at, sizeof (T));
        return v;
    }

    // A point read from a blob, brought into the ranges the editor itself gives: levels
    // 0..1, tensions -1..1, distances 0 and up but short enough that any number of them
    // sums to a finite x (both tools read only 4 beats). Anything not finite takes the
    // value that changes least: no distance, no tension, level 0. Levels are bounded as
    // doubles, before they are narrowed to float, where a huge one would become infinite.
    constexpr double kMaxPointDistance = 1024.0;

    // The derived fields stay at zero here; recompute fills them once the whole point list is
    // read. Type values past the last type become Smooth, and negative ones become Single Curve.
    EnvPoint pointFromBlob (double dx, double y, float tension, std::int32_t type) noexcept
    {
        EnvPoint p;
        p.dx = std::isfinite (dx) ? std::clamp (dx, 0.0, kMaxPointDistance) : 0.0;
        p.y = std::isfinite (y) ? float (std::clamp (y, 0.0, 1.0)) : 0.0f;
        p.tension = std::isfinite (tension) ? std::clamp (tension, -1.0f, 1.0f) : 0.0f;
        p.type = std::uint8_t (std::clamp (type, 0, kNumSegmentTypes - 1));
        return p;
    }
} // namespace

// Returns an empty string for any type outside 0..10.
const char* segmentTypeLabel (int type) noexcept
{
    static const char* const labels[kNumSegmentTypes] = {
        "Single Curve", "Double Curve", "Hold", "Stairs", "Smooth Stairs", "Pulse", "Wave",
        "Alt Single Curve", "Alt Double Curve", "Half Sine", "Smooth"
    };
    return type >= 0 && type < kNumSegmentTypes ? labels[type] : "";
}

Env::Env() = default;

void Env::setPointCount (int n)
{
    // A negative count empties the envelope.
    pts.resize (size_t (std::max (n, 0)));
    recompute();
}

// With dx 1, 2, 3 (x 1, 3, 6), deleting point 1 leaves dx 1, 5, so the last point stays at x 6. A
// marker of 0 never moves.
void Env::deletePoint (int i)
{
    if (i < 0 || i >= pointCount())
        return;
    if (i + 1 < pointCount())
        pts[size_t (i + 1)].dx += pts[size_t (i)].dx;
    pts.erase (pts.begin() + i);

    for (auto* marker : { &markerB, &markerC, &markerD })
        if (*marker >= 1 && *marker >= i)
            --*marker;
    recompute();
}

// Sums dx through point i. A negative i gives 0, and an i past the end gives the total length.
double Env::pointX (int i) const noexcept
{
    double x = 0.0;
    for (int j = 0; j <= i && j < pointCount(); ++j)
        x += pts[size_t (j)].dx;
    return x;
}

void Env::addPoint (double x, double y, SegmentType type, double tension)
{
    EnvPoint p;
    // The first point's dx is its absolute x. A later x before the last point is clamped to
    // distance 0, so the point lands on the last one.
    p.dx = pts.empty() ? x : std::max (0.0, x - pointX (pointCount() - 1));
    p.y = float (std::clamp (y, 0.0, 1.0));
    p.tension = float (tension);
    p.type = std::uint8_t (type);
    pts.push_back (p);
    recompute();
}

// Neither y nor tension is clamped here. recompute only clamps dx, and it clamps the tension only
// where it derives the shape.
void Env::setPoint (int i, double dx, double y, double tension, int type)
{
    if (i < 0 || i >= pointCount())
        return;
    auto& p = pts[size_t (i)];
    p.dx = dx;
    p.y = float (y);
    p.tension = float (tension);
    p.type = std::uint8_t (std::clamp (type, 0, kNumSegmentTypes - 1));
    recompute();
}

// Must follow every change to pts, because evaluate reads ends and the derived fields. Point 0
// leads no segment, so its derived fields are never set or used.
void Env::recompute()
{
    for (auto& p : pts)
        if (p.dx < 0.0)
            p.dx = 0.0;

    ends.resize (pts.size());
    double position = 0.0;
    for (size_t i = 0; i < pts.size(); ++i)
        ends[i] = position = (i == 0 ? pts[0].dx : position + pts[i].dx);

    for (size_t i = 1; i < pts.size(); ++i)
    {
        auto& p = pts[i];
        const double tau = std::clamp (double (p.tension), -1.0, 1.0);
        const double sign = signOf (tau);
        p.c = float (tau);
        // Cleared so that changing a point's type leaves no stale parameters from the previous
        // shape.
        p.g = p.k = p.s = p.P = p.Q = p.R = p.a = p.b = p.w = 0.0f;

        switch (SegmentType (p.type))
        {
            case SegmentType::SingleCurve:
            case SegmentType::DoubleCurve:
                // Tension 0.5 gives g = sqrt(1000001) - 1, about 999. The tension's sign carries
                // over to g.
                p.g = float (sign * (std::exp (std::abs (tau) * kLogMillion) - 1.0));
                // A curve this flat is a straight line to float precision; dividing by it
                // would give an infinite k and then 0 x infinity.
                if (std::abs (p.g) > kFlatCurve)
                {
                    p.k = 1.0f / std::abs (p.g);
                    p.s = float (std::log (std::abs (double (p.g)) + 1.0));
                }
                else
                {
                    p.g = 0.0f;
                    p.c = float (kStraight);
                }
                break;
            case SegmentType::Stairs:
            {
                // P sets how many steps the segment is cut into, Q shifts the rounding by half a
                // step in the tension's direction, and R turns a step index into a level.
                const double n = stepCount (tau) + (tau > 0.0 ? 1.0 : 0.0);
                p.P = float (n + 1.0);
                p.Q = float (0.5 * sign);
                p.R = float (1.0 / (n + 1.0 - sign));
                break;
            }
            case SegmentType::SmoothStairs:
            {
                // At t = 0, u = 0 and m = -1, so f = 0 and the level is 0. At t = 1, u = n + 1 and
                // m = n, so f = 0 and the level is (n + 1) * R = 1.
                const double n = stepCount (tau);
                p.P = float (n + 1.0);
                p.R = float (1.0 / (n + 1.0));
                break;
            }
            case SegmentType::Pulse:
            {
                const double n = stepCount (tau);
                // P counts half-periods. The parity of the rounded index switches the level
                // between 0 and 1.
                p.P = float (2.0 * (n + 1.0));
                p.Q = float (0.5 * sign);
                p.R = float (2.0 * M_PI);
                break;
            }
            case SegmentType::Wave:
            {
                const double n = stepCount (tau);
                // n + 0.5 periods, so the segment ends half a cycle past a whole one.
                p.P = float (n + 0.5);
                p.R = float (2.0 * M_PI);
                if (n == 0.0 && tau > 0.0)
                    p.c = float (kStraight);
                break;
            }
            case SegmentType::AltSingleCurve:
            case SegmentType::AltDoubleCurve:
                // Uses the signed tension itself, not the clamped one.
                p.P = p.tension;
                break;
            case SegmentType::HalfSine:
                // Only the tension's size sets the bend. The sign of c, kept in c, picks the
                // cosine or the sine form.
                p.P = std::abs (p.tension);
                break;
            case SegmentType::Smooth:
            {
                // Cubic segments whose end slopes average their own slope with the
                // neighbouring smooth segment's, so a run of smooth points is one curve
                // without kinks; expressed relative to this segment's level change.
                p.w = float (1.0 - std::abs (tau));
                // A floor on the distance so that a zero-length segment still gives a finite
                // slope.
                const double d = std::max (p.dx, kTinyLength);
                const double dy = double (p.y) - pts[i - 1].y;
                // A level change this small would make the own-slope divisor below near zero, so
                // the segment stays straight.
                if (std::abs (dy) < kTinyLength)
                {
                    p.c = float (kStraight);
                    break;
                }
                const double own = dy / d;
                // Neighbour indices are at least 1 here: before requires i >= 2, and after uses i
                // + 1.
                auto slopeWith = [&] (size_t neighbour)
                {
                    const auto& n = pts[neighbour];
                    const double nd = std::max (n.dx, kTinyLength);
                    const double ndy = double (n.y) - pts[neighbour - 1].y;
                    return 0.5 * (own + ndy / nd);
                };
                // Point 0 leads no segment, so the segment before can only count as smooth from i
                // = 2 on.
                const bool before = i >= 2 && pts[i - 1].type == std::uint8_t (SegmentType::Smooth);
                const bool after = i + 1 < pts.size() && pts[i + 1].type == std::uint8_t (SegmentType::Smooth);
                // In the blend below `b` weighs the slope where the segment starts and
                // `a` the slope where it ends (the Hermite terms t(t-1)^2 and t^2(t-1)).
                p.b = float (before ? slopeWith (i - 1) / own : 1.0);
                // With a = b = 1, the blend t^2(t-1) + (t-1)^2 t + 3t^2 - 2t^3 - t is 0, so an
                // isolated smooth segment is a straight line. w = 0 at tension ±1 also gives a
                // straight line.
                p.a = float (after ? slopeWith (i + 1) / own : 1.0);
                break;
            }
        }

        // Single, double, alt single, alt double and half sine become straight at zero tension.
        // The stepped, pulse, wave and smooth shapes keep their form.
        const bool zeroIsStraight = p.type <= 1 || p.type == 7 || p.type == 8 || p.type == 9;
        if (zeroIsStraight && p.tension == 0.0f)
            p.c = float (kStraight);
    }
}

double Env::shape (const EnvPoint& p, double t) noexcept
{
    const auto type = SegmentType (p.type);
    if (type == SegmentType::Hold)
        return t >= 1.0 ? 1.0 : 0.0;   // the level jumps at the point itself
    // Checked before the switch, so every type that recompute marked straight is linear.
    if (p.c == float (kStraight))
        return t;

    switch (type)
    {
        case SegmentType::SingleCurve:
            return singleCurve (p, t);
        case SegmentType::DoubleCurve:
            // The first half squeezes the single curve into 0..0.5. The second half is its point
            // reflection, so t = 0.5 always gives 0.5.
            return t < 0.5 ? singleCurve (p, 2.0 * t) * 0.5 : 1.0 - singleCurve (p, 2.0 * (1.0 - t)) * 0.5;
        case SegmentType::Stairs:
            return roundHalfUp (p.P * t - p.Q) * p.R;
        case SegmentType::SmoothStairs:
        {
            const double u = p.P * t;
            const double m = roundHalfUp (u - 1.0);
            const double f = 2.0 * ((u - 0.5) - m) - 1.0;
            const double e = p.c >= 0.0f ? f * f * f : signOf (f) * (1.0 - std::pow (1.0 - std::abs (f), 3.0));
            return (m + 0.5 * e + 1.0) * p.R;
        }
        case SegmentType::Pulse:
            return double (static_cast<std::int64_t> (roundHalfUp (p.P * t - p.Q)) & 1);
        case SegmentType::Wave:
        {
            const double u = p.P * t;
            if (p.c >= 0.0f)
                return std::abs (2.0 * ((u - 0.5) - roundHalfUp (u - 1.0)) - 1.0);
            return (std::sin ((u + 0.75) * p.R) + 1.0) * 0.5;
        }
        case SegmentType::AltSingleCurve:
            return altSingle (p, t);
        case SegmentType::AltDoubleCurve:
            return t < 0.5 ? 0.5 * altSingle (p, 2.0 * t) : 1.0 - 0.5 * altSingle (p, 2.0 * (1.0 - t));
        case SegmentType::HalfSine:
            // P = 0 gives the straight t, and P = 1 gives the pure quarter cosine or sine.
            return p.c <= 0.0f ? t - (t - (1.0 - std::cos (t * M_PI / 2.0))) * p.P
                               : t - (t - std::sin (t * M_PI / 2.0)) * p.P;
        case SegmentType::Smooth:
            return t + (t * t * (t - 1.0) * p.a + (3.0 * t * t - 2.0 * t * t * t)
                        + (t - 1.0) * (t - 1.0) * t * p.b - t) * p.w;
        case SegmentType::Hold:
            break;
    }
    return t;
}

// Requires i >= 1 and ends built by recompute. For a point with dx 2 ending at 6, x = 5 gives t =
// (5 - 4) / 2 = 0.5.
double Env::valueInSegment (size_t i, double x) const noexcept
{
    const auto& p = pts[i];
    const double d = p.dx;
    // The shapes are defined on 0..1. Before the first point, or over a segment so short
    // that the division overflows, the position would fall far outside and a curve would
    // turn it into infinity; there the segment's own start or end level holds.
    const double t = d > 0.0 ? std::clamp ((x - (ends[i] - d)) / d, 0.0, 1.0) : 0.0;
    const double from = pts[i - 1].y;
    return from + shape (p, t) * (double (p.y) - from);
}

double Env::evaluate (double x) const noexcept
{
    // A fresh hint starts the search at the first segment.
    int hint = 1;
    return evaluate (x, hint);
}

double Env::evaluate (double x, int& hint) const noexcept
{
    const size_t n = pts.size();
    // Before the first point, the search below settles on segment 1 with t clamped to 0, so the
    // value is point 0's level.
    if (n < 2 || x > ends[n - 1])
        return 0.0;

    // The segment is the first point i >= 1 with x <= its end.
    size_t i = size_t (std::clamp (hint, 1, int (n) - 1));
    // lower_bound finds the first end at or after x. Since x <= ends[n-1], that end always exists.
    if (x <= ends[i - 1] && i > 1)
    {
        // Behind the hint: search from the start (a loop or a jump back).
        const auto at = std::lower_bound (ends.begin() + 1, ends.end(), x);
        i = size_t (at - ends.begin());
    }
    else
    {
        // Stops by the last point at the latest, because x <= ends[n-1].
        while (x > ends[i])
            ++i;
    }
    hint = int (i);
    return valueInSegment (i, x);
}

//==============================================================================
std::vector<std::uint8_t> Env::toBlob() const
{
    std::vector<std::uint8_t> out;
    // 12 bytes of header, version and count, then 24 bytes per point, then a 20-byte tail of
    // flags, filler, three markers and one byte. An empty envelope takes 32 bytes.
    out.reserve (32 + 24 * pts.size());
    put (out, header);
    put (out, kFormatVersion);
    put (out, std::int32_t (pts.size()));
    for (const auto& p : pts)
    {
        put (out, p.dx);
        put (out, double (p.y));
        put (out, p.tension);
        put (out, std::int32_t (p.type));
    }
    out.insert (out.end(), flags, flags + 4);
    out.insert (out.end(), filler, filler + 3);
    put (out, markerA);
    put (out, markerB);
    put (out, markerC);
    // Only the low byte is kept. -1 becomes 0xff and reads back as -1, but a value of 255 also
    // reads back as -1.
    out.push_back (std::uint8_t (markerD & 0xff));
    return out;
}

std::string Env::toText() const
{
    static const char* const digits = "0123456789abcdef";
    const auto blob = toBlob();
    std::string text;
    // Two digits per byte and one space between bytes.
    text.reserve (blob.size() * 3);
    for (size_t i = 0; i < blob.size(); ++i)
    {
        if (i > 0)
            text += ' ';
        text += digits[blob[i] >> 4];
        text += digits[blob[i] & 15];
    }
    return text;
}

bool Env::fromBlob (const std::vector<std::uint8_t>& blob)
{
    if (blob.size() < 32)
        return false;
    const auto count = get<std::int32_t> (blob, 8);
    // Comparing the count against what the remaining length can hold keeps the later reads inside
    // the blob.
    if (count < 0 || size_t (count) > (blob.size() - 32) / 24)
        return false;   // shorter than its point count requires: refuse, keep what we had

    // Points go into a separate vector, so a refused blob leaves the envelope as it was.
    std::vector<EnvPoint> read (static_cast<size_t> (count));
    size_t at = 12;
    for (auto& p : read)
    {
        p = pointFromBlob (get<double> (blob, at), get<double> (blob, at + 8), get<float> (blob, at + 16),
                           get<std::int32_t> (blob, at + 20));
        at += 24;
    }

    // Bytes 4..7, the written format version, are not read back.
    header = get<std::int32_t> (blob, 0);
    std::memcpy (flags, blob.data() + at, 4);
    std::memcpy (filler, blob.data() + at + 4, 3);
    markerA = get<std::int32_t> (blob, at + 7);
    markerB = get<std::int32_t> (blob, at + 11);
    markerC = get<std::int32_t> (blob, at + 15);
    const auto low = blob[at + 19];
    markerD = low == 0xff ? -1 : std::int32_t (low);
    pts = std::move (read);
    // Rebuilds the ends and derived fields for the new points.
    recompute();
    return true;
}

bool Env::fromText (const std::string& text)
{
    std::vector<std::uint8_t> blob;
    int nibbles = 0, value = 0;
    for (const char ch : text)
    {
        int digit;
        if (ch >= '0' && ch <= '9')      digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
        {
            // Whitespace that splits a byte's two digits refuses the text. For example, "0a 1 f"
            // fails.
            if (nibbles == 1)
                return false;
            continue;
        }
        else
            return false;

        value = value * 16 + digit;
        if (++nibbles == 2)
        {
            blob.push_back (std::uint8_t (value));
            nibbles = value = 0;
        }
    }
    // An odd number of digits also refuses the text.
    return nibbles == 0 && fromBlob (blob);
}

} // namespace pt
