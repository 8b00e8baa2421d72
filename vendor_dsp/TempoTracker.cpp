/*
 * Offline tempo, beat, bar and key analysis behind a C entry point. Audio fed through ProcessData
 * builds the feature sets; FlushBuffer, run once directly or by the first GetTempoEstimate or
 * ComputeResults, finds the span of music by energy, normalises every onset envelope over it and
 * estimates a tempo. ComputeResults tracks beats, corrects their phase, settles the tempo octave
 * when no hint is set, maps beats back to input frames and finds the downbeat and bar length; the
 * Get methods only read what it stored. Instances come from CreateTempoTracker and end through
 * Release, called by DestroyTempoTracker.
 */
#include "vendor_dsp/TempoTracker.h"

#include "common/ScopedFlushDenormals.h"

#include "vendor_dsp/TempoTrackerBeats.h"
#include "vendor_dsp/TempoTrackerChroma.h"
#include "vendor_dsp/TempoTrackerDownbeat.h"
#include "vendor_dsp/TempoTrackerFeatures.h"
#include "vendor_dsp/TempoTrackerInduction.h"
#include "vendor_dsp/TempoTrackerOctave.h"
#include "vendor_dsp/TempoTrackerPhase.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace pt::vendor
{

namespace
{
// Where the music is: frames within 50 dB of the loudest part.
constexpr double kActiveBelowPeakDb = 50.0;
// The onset envelope is made relative to its surroundings over about a fifth of a second
// either way, so that loud passages do not outweigh quiet ones.
constexpr int kLocalMeanFrames = 16;
// For the tempo the low band counts half again: kick drums and bass notes carry the pulse
// through swung or syncopated parts where the upper bands are busy with the subdivision.
// Beat positions use all bands alike, since bass lines often sit on the offbeats.
constexpr float kLowBandWeight = 0.5f;

// Subtracts from each value the mean of a window reaching up to 16 frames either side, clipped at
// the ends, keeps only the excess above zero, then scales everything so the mean square over
// [from, to) is 1. Prefix sums give each window mean in constant time: with i = 3 the window is a
// = 0, b = 20, and the mean is (prefix[20] - prefix[0]) / 20.
std::vector<float> relativeOnsets (const std::vector<float>& x, int from, int to)
{
    const int n = int (x.size());
    std::vector<float> out (size_t (n), 0.0f);
    if (n == 0)
        return out;
    std::vector<double> prefix (size_t (n + 1), 0.0);
    for (int i = 0; i < n; ++i)
        prefix[size_t (i + 1)] = prefix[size_t (i)] + x[size_t (i)];
    for (int i = 0; i < n; ++i)
    {
        const int a = std::max (0, i - kLocalMeanFrames), b = std::min (n, i + kLocalMeanFrames + 1);
        const double mean = (prefix[size_t (b)] - prefix[size_t (a)]) / (b - a);
        out[size_t (i)] = float (std::max (0.0, double (x[size_t (i)]) - mean));
    }
    // Unit mean square over the music.
    double sq = 0.0;
    int count = 0;
    // The span is clipped to the vector; an empty span leaves count 0 and rms 0.
    for (int i = std::max (0, from); i < std::min (n, to); ++i, ++count)
        sq += double (out[size_t (i)]) * out[size_t (i)];
    const double rms = count > 0 ? std::sqrt (sq / count) : 0.0;
    // Below this threshold, as for silence or an empty span, the values are returned unscaled
    // rather than divided by almost nothing.
    if (rms > 1e-12)
        for (auto& v : out)
            v = float (v / rms);
    return out;
}
}

/** The tracker both versions share; the version only decides whether tempo changes are
    followed (1) or one steady grid is fitted (0, short clips have too few beats to tell
    a change from a wobble). */
class TempoTrackerImpl : public ITempoTracker
{
public:
    TempoTrackerImpl (int sampleRate, int channels, int version)
        : rate (sampleRate), numChannels (channels), kind (version), features (double (sampleRate))
    {
    }
    virtual ~TempoTrackerImpl() = default;

    // Deletes the object, so instances must be made with new, as CreateTempoTracker does, and are
    // gone after this call.
    void Release() override { delete this; }

    int ProcessData (const float* const* channels, int frames) override
    {
        // Only the first channel is required; the second is passed only for a tracker made with
        // two channels, and zero frames are accepted.
        if (channels == nullptr || channels[0] == nullptr || frames < 0)
            return -1;
        const ScopedFlushDenormals noDenormals;
        features.process (channels[0], numChannels > 1 ? channels[1] : nullptr, frames);
        return 0;
    }

    // Sets flushed first, so the lazy callers run it at most once; a direct call recomputes from
    // everything fed so far.
    int FlushBuffer (int) override
    {
        flushed = true;
        const auto& energy = features.energy();
        const int n = int (energy.size());
        float peak = 0.0f;
        for (float v : energy)
            peak = std::max (peak, v);
        // Energy is treated as a power: 10^(-50/10) puts the floor at 1e-5 of the peak, e.g. 0.001
        // for a peak of 100.
        const float floor = peak * float (std::pow (10.0, -kActiveBelowPeakDb / 10.0));
        activeStart = 0;
        activeEnd = 0;
        // With a zero peak, as for silence or no input, both ends stay 0 and the span is empty.
        if (peak > 0.0f)
        {
            // Frames at or below the floor are trimmed from both ends: energies [0, 5, 100, 3, 0]
            // with floor 0.001 give the span [1, 4).
            while (activeStart < n && energy[size_t (activeStart)] <= floor)
                ++activeStart;
            activeEnd = n;
            while (activeEnd > activeStart && energy[size_t (activeEnd - 1)] <= floor)
                --activeEnd;
        }

        const auto all = relativeOnsets (features.onset(), activeStart, activeEnd);
        const auto low = relativeOnsets (features.lowOnset(), activeStart, activeEnd);
        envelope = all;
        lowEnvelope = low;
        percussiveEnvelope = relativeOnsets (features.percussiveOnset(), activeStart, activeEnd);
        lowPercussiveEnvelope = relativeOnsets (features.lowPercussiveOnset(), activeStart, activeEnd);
        {
            // The drums above the low band: snares, claps, hats.
            const auto& drums = features.percussiveOnset();
            const auto& lowDrums = features.lowPercussiveOnset();
            std::vector<float> high (drums.size());
            for (size_t i = 0; i < drums.size(); ++i)
                high[i] = std::max (0.0f, drums[i] - (i < lowDrums.size() ? lowDrums[i] : 0.0f));
            highPercussiveEnvelope = relativeOnsets (high, activeStart, activeEnd);
        }
        tempoEnvelope.resize (all.size());
        // E.g. an all-band value of 2.0 and a low-band value of 1.0 give 2.5.
        for (size_t i = 0; i < all.size(); ++i)
            tempoEnvelope[i] = all[i] + kLowBandWeight * low[i];

        std::vector<float> active (tempoEnvelope.begin() + activeStart, tempoEnvelope.begin() + activeEnd);
        std::vector<float> activeLow (low.begin() + activeStart, low.begin() + activeEnd);
        // Tempo is estimated on the active span only, with the low band alone as an extra cue; 0.0
        // stands for no hint.
        estimate = TempoTrackerInduction::estimate (active, features.frameRate(), 0.0, &activeLow);
        return 0;
    }

    std::int64_t GetFramesProcessed() const override { return features.framesFed(); }
    int GetSampleRate() const override { return rate; }
    int GetVersion() const override { return kind; }
    float GetSteadiness() const override { return float (steadiness); }

    float GetTempoEstimate() override
    {
        if (! flushed)
            FlushBuffer (0);
        return float (estimate.bpm);
    }

    int SetTempoHint (float hintBpm) override
    {
        hint = std::isfinite (hintBpm) && hintBpm > 0.0f ? double (hintBpm) : 0.0;
        return 0;
    }

    int ComputeResults (float, int, int, int) override
    {
        if (! flushed)
            FlushBuffer (0);
        beats.clear();
        bpm = 0.0;
        downbeat = 0;
        beatsPerBar = 4;

        // With a hint the tempo is estimated again over the same span with that hint and without
        // the low-band cue; without one the estimate from FlushBuffer is reused.
        auto tempo = estimate;
        if (hint > 0.0)
        {
            std::vector<float> active (tempoEnvelope.begin() + activeStart, tempoEnvelope.begin() + activeEnd);
            tempo = TempoTrackerInduction::estimate (active, features.frameRate(), hint);
        }
        // No tempo found: the results stay empty with bpm 0, downbeat 0 and 4 beats per bar, yet
        // the call still returns 0.
        if (tempo.periodFrames <= 0.0)
            return 0;

        // Version 0 asks the beat tracker for one steady grid.
        auto tracked = TempoTrackerBeats::track (envelope, tempo.periodFrames, activeStart, activeEnd, kind == 0);
        const double shift = TempoTrackerPhase::beatShift (tracked, envelope, lowEnvelope, features.chroma(),
                                                           TempoTrackerFeatures::kChromaEvery,
                                                           TempoTrackerFeatures::kChromaLag, percussiveEnvelope,
                                                           lowPercussiveEnvelope);
        if (shift != 0.0)
            TempoTrackerBeats::shiftGrid (tracked, shift, activeStart, activeEnd);
        if (hint <= 0.0 && tracked.period > 0.0)
        {
            // The drums' pattern settles the octave that the envelope's periodicities leave open.
            bool keepOdd = false;
            // The current tempo in BPM is 60 * frame rate / period: at 100 frames per second a
            // period of 50 frames is 120 BPM.
            const double factor = TempoTrackerOctave::factor (
                tracked, 60.0 * features.frameRate() / tracked.period, envelope, lowPercussiveEnvelope, highPercussiveEnvelope,
                lowEnvelope, keepOdd);
            if (factor != 1.0)
                TempoTrackerOctave::apply (tracked, factor, keepOdd, activeStart, activeEnd);
        }
        steadiness = tracked.steadiness;
        const double fps = features.frameRate();
        std::vector<double> kept;
        for (size_t i = 0; i < tracked.beats.size(); ++i)
        {
            // Beats are converted from feature frames to input frames and rounded; any before 0 or
            // at or beyond the frames fed are dropped, and `kept` holds the surviving beats in
            // feature frames so bar indices match `beats`.
            const double at = std::round (features.inputFrameOf (tracked.beats[i]));
            if (at < 0.0 || at >= double (features.framesFed()))
                continue;
            BeatInfo info;
            info.position = int (at);
            // Each beat's BPM comes from its own period, so with tempo changes it can differ from
            // the overall bpm.
            info.bpm = float (60.0 * fps / tracked.periods[i]);
            beats.push_back (info);
            kept.push_back (tracked.beats[i]);
        }
        if (tracked.period > 0.0)
            bpm = 60.0 * fps / tracked.period;

        const auto bars = TempoTrackerDownbeat::find (kept, features.lowOnset(), features.chroma(),
                                                      TempoTrackerFeatures::kChromaEvery,
                                                      TempoTrackerFeatures::kChromaLag);
        // The downbeat index is clamped to the last beat, and is 0 when there are no beats.
        downbeat = beats.empty() ? 0 : std::min (bars.firstDownbeat, int (beats.size()) - 1);
        beatsPerBar = bars.beatsPerBar;
        return 0;
    }

    // These getters ignore their int arguments.
    int GetNumBeats (int) override { return int (beats.size()); }
    double GetBpm (int) override { return bpm; }
    int GetBeatsPerBar (int) override { return beatsPerBar; }
    int GetDownbeatIndex (int, int) override { return downbeat; }

    int GetBeat (BeatInfo* out, int index, int) override
    {
        // Returns -1 for a null output or an index outside the beats found.
        if (out == nullptr || index < 0 || index >= int (beats.size()))
            return -1;
        *out = beats[size_t (index)];
        return 0;
    }

    int GetPitchClassProfile (float* out, int) override
    {
        const auto& chroma = features.chroma();
        const int frames = int (chroma.size() / 12);
        if (out == nullptr || frames == 0)
            return -1;
        // The chroma holds 12 values per frame; the profile is summed over the whole analysed
        // range and then normalised so the twelve outputs add up to 1.
        const auto shape = chromaProfile (chroma, -double (TempoTrackerFeatures::kChromaLag),
                                          double (frames * TempoTrackerFeatures::kChromaEvery),
                                          TempoTrackerFeatures::kChromaEvery, TempoTrackerFeatures::kChromaLag);
        double total = 0.0;
        for (double v : shape.sum)
            total += v;
        // Written with a negation so that a NaN total also returns -1.
        if (! (total > 0.0))
            return -1;
        for (int k = 0; k < 12; ++k)
            out[k] = float (shape.sum[size_t (k)] / total);
        return 0;
    }

    int SetKeyDetection (int enabled) override
    {
        // Key detection can be switched only before any audio has been fed.
        if (features.framesFed() > 0)
            return -1;
        features.setKeyDetection (enabled != 0);
        return 0;
    }

    int GetKey (KeyInfo* out, int) override
    {
        if (out == nullptr)
            return -1;
        const auto found = features.key().estimate();
        out->key = found.key;
        out->confidence = float (found.confidence);
        out->tuningCents = float (found.tuningCents);
        // The output is filled even when no key was found, but -1 is returned then.
        return found.key >= 0 ? 0 : -1;
    }

private:
    int rate;
    int numChannels;
    int kind;
    TempoTrackerFeatures features;
    bool flushed = false;
    std::vector<float> envelope;        // all bands: where the beats are
    std::vector<float> tempoEnvelope;   // low band added: how fast they come
    std::vector<float> lowEnvelope;     // the low band alone: kick drums and bass notes
    std::vector<float> percussiveEnvelope;  // short broadband events only: the drums
    std::vector<float> lowPercussiveEnvelope;  // the drums below 150 Hz: kicks, not bass notes
    std::vector<float> highPercussiveEnvelope; // the drums above 150 Hz: snares, claps, hats
    // The half-open range of feature frames kept by FlushBuffer; both 0 when the energy peak is 0.
    int activeStart = 0, activeEnd = 0;
    TempoTrackerInduction::Result estimate;
    // 0 means no hint; SetTempoHint stores 0 for non-finite or non-positive values.
    double hint = 0.0;
    double steadiness = 0.0;
    std::vector<BeatInfo> beats;
    double bpm = 0.0;
    int downbeat = 0;
    int beatsPerBar = 4;
};

/** The classic tracker: one steady grid. */
class CTempoTracker final : public TempoTrackerImpl
{
public:
    CTempoTracker (int sampleRate, int channels) : TempoTrackerImpl (sampleRate, channels, 0) {}
};

/** The newer tracker: follows tempo changes where the music is not steady. */
class CTempoTracker3 final : public TempoTrackerImpl
{
public:
    CTempoTracker3 (int sampleRate, int channels) : TempoTrackerImpl (sampleRate, channels, 1) {}
};

} // namespace pt::vendor

// A null out pointer fails; an unknown version returns kTempoTrackerOk with *out left null, so
// callers must check the pointer too; sample rates outside 4000..768000 Hz or channel counts other
// than 1 or 2 fail, as does an allocation failure.
extern "C" int CreateTempoTracker (pt::vendor::ITempoTracker** out, int sampleRate, int channels, int version)
{
    using namespace pt::vendor;
    if (out == nullptr)
        return kTempoTrackerCreationFailed;
    *out = nullptr;
    if (version != 0 && version != 1)
        return kTempoTrackerOk;
    if (sampleRate < 4000 || sampleRate > 768000 || channels < 1 || channels > 2)
        return kTempoTrackerCreationFailed;
    try
    {
        if (version == 0)
            *out = new CTempoTracker (sampleRate, channels);
        else
            *out = new CTempoTracker3 (sampleRate, channels);
    }
    catch (const std::bad_alloc&)
    {
        return kTempoTrackerCreationFailed;
    }
    return kTempoTrackerOk;
}

// A null pointer or null instance gives kTempoTrackerNoInstance; otherwise the instance is
// released and the pointer cleared, so a second call returns kTempoTrackerNoInstance instead of
// deleting again.
extern "C" int DestroyTempoTracker (pt::vendor::ITempoTracker** instance)
{
    using namespace pt::vendor;
    if (instance == nullptr || *instance == nullptr)
        return kTempoTrackerNoInstance;
    (*instance)->Release();
    *instance = nullptr;
    return kTempoTrackerOk;
}
