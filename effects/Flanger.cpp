/*
 * Runs a stereo flanger. Each sample reads both delay lines at a delay that a sine LFO sweeps with
 * the beat, writes the input plus the fed-back delayed signal, and blends the result with the dry
 * input. setParameter stores scaled values that process reads, and a new right-channel offset
 * starts a glide that process advances one sample at a time. If prepare has not run, process
 * leaves the audio untouched.
 */
#include "effects/Flanger.h"

#include "effects/BeatLength.h"
#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

Flanger::Flanger() noexcept
{
    // Builds the static table here, outside the audio thread, so the first process call does not
    // pay for it.
    sineTable();
    setParameter (0, 0.5f);
    setParameter (1, 0.7f);
    setParameter (2, 0.5f);
    setParameter (3, 0.7f);
    setParameter (6, 1.0f);
    previousOffset = rightOffset;
    levels.settle();
}

// A sine: the classic jet sweep. It spends most of its time near the turning points, where
// the comb teeth move slowly and the ear hears the sweep most clearly; a triangle would
// put an audible corner at each turn.
const std::array<std::int32_t, Flanger::kTableSize + 1>& Flanger::sineTable() noexcept
{
    static const auto table = []
    {
        std::array<std::int32_t, kTableSize + 1> t {};
        // The extra entry repeats the full-turn value, so delayAt can read index + 1 for every
        // index up to 4095.
        for (int i = 0; i <= kTableSize; ++i)
            t[size_t (i)] = std::int32_t (std::lround (32767.0 * std::sin (2.0 * 3.14159265358979323846 * i / kTableSize)));
        return t;
    }();
    return table;
}

void Flanger::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    for (auto& line : lines)
        if (line.size() != size_t (kLineLength))
            line.assign (size_t (kLineLength), 0.0f);
    // At 44.1 kHz depth is 5644 and baseOffset 2890137, so the delay from delayAt spans about 90
    // to 178 samples.
    depth = std::int64_t (0.004 * 32.0 * sampleRate);        // a 4 ms sweep
    baseOffset = std::int64_t (0.001 * 65536.0 * sampleRate); // 1 ms base delay
}

void Flanger::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    phase = 0;
    previousOffset = rightOffset;
    glideRemaining = 0;
}

void Flanger::setParameter (int index, float value) noexcept
{
    const float v = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    switch (index)
    {
        case 0: levels.setDryWet (v); break;
        case 1: feedback = 0.2f + 0.6f * v; break;
        case 2:
        {
            // A value of 1 wraps to 0, a full turn, which is the same as no offset; 0.5 gives half
            // a turn.
            const auto offset = std::uint32_t (std::llround (double (v) * 4294967296.0) & 0xffffffffll);
            if (offset != rightOffset)
            {
                // Each new value restarts the glide from the offset in force.
                previousOffset = rightOffset;
                rightOffset = offset;
                glideRemaining = kGlideSamples;
            }
            break;
        }
        case 3: beatLength = BeatLength::otherBeats (v); break;
        case 4: levels.setOff (v >= 0.5f); break;
        case 6: polarity = v < 0.5f ? -1.0f : 1.0f; break;
        default: break;
    }
}

std::int64_t Flanger::delayAt (std::uint32_t p) const noexcept
{
    const auto& table = sineTable();
    const std::uint32_t index = p >> 20;
    const std::int64_t fraction = p & 0xfffff;
    const std::int64_t a = table[index], b = table[index + 1];
    const std::int64_t value = a + (((b - a) * fraction) >> 20);
    // The swing is value times depth over 64, centred on (depth + 128) * 1024 plus baseOffset, all
    // in 16.16 samples.
    return ((value * depth) >> 6) + (depth + 128) * 1024 + baseOffset;
}

void Flanger::process (float* left, float* right, int n, double tempo) noexcept
{
    if (lines[0].empty())
        return;

    const double hz = tempo > 0.0 ? tempo / (beatLength * 60.0) : 0.0;
    // At 120 bpm and 8 beats this gives 0.25 Hz, an increment of about 24348 per sample at 44.1
    // kHz. Each 32-bit wrap completes one cycle.
    const auto increment = std::uint32_t (hz / sampleRate * 4294967296.0);
    float* channels[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        // This is checked per sample, so once the flanger is idle the rest of the block stays dry.
        // Because reset sets writeIndex to 0, the lines are cleared only once.
        if (levels.isIdle())
        {
            if (writeIndex != 0)
                reset();
            return;
        }

        std::int64_t delays[2];
        delays[0] = delayAt (phase);
        delays[1] = delayAt (phase + rightOffset);
        if (glideRemaining > 0)
        {
            const std::int64_t from = delayAt (phase + previousOffset);
            // Moves the right delay linearly from the old offset's delay to the new one.
            delays[1] = from + (delays[1] - from) * (kGlideSamples - glideRemaining) / kGlideSamples;
            --glideRemaining;
        }

        const auto mix = levels.next();
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& line = lines[ch];
            // Keeps the delay between one and 2046 samples, so both taps lie behind the write
            // position.
            const std::int64_t d = std::clamp<std::int64_t> (delays[ch], 65536, std::int64_t (kLineLength - 2) << 16);
            const int whole = int (d >> 16);
            const float t = float (d & 0xffff) * (1.0f / 65536.0f);
            const int i0 = (writeIndex - whole) & (kLineLength - 1);
            const int i1 = (i0 - 1) & (kLineLength - 1);
            const float delayed = flushDenormal (line[size_t (i0)] + (line[size_t (i1)] - line[size_t (i0)]) * t);

            const float x = channels[ch][i];
            line[size_t (writeIndex)] = flushDenormal (x + delayed * feedback * polarity);
            channels[ch][i] = (delayed * mix.wet + x * mix.dry) * (1.0f - mix.offMix) + x * mix.offMix;
        }

        writeIndex = (writeIndex + 1) & (kLineLength - 1);
        phase += increment;
    }
}

} // namespace pt
