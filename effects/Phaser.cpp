/*
 * Runs a stereo phaser. Each sample feeds the input plus the previous chain output through eight
 * first-order all-pass sections per channel and blends the result with the dry input. Every 32
 * samples, process flushes tiny states and derives each channel's coefficient from the LFO phase
 * through triangle, corner and allPassCoefficient.
 */
#include "effects/Phaser.h"

#include "effects/BeatLength.h"
#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

Phaser::Phaser() noexcept
{
    // One sweep per bar at moderate feedback: audible movement that does not whistle.
    setParameter (0, 0.5f);
    setParameter (1, 0.5f);
    setParameter (2, 0.5f);
    setParameter (3, 0.6f);
    setParameter (6, 1.0f);
    levels.settle();
}

void Phaser::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Zero forces a fresh coefficient on the first sample.
    controlCountdown = 0;
}

void Phaser::reset() noexcept
{
    for (auto& c : channels)
        c = Channel {};
    phase = 0;
    controlCountdown = 0;
}

void Phaser::setParameter (int index, float value) noexcept
{
    const float v = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    switch (index)
    {
        case 0: levels.setDryWet (v); break;
        case 1: feedback = 0.2 + 0.6 * v; break;
        // There is no glide here: the new offset takes effect at the next coefficient update.
        case 2: rightOffset = std::uint32_t (std::llround (double (v) * 4294967296.0) & 0xffffffffll); break;
        case 3: beatLength = BeatLength::otherBeats (v); break;
        case 4: levels.setOff (v >= 0.5f); break;
        case 6: polarity = v < 0.5f ? -1.0 : 1.0; break;
        default: break;
    }
}

double Phaser::triangle (std::uint32_t p) noexcept
{
    const auto s = std::int32_t (p);
    // The arithmetic shift fills bits 16 and up with the sign, so the XOR mirrors the second half
    // turn. For example, 0x40000000 gives 16384, 0x80000000 gives 32767, and 0xC0000000 gives
    // 16383.
    const std::int32_t folded = ((s >> 15) ^ s) >> 16;   // 0..32767 and back
    return folded / 16384.0 - 1.0;
}

double Phaser::corner (double tri, double fs) noexcept
{
    // A triangle value of -1 gives about 561 Hz, 0 gives 1000 Hz and +1 about 1782 Hz.
    return std::clamp (1000.0 * std::pow (2.0, tri * 1000.0 / 1200.0), 10.0, 0.49 * fs);
}

// The bilinear all-pass: its phase passes -90 degrees exactly at the corner at every
// sample rate, so the notches sit where the sweep says, also at 96 kHz.
double Phaser::allPassCoefficient (double hz, double fs) noexcept
{
    const double t = std::tan (3.14159265358979323846 * hz / fs);
    // At 1000 Hz and 44.1 kHz, t is about 0.0714 and the coefficient about -0.867.
    return (t - 1.0) / (t + 1.0);
}

void Phaser::process (float* left, float* right, int n, double tempo) noexcept
{
    const double hz = tempo > 0.0 ? tempo / (beatLength * 60.0) : 0.0;
    const auto increment = std::uint32_t (hz / sampleRate * 4294967296.0);
    float* buffers[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        if (levels.isIdle())
        {
            // Clears the sections once; with last at 0, later idle blocks skip the reset.
            if (channels[0].last != 0.0 || channels[1].last != 0.0)
                reset();
            return;
        }

        if (controlCountdown <= 0)
        {
            // Tiny states become 0 here, every 32 samples, rather than at every section of
            // every sample: no state can sink into the denormal range in between.
            for (auto& c : channels)
            {
                for (int s = 0; s < kSections; ++s)
                {
                    c.u1[s] = flushBelow (c.u1[s], 1.0e-30);
                    c.y1[s] = flushBelow (c.y1[s], 1.0e-30);
                }
                c.last = flushBelow (c.last, 1.0e-30);
            }
            const std::uint32_t offsets[2] = { 0u, rightOffset };
            for (int ch = 0; ch < 2; ++ch)
                channels[ch].coefficient = allPassCoefficient (corner (triangle (phase + offsets[ch] + 0x40000000u), sampleRate), sampleRate);
            controlCountdown = kControlInterval;
        }
        --controlCountdown;

        const auto mix = levels.next();
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = channels[ch];
            const double x = buffers[ch][i];
            // Feedback is taken from the previous sample's chain output.
            double u = x + c.last * feedback * polarity;
            for (int s = 0; s < kSections; ++s)
            {
                // Computes y = a u + u1 - a y1, with u1 and y1 holding the section's previous
                // input and output.
                const double y = (u - c.y1[s]) * c.coefficient + c.u1[s];
                c.u1[s] = u;
                c.y1[s] = y;
                u = y;
            }
            c.last = u;
            buffers[ch][i] = flushDenormal (float (x * mix.offMix + (u * mix.wet + x * mix.dry) * (1.0f - mix.offMix)));
        }
        phase += increment;
    }
}

} // namespace pt
