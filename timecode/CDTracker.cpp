#include "timecode/CDTracker.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kMinQuadrature = 0.05;   // a crossing counts only with the other channel this loud
    constexpr double kMinDataSpeed = 0.25, kMaxDataSpeed = 1.5;

    int oddParity (int bits) noexcept
    {
        int ones = 0;
        for (int b = bits; b != 0; b &= b - 1)
            ++ones;
        return ones & 1;
    }
} // namespace

CDTracker::CDTracker()
{
    setSampleRate (44100.0);
}

void CDTracker::setSampleRate (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return;
    rate = sampleRate;
    inverseRate = 1.0 / sampleRate;
    decay = 10.0 / sampleRate;
}

void CDTracker::reset() noexcept
{
    ringLeft.fill (0.0f);
    ringRight.fill (0.0f);
    residual.fill (0.0f);
    sampleIndex = 0;
    crossTimes.fill (0.0);
    crossDirections.fill (0);
    crossBoundary.fill (false);
    crossCount = 0;
    speed = decoded = tracked = 0.0;
    peak = 0.0;
    lastLeft = lastRight = 0.0f;
    building = 0;
    bitCount = 0;
    lastWords = { -1, -1 };
    waitForSync = true;
    fixed = pendingFix = false;
    lastCycleEnd = -1.0;
    acceptedWord = -1;
    acceptedCount = 0;
}

void CDTracker::process (const float* left, const float* right, double* speedOut, double* timeOut, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float l = left[i];
        const float r = float (-2.0 * double (right[i]));   // the quadrature channel is recorded at -1/2
        const auto slot = size_t (sampleIndex & (kRing - 1));
        ringLeft[slot] = l;
        ringRight[slot] = r;

        const double magnitude = std::abs (double (r));
        if (magnitude > peak)
            peak = magnitude;
        else
            peak = std::max (0.0, peak - decay);

        timeOut[i] = -1.0;
        if (peak < threshold)
        {
            // Lost signal: the speed falls away smoothly instead of jumping to zero, and a
            // frame number half read is forgotten (its rest would come from another place).
            waitForSync = true;
            building = 0;
            bitCount = 0;
            speed *= kLostDecay;
            if (std::abs (speed) < 0.001)
                speed = 0.0;
        }
        else
        {
            const bool rising = l >= 0.0f && lastLeft < 0.0f;
            const bool falling = l < 0.0f && lastLeft >= 0.0f;
            if ((rising || falling) && std::max (magnitude, std::abs (double (lastRight))) >= kMinQuadrature
                && ! isChatter (double (sampleIndex)))
            {
                const double fraction = crossingFraction();
                const double when = double (sampleIndex - 1) + fraction;
                const double rightThere = double (lastRight) + fraction * (double (r) - double (lastRight));
                const int direction = (rising ? 1 : -1) * (rightThere >= 0.0 ? 1 : -1);
                crossing (when, direction, rightThere);
            }
            else if (crossCount > 0 && speed != 0.0)
            {
                // A platter that stops between two crossings: the speed cannot be more than
                // half a cycle over the time since the last one.
                const double since = (double (sampleIndex) - crossTimes[0]) * inverseRate;
                const double most = 0.5 / (since * kCarrierHz);
                if (std::abs (speed) > 1.5 * most)
                    speed = std::copysign (most, speed);
            }

            if (pendingFix)
            {
                pendingFix = false;
                if (std::abs (decoded - tracked) > kFixTolerance)
                {
                    tracked = decoded;
                    timeOut[i] = decoded;
                }
            }
        }

        // Half a sample of difference is rounding, not drift: nudging it would only add
        // a flutter of 0.1 % to a steady signal.
        double nudged = speed;
        if (speed != 0.0)
        {
            const double halfSample = 0.5 * inverseRate;
            if (tracked < decoded - halfSample)      nudged += kNudge;
            else if (tracked > decoded + halfSample) nudged -= kNudge;
        }
        speedOut[i] = nudged;
        tracked += nudged * inverseRate;
        decoded += speed * inverseRate;

        lastLeft = l;
        lastRight = r;
        ++sampleIndex;
    }
}

double CDTracker::crossingFraction() const noexcept
{
    // Where between the last two samples the left channel crosses zero. A straight line
    // through the two misplaces the crossing by an amount that depends on the pulses beside
    // it (the line ignores the curve), which shows as speed jitter; the cubic through the
    // last four samples, refined from the straight line's answer, follows the curve.
    const auto at = [this] (std::int64_t back) { return double (ringLeft[size_t ((sampleIndex - back) & (kRing - 1))]); };
    const double y0 = at (3), y1 = at (2), y2 = at (1), y3 = at (0);   // samples n-3 .. n
    double x = y2 / (y2 - y3);                                           // linear guess in [0, 1]
    if (sampleIndex < 3 || ! std::isfinite (x))
        return std::clamp (x, 0.0, 1.0);
    // Lagrange cubic through t = -2, -1, 0, 1 (t = 0 at sample n-1).
    const auto cubic = [&] (double t, double& slope)
    {
        const double a = t + 2.0, b = t + 1.0, c = t, d = t - 1.0;
        const double l0 = -b * c * d / 6.0, l1 = a * c * d / 2.0, l2 = -a * b * d / 2.0, l3 = a * b * c / 6.0;
        slope = y0 * -(c * d + b * d + b * c) / 6.0 + y1 * (c * d + a * d + a * c) / 2.0
              - y2 * (b * d + a * d + a * b) / 2.0 + y3 * (b * c + a * c + a * b) / 6.0;
        return y0 * l0 + y1 * l1 + y2 * l2 + y3 * l3;
    };
    for (int i = 0; i < 3; ++i)
    {
        double slope = 0.0;
        const double value = cubic (x, slope);
        if (slope == 0.0)
            break;
        x = std::clamp (x - value / slope, 0.0, 1.0);
    }
    return x;
}

bool CDTracker::isChatter (double now) const noexcept
{
    // Noise around a crossing makes the left channel cross zero two or three times within
    // a sample or two. At the speed known so far crossings are half a cycle apart; one
    // that follows the last within a quarter of that is the same crossing again.
    if (crossCount == 0 || speed == 0.0)
        return false;
    const double halfCycle = rate / (2.0 * kCarrierHz * std::abs (speed));
    return now - crossTimes[0] < 0.25 * halfCycle;
}

void CDTracker::crossing (double when, int direction, double rightNow) noexcept
{
    for (int k = 4; k > 0; --k)
    {
        crossTimes[size_t (k)] = crossTimes[size_t (k - 1)];
        crossDirections[size_t (k)] = crossDirections[size_t (k - 1)];
        crossBoundary[size_t (k)] = crossBoundary[size_t (k - 1)];
    }
    crossTimes[0] = when;
    crossDirections[0] = direction;
    crossBoundary[0] = rightNow > 0.0;
    crossCount = std::min (crossCount + 1, 5);

    if (crossCount < 5)
        return;
    const double span = (crossTimes[0] - crossTimes[4]) * inverseRate;
    if (span > 0.0)
        speed = 2.0 / (span * direction * kCarrierHz);

    // A cycle runs from one crossing where the quadrature channel is positive to the next.
    const bool consistent = crossDirections[0] == direction && crossDirections[1] == direction
                            && crossDirections[2] == direction;
    const double magnitude = std::abs (speed);
    if (crossBoundary[0] && crossBoundary[2] && consistent && magnitude >= kMinDataSpeed && magnitude <= kMaxDataSpeed)
        decodeCycle (crossTimes[2], crossTimes[0], direction);
}

double CDTracker::residualAt (double when) const noexcept
{
    const double whole = std::floor (when);
    const double f = when - whole;
    const auto i = static_cast<std::int64_t> (whole);
    return double (residual[size_t (i & (kRing - 1))]) * (1.0 - f) + double (residual[size_t ((i + 1) & (kRing - 1))]) * f;
}

void CDTracker::decodeCycle (double start, double end, int direction) noexcept
{
    const double length = end - start;
    if (! (length > 2.0) || length >= double (kRing - 8))
        return;

    const auto first = static_cast<std::int64_t> (std::floor (start));
    const auto last = static_cast<std::int64_t> (std::ceil (end));

    // A frame number is read from consecutive cycles only: a cycle that does not start
    // where the last one ended (a dropout, a skip) starts over at the next sync.
    const bool contiguous = std::abs (start - lastCycleEnd) < 0.5;
    lastCycleEnd = end;
    if (! contiguous)
    {
        waitForSync = true;
        building = 0;
        bitCount = 0;
    }

    // The carrier's amplitude from the quadrature channel's power over the cycle: unlike its
    // largest sample, that barely moves with noise.
    double power = 0.0;
    int count = 0;
    for (auto k = std::int64_t (std::ceil (start)); double (k) <= end; ++k, ++count)
    {
        const double v = ringRight[size_t (k & (kRing - 1))];
        power += v * v;
    }
    const double amplitude = count > 0 ? std::sqrt (2.0 * power / count) : 0.0;

    // Take the carrier away; the pulses are what is left.
    for (auto k = first; k <= last; ++k)
    {
        const double p = (double (k) - start) / length;
        const double phase = direction > 0 ? kTwoPi * p : kTwoPi * (1.0 - p);
        const auto slot = size_t (k & (kRing - 1));
        residual[slot] = float (double (ringLeft[slot]) - amplitude * std::sin (phase));
    }

    int bits = 0;
    const double limit = amplitude / 6.0;
    for (int j = 0; j < 6; ++j)
    {
        const int bit = std::abs (residualAt (start + length * double (2 * j + 1) / 12.0)) > limit ? 1 : 0;
        if (direction > 0)
            bits = (bits << 1) | bit;      // slot 0 arrives first: most significant first
        else
            bits |= bit << j;              // slot 5 arrives first: least significant first
    }
    symbol (bits, direction);
}

void CDTracker::symbol (int bits, int direction) noexcept
{
    if (bits == 63)
    {
        building = 0;
        bitCount = 0;
        waitForSync = false;
        return;
    }
    if (waitForSync)
        return;

    if ((bits & 32) != 0 || oddParity (bits & 31) == 0)
    {
        building = 0;
        bitCount = 0;
        waitForSync = true;
        return;
    }

    const auto nibble = std::uint32_t ((bits >> 1) & 15);
    if (direction > 0)
        building = ((building << 4) | nibble) & 0xFFFFFu;
    else
        building = (building >> 4) | (nibble << 16);
    bitCount += 4;

    if (bitCount >= 20)
    {
        word (building, direction);
        building = 0;
        bitCount = 0;
        waitForSync = true;
    }
}

void CDTracker::word (std::uint32_t w, int direction) noexcept
{
    const auto previous = lastWords[0];
    lastWords[1] = lastWords[0];
    lastWords[0] = std::int64_t (w);
    if (previous < 0 || std::int64_t (w) != previous + direction)
        return;

    decoded = direction > 0 ? (double (w) + 1.0) * kFrameSeconds : (double (w) + 1.0 / 6.0) * kFrameSeconds;
    pendingFix = true;
    fixed = true;
    acceptedWord = std::int64_t (w);
    ++acceptedCount;
}

} // namespace pt
