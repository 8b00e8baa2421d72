#pragma once
// The beat tracker's front end: turns the fed audio, block by block, into the few
// envelopes that tempo, beat and downbeat analysis work on.
//
// The mono sum is low-passed and decimated to about 11 kHz (beats live well below 5 kHz
// and this quarters the work), then a 512-point spectrum is taken every 128 decimated
// samples (about 86 frames a second at 44.1 kHz). From each spectrum it keeps:
//   - the onset strength: the rise of the log-compressed spectrum over the previous frame
//     (each bin against the largest of its neighbours there, so vibrato and glides do
//     not read as onsets), summed over 0..5 kHz;
//   - the low onset strength, the same below 150 Hz (kick drums, bass notes);
//   - the percussive onset strength, the same over the bins that stand out more across
//     frequency than along time (drum hits), a few frames behind the others, and that
//     part of it below 150 Hz (kick drums rather than bass notes);
// and every fourth frame a 2048-point spectrum folded into a 12-bin pitch-class profile
// (harmonic content, for bar starts), whose peaks also feed the key estimate.
//
// One object per track, used by one thread; storage grows with the track (about 0.4 MB
// per 5 minutes), everything else is allocated in the constructor.

#include "vendor_dsp/TempoTrackerFft.h"
#include "vendor_dsp/TempoTrackerKey.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pt::vendor
{

class TempoTrackerFeatures
{
public:
    static constexpr int kWindow = 512;
    static constexpr int kHop = 128;
    static constexpr int kChromaWindow = 2048;
    static constexpr int kChromaEvery = 4;   // onset frames per pitch-class frame
    static constexpr int kChromaLag = (kChromaWindow - kWindow) / 2 / kHop;

    explicit TempoTrackerFeatures (double sampleRate);

    void process (const float* left, const float* right, int frames) noexcept;

    /** Onset frames per second. */
    double frameRate() const noexcept { return decimatedRate / kHop; }
    /** Input frame at which onset frame `index` places an onset (the time the rise in
        the spectrum belongs to, with the filter and window delays taken off). */
    double inputFrameOf (double index) const noexcept;

    const std::vector<float>& onset() const noexcept { return onsetStrength; }
    const std::vector<float>& lowOnset() const noexcept { return lowOnsetStrength; }
    /** The onset strength of the percussive part alone (spectral points that stand out
        more across frequency than along time: drum hits, not held or sung notes). */
    const std::vector<float>& percussiveOnset() const noexcept { return percussiveOnsetStrength; }
    /** The percussive onset strength below the low band's edge: kick drums, not bass notes. */
    const std::vector<float>& lowPercussiveOnset() const noexcept { return lowPercussiveOnsetStrength; }
    /** 12 values per pitch-class frame; pitch-class frame j is centred on onset frame
        j * kChromaEvery - kChromaLag (its window ends with the onset frame's). */
    const std::vector<float>& chroma() const noexcept { return chromaFrames; }
    /** Mean energy per onset frame (0 in silence): where the music is. */
    const std::vector<float>& energy() const noexcept { return frameEnergy; }

    std::int64_t framesFed() const noexcept { return inputFrames; }

    void setKeyDetection (bool on) noexcept { keyDetection = on; }
    /** The key heard so far (see TempoTrackerKey.h). */
    const TempoTrackerKey& key() const noexcept { return keyEstimate; }

private:
    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        float process (float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    void pushDecimated (float x) noexcept;
    void analyseFrame() noexcept;
    void analyseChroma() noexcept;

    double inputRate;
    int decimation;
    double decimatedRate;
    Biquad lowPass1, lowPass2;
    int decimationPhase = 0;
    std::int64_t inputFrames = 0;

    // Ring of the last decimated samples (power of two, at least the chroma window).
    static constexpr int kRing = 4096;
    std::vector<float> ring;
    std::int64_t decimatedCount = 0;
    int sinceLastFrame = 0;
    std::int64_t frameCount = 0;

    TempoTrackerFft fft, chromaFft;
    std::vector<float> window, chromaWindow, frame, magnitude, logSpectrum, previousLog,
        chromaFrame, chromaMagnitude;
    std::vector<int> chromaBinClass;
    std::vector<float> chromaBinWeight;
    int lowBins = 0, highBins = 0;
    int chromaFirstBin = 0, chromaLastBin = -1;
    float magnitudeScale = 1.0f, chromaScale = 1.0f;

    // The percussive band compares each bin with the median of its neighbours over
    // +-kSpread frames and +-kSpread bins, so it runs kSpread frames behind.
    static constexpr int kSpread = 4;
    static constexpr int kHistory = 2 * kSpread + 1;
    static_assert (kHistory == 9, "the medians are taken over nine values");
    std::vector<float> history, percussivePrevious, percussiveNow, scratch;

    TempoTrackerKey keyEstimate;
    bool keyDetection = true;
    std::vector<float> onsetStrength, lowOnsetStrength, percussiveOnsetStrength, lowPercussiveOnsetStrength,
        chromaFrames, frameEnergy;
};

} // namespace pt::vendor
