#pragma once
// A track's fingerprint for the recommendation library, from what an analysis measured:
// the final tempo, the tracker's pitch-class profile and key, the loudness (the negated ReplayGain
// gain: louder tracks need less) and the band balance.

#include "analysis/BandBalanceMeter.h"
#include "recommender/AudioGenSDK.h"
#include "vendor_dsp/TempoTracker.h"

namespace pt
{

inline void fillFingerprint (audiogen::TrackFingerprint& f, vendor::ITempoTracker& tracker, double bpm,
                             double gainDb, const BandBalanceMeter& bands)
{
    f.bpm = bpm;
    if (tracker.GetPitchClassProfile (f.pitchClass, 0) != 0)
        for (auto& v : f.pitchClass)
            v = 0.0f;
    vendor::KeyInfo key;
    tracker.GetKey (&key, 0);
    f.key = key.key;
    f.loudnessDb = float (-gainDb);
    const auto shares = bands.shares();
    for (int b = 0; b < 3; ++b)
        f.bandShare[b] = shares[size_t (b)];
}

} // namespace pt
