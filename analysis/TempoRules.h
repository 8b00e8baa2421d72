#pragma once
// The small rules both analysis workers and the track loader apply to a tracker's
// results: which tracker to use, how a tempo is rounded and bounded, the minimum-tempo
// setting, and the gain factor from a loudness measurement. Pure functions; any thread.

#include "vendor_dsp/TempoTracker.h"

#include <algorithm>
#include <cmath>

namespace pt::tempo
{

constexpr double kMinBpm = 30.0;
constexpr double kMaxBpm = 250.0;
/** Tracks shorter than this get the steady-grid tracker (version 0). */
constexpr double kShortTrackSeconds = 30.0;

/** Tracker version for a track of `frames` frames at `sampleRate`: 1, except 0 for a
    known sample rate and fewer than 30 seconds. */
inline int trackerVersionFor (double frames, double sampleRate) noexcept
{
    return sampleRate != 0.0 && frames / sampleRate < kShortTrackSeconds ? 0 : 1;
}

/** Hundredths, with anything from .995 up going to the next hundredth:
    127.995 -> 128.00, 127.994 -> 127.99. */
inline double quantise (double bpm) noexcept
{
    return std::ceil (bpm * 100.0 - 0.49) / 100.0;
}

inline double clampToRange (double bpm) noexcept
{
    return std::clamp (bpm, kMinBpm, kMaxBpm);
}

/** The tempo a deck and the library keep: quantised, then bounded to 30..250. */
inline double finalTempo (double trackerBpm) noexcept
{
    return clampToRange (quantise (trackerBpm));
}

/** The "BPM detector minimum threshold:" setting's tempo: 60, 80, ... 160 for 0..5. */
inline double minimumTempoFor (int thresholdIndex) noexcept
{
    return 20.0 * thresholdIndex + 60.0;
}

/** Linear deck gain from a ReplayGain value in dB: bounded to +-24 dB, 1.0 at -6 dB. */
inline float autogainFor (double gainDb) noexcept
{
    const double bounded = std::clamp (gainDb, -24.0, 24.0);
    return float (std::pow (10.0, (bounded + 6.0) * 0.05));
}

/** How analysis creates and frees trackers; tests put a scripted tracker here. */
struct TrackerFactory
{
    int (*create) (vendor::ITempoTracker**, int sampleRate, int channels, int version) = &CreateTempoTracker;
    int (*destroy) (vendor::ITempoTracker**) = &DestroyTempoTracker;
};

} // namespace pt::tempo
