/*
 * Holds the echo engine: prepare sizes the two delay lines once, setParameter maps each 0..1 knob
 * to wet/dry, feedback or beat length, and process does the per-sample work. Each block, process
 * first turns the deck tempo into a delay target in samples. Each sample then reads two taps from
 * a circular line, crossfades them, writes input plus feedback back, and mixes the result through
 * the WetDryMix levels. Once the off switch has faded out, process clears the lines and returns,
 * leaving the rest of the buffer as it came in.
 */
#include "effects/TapeDelay.h"

#include "effects/BeatLength.h"
#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

TapeDelay::TapeDelay() noexcept
{
    // Defaults a DJ can use at once: a 1/4-beat echo at half level, half wet.
    setParameter (0, 0.5f);
    setParameter (2, 0.5f);
    setParameter (3, 0.6f);
    // The ramps snap to the levels just set, so the first block starts there instead of ramping
    // in.
    levels.settle();
}

void TapeDelay::prepare (double newSampleRate, int)
{
    // A rate of zero or below falls back to 44100, so the delay time never comes out zero or
    // negative.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Lines are only assigned when their size differs, so a later prepare does not allocate; it
    // leaves their contents as they are.
    for (auto& line : lines)
        if (line.size() != size_t (kLineLength))
            line.assign (size_t (kLineLength), 0.0f);
    // The next process sets both taps straight to the new target instead of gliding from a delay
    // computed at the old rate.
    tapsPrimed = false;
}

void TapeDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    // With writeIndex and tapCount both zero, the idle branch in process knows the lines are
    // already cleared and does not clear them again.
    tapCount = 0;
    tapsPrimed = false;
}

std::size_t TapeDelay::memoryBytes() const noexcept
{
    return (lines[0].capacity() + lines[1].capacity()) * sizeof (float);
}

void TapeDelay::setParameter (int index, float value) noexcept
{
    // NaN becomes 0 and other values are clamped; indices 1, 5 and 6 are accepted and ignored.
    // Example: parameter 2 at 0.5 gives feedback 0.45.
    const float v = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    switch (index)
    {
        case 0: levels.setDryWet (v); break;
        case 2: feedback = 0.9f * v; break;
        case 3: beatLength = BeatLength::delayBeats (v); break;
        case 4: levels.setOff (v >= 0.5f); break;
        default: break;
    }
}

inline float TapeDelay::readTap (const std::vector<float>& line, double delay) const noexcept
{
    // Linear interpolation between neighbours: writeIndex 10 and delay 12.25 give pos 262141.75,
    // so i0 is 262141, t is 0.75 and i1 is 262142.
    double pos = double (writeIndex) - delay;
    if (pos < 0.0)
        pos += kLineLength;
    const int i0 = int (pos);
    const float t = float (pos - i0);
    // The mask wraps i1 because kLineLength is a power of two.
    const int i1 = (i0 + 1) & (kLineLength - 1);
    return flushDenormal (line[size_t (i0)] + (line[size_t (i1)] - line[size_t (i0)]) * t);
}

void TapeDelay::process (float* left, float* right, int n, double tempo) noexcept
{
    // Before the first prepare the lines are empty and the buffer passes through unchanged.
    if (lines[0].empty())
        return;

    // A tempo of 0 (no track) keeps the last delay time.
    if (tempo > 0.0)
        delayTarget = std::clamp (beatLength * 60.0 / tempo * sampleRate, 1.0, double (kLineLength - 2));
    // The target is beats × 60 / tempo × rate, clamped to the line. Example: 1 beat at 120 BPM and
    // 44100 Hz gives 22050 samples.
    if (! tapsPrimed && delayTarget > 0.0)
    {
        tapOld = tapNew = delayTarget;
        tapsPrimed = true;
    }

    float* channels[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        // Checked per sample because the off ramp can reach idle mid-block; the remaining samples
        // stay as input.
        if (levels.isIdle())
        {
            // The echo tail is cut: a unit switched on again starts from silence.
            if (writeIndex != 0 || tapCount != 0)
                reset();
            return;
        }

        // Every kTapPeriod samples the newer tap becomes the older one and the newer takes the
        // current target. The weight is 0 up to sample 12, then rises to 499/499 = 1 at 511. The
        // crossfade therefore ends on the newer tap just before the swap, so the output does not
        // jump.
        if (++tapCount >= kTapPeriod)
        {
            tapCount = 0;
            tapOld = tapNew;
            tapNew = delayTarget;
        }
        const float weight = tapCount < kCrossfadeStart ? 0.0f
                                                        : float (tapCount - kCrossfadeStart) / float (kCrossfadeLength);
        const auto mix = levels.next();

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& line = lines[ch];
            const float x = channels[ch][i];
            const float older = readTap (line, tapOld);
            const float newer = readTap (line, tapNew);
            const float delayed = older + (newer - older) * weight;
            const float written = flushDenormal (x + feedback * delayed);
            line[size_t (writeIndex)] = written;
            // An offMix of 1 returns x exactly. An offMix of 0 gives wet × (input plus echo) + dry
            // × input.
            channels[ch][i] = x * mix.offMix + (written * mix.wet + x * mix.dry) * (1.0f - mix.offMix);
        }
        writeIndex = (writeIndex + 1) & (kLineLength - 1);
    }
}

} // namespace pt
