/*
 * Runs the chosen decoder over each block in 32-sample chunks. It turns the decoder's output into
 * the deck's per-sample speed, an optional start-of-block position and a ring of chunk speeds.
 * Only process writes speeds, rawHistory and the history ring. Other threads read the ring through
 * historyWritten, which is published with release ordering. The learn handshake uses three flags:
 * requestLearn sets learnRequest, the next process consumes it and fills learned, and takeLearned
 * hands the result over once.
 */
#include "timecode/DeckTimecode.h"

#include <algorithm>
#include <cmath>

namespace pt
{

DeckTimecode::DeckTimecode()
{
    // Each slot holds a defined 0.0 before the first chunk is written.
    for (auto& h : history)
        h.store (0.0f, std::memory_order_relaxed);
    // Prepares with a 44.1 kHz rate and room for 16384 samples, so process works before the host
    // calls prepare.
    prepare (44100.0, 16384);
}

void DeckTimecode::prepare (double sampleRate, int maxBlock)
{
    // A non-positive rate keeps the previous one.
    if (sampleRate > 0.0)
        rate = sampleRate;
    // Always at least one chunk long, so a tiny maxBlock still leaves room for a full chunk.
    speeds.assign (size_t (std::max (maxBlock, kChunk)), 0.0f);
    cd.setSampleRate (rate);
    carrier.setSampleRate (rate);
}

void DeckTimecode::reset() noexcept
{
    // The calibrated history and its count are left alone, so the editor's history carries on
    // across a reset.
    cd.reset();
    carrier.reset();
    scopeImage.reset();
    rawHistory.fill (0.0f);
}

double DeckTimecode::thresholdFromDb (double db) noexcept
{
    // Converts dB to linear amplitude. For example, -32 dB gives 10^-1.6, about 0.0251, which is
    // the default threshold.
    return std::pow (10.0, db / 20.0);
}

TimecodeTracker& DeckTimecode::trackerFor (int brand) noexcept
{
    // Any value other than 0, including one out of range, selects the carrier follower; process
    // clamps the brand first.
    if (brand == 0)
        return cd;
    return carrier;
}

float DeckTimecode::historySpeed (int age) const noexcept
{
    const auto written = historyWritten.load (std::memory_order_acquire);
    // Counts the newest chunk as age 0. With 1030 chunks written, age 0 reads slot 1029 % 1024 =
    // 5. Ages at or past min(written, 1024) return 0.
    if (age < 0 || std::uint64_t (age) >= std::min<std::uint64_t> (written, kHistory))
        return 0.0f;
    return history[size_t ((written - 1 - std::uint64_t (age)) % kHistory)].load (std::memory_order_relaxed);
}

bool DeckTimecode::takeLearned (double& calibration) noexcept
{
    // The exchange clears the flag, so each learned value is taken once; when nothing is pending,
    // calibration is left untouched.
    if (! learnedReady.exchange (false, std::memory_order_acq_rel))
        return false;
    calibration = learned.load (std::memory_order_relaxed);
    return true;
}

DeckTimecode::Block DeckTimecode::process (const float* inputLeft, const float* inputRight, int n,
                                           const Settings& settings) noexcept
{
    Block out;
    if (settings.mode == Mode::Internal || n <= 0)
    {
        // Records Internal mode, so the next timecode block resets its tracker.
        lastMode = settings.mode;
        return out;
    }

    const int brand = std::clamp (settings.brand, 0, kBrandCount - 1);
    auto& tracker = trackerFor (brand);
    if (brand != lastBrand || lastMode == Mode::Internal)
        tracker.reset();   // a new decoder, or timecode taking over again, starts from nothing
    lastBrand = brand;
    lastMode = settings.mode;
    // Set every block, so a RUMBLE change takes effect on the next block.
    tracker.setThreshold (settings.threshold);

    // The record's place at the block's first sample: where the tracker's time stands now.
    if (settings.mode == Mode::Absolute && brand == 0 && cd.hasFix())
    {
        out.hasPosition = true;
        out.positionSeconds = cd.trackedTime();
    }

    // Samples past the prepared size are not processed.
    n = std::min (n, int (speeds.size()));
    const double gain = settings.invertPhase ? -settings.gain : settings.gain;
    std::array<float, kChunk> left {}, right {};
    std::array<double, kChunk> speed {}, time {};
    // Consumed at the start of the block; a request made during this block waits for the next one.
    const bool learning = learnRequest.exchange (false, std::memory_order_relaxed);

    for (int done = 0; done < n; done += kChunk)
    {
        // The last chunk may be short: 100 samples run as 32, 32, 32 and 4.
        const int count = std::min (kChunk, n - done);
        for (int i = 0; i < count; ++i)
        {
            left[size_t (i)] = float (inputLeft[done + i] * gain);
            right[size_t (i)] = float (inputRight[done + i] * gain);
        }
        scopeImage.process (left.data(), right.data(), count);
        tracker.process (left.data(), right.data(), speed.data(), time.data(), count);

        double sum = 0.0;
        for (int i = 0; i < count; ++i)
        {
            sum += speed[size_t (i)];
            speeds[size_t (done + i)] = float (speed[size_t (i)] * settings.calibration);
        }
        // count is at least 1 here, so the division is defined.
        const double rawAverage = sum / count;
        // Only this thread advances the count, so a relaxed load of its own value is enough. The
        // slot is written before the release store that makes it readable.
        const auto slot = historyWritten.load (std::memory_order_relaxed);
        rawHistory[size_t (slot % kHistory)] = float (rawAverage);
        history[size_t (slot % kHistory)].store (float (rawAverage * settings.calibration), std::memory_order_relaxed);
        historyWritten.store (slot + 1, std::memory_order_release);
    }
    present.store (tracker.signalPresent(), std::memory_order_relaxed);

    if (learning)
    {
        // An unpitched record gives the nominal speed over the last half second; a stopped
        // or unsteady one restores the factory value.
        const auto written = historyWritten.load (std::memory_order_relaxed);
        // At 44.1 kHz, half a second is int(0.5 * 44100 / 32) = 689 chunks, provided that many
        // have been written.
        const auto chunks = std::min<std::uint64_t> ({ written, kHistory, std::uint64_t (0.5 * rate / kChunk) });
        double sum = 0.0, smallest = 1e9, largest = -1e9;
        for (std::uint64_t k = 0; k < chunks; ++k)
        {
            const double v = rawHistory[size_t ((written - 1 - k) % kHistory)];
            sum += v;
            smallest = std::min (smallest, v);
            largest = std::max (largest, v);
        }
        const double average = chunks > 0 ? sum / double (chunks) : 0.0;
        // For example, an average of 1.02 needs a spread under 0.051; it then stores 1 / 1.02,
        // about 0.980.
        const bool steady = chunks > 0 && smallest > 0.25 && largest < 4.0 && largest - smallest < 0.05 * average;
        learned.store (steady ? 1.0 / average : 1.0, std::memory_order_relaxed);
        // The release ordering makes the stored value visible to takeLearned's acquire exchange.
        learnedReady.store (true, std::memory_order_release);
    }

    out.drives = true;
    // Points into speeds, so it holds only until the next process or prepare.
    out.speed = speeds.data();
    return out;
}

} // namespace pt
