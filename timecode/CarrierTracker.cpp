/*
 * Estimates signed playback speed from a stereo quadrature carrier, one sample at a time, and
 * never reports positions. A peak envelope gates the signal; below the threshold the speed decays
 * toward zero. Above it, zero crossings of the left channel, placed between samples by linear
 * interpolation and signed by the interpolated right channel, fill a five-entry history whose span
 * gives the speed relative to nominalHz. Between crossings, the speed is capped so that a stopping
 * platter reads as slowing down.
 */
#include "timecode/CarrierTracker.h"

#include <algorithm>
#include <cmath>

namespace pt
{

CarrierTracker::CarrierTracker()
{
    setSampleRate (44100.0);
}

void CarrierTracker::setSampleRate (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return;
    rate = sampleRate;
    inverseRate = 1.0 / sampleRate;
    // The envelope falls by 10 per second, so a full-scale peak of 1.0 drains in 0.1 s.
    decay = 10.0 / sampleRate;
}

void CarrierTracker::reset() noexcept
{
    speed = peak = 0.0;
    crossTimes.fill (0.0);
    crossCount = 0;
    sampleIndex = 0;
    lastLeft = lastRight = 0.0f;
}

void CarrierTracker::process (const float* left, const float* right, double* speedOut, double* timeOut, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float l = left[i], r = right[i];
        const double magnitude = std::max (std::abs (double (l)), std::abs (double (r)));
        peak = magnitude > peak ? magnitude : std::max (0.0, peak - decay);
        timeOut[i] = -1.0;

        if (peak < threshold)
        {
            // Shrinks by a factor of five per sample: from 1.0, five samples give 0.00032, which
            // snaps to 0.
            speed *= 0.2;
            if (std::abs (speed) < 0.001)
                speed = 0.0;
        }
        else
        {
            const bool rising = l >= 0.0f && lastLeft < 0.0f;
            const bool falling = l < 0.0f && lastLeft >= 0.0f;
            // A crossing within a quarter of the expected spacing of the last is noise
            // chattering around the same crossing.
            const bool chatter = crossCount > 0 && speed != 0.0
                                 && double (sampleIndex) - crossTimes[0] < 0.25 * rate / (2.0 * nominalHz * std::abs (speed));
            if ((rising || falling) && ! chatter)
            {
                // The denominator cannot be zero, because a rising or falling crossing requires
                // the two samples to differ in sign.
                const double fraction = double (lastLeft) / (double (lastLeft) - double (l));
                const double when = double (sampleIndex - 1) + fraction;
                const double rightThere = double (lastRight) + fraction * (double (r) - double (lastRight));
                // Which channel leads is a property of the format; "Learn" does not change
                // it, so forward is taken as the left channel leading.
                const int direction = (rising ? 1 : -1) * (rightThere <= 0.0 ? 1 : -1);
                for (int k = 4; k > 0; --k)
                    crossTimes[size_t (k)] = crossTimes[size_t (k - 1)];
                crossTimes[0] = when;
                crossCount = std::min (crossCount + 1, 5);
                // Five crossings span two cycles. For example, 88.2 samples at 44.1 kHz is 0.002
                // s, giving 2 / (0.002 * 1000) = 1.0, signed by the newest crossing's direction.
                if (crossCount == 5 && crossTimes[0] > crossTimes[4])
                    speed = 2.0 / ((crossTimes[0] - crossTimes[4]) * inverseRate * direction * nominalHz);
            }
            else if (crossCount > 0 && speed != 0.0)
            {
                const double since = (double (sampleIndex) - crossTimes[0]) * inverseRate;
                // At most half a cycle can have passed since the last crossing. After 0.01 s at
                // 1000 Hz the limit is 0.05, so any speed above 0.075 is cut to 0.05.
                const double most = 0.5 / (since * nominalHz);
                if (std::abs (speed) > 1.5 * most)
                    speed = std::copysign (most, speed);
            }
        }

        // timeOut stays -1 because this tracker reports no positions.
        speedOut[i] = speed;
        lastLeft = l;
        lastRight = r;
        ++sampleIndex;
    }
}

} // namespace pt
