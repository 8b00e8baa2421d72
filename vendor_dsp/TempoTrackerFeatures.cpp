/*
 * Turns fed audio into per-frame onset envelopes, frame energies and pitch-class frames. process
 * mixes to mono, low-passes, and keeps every decimation-th sample in a ring. pushDecimated runs
 * analyseFrame once the ring holds a full window and then every kHop samples, and runs
 * analyseChroma on every kChromaEvery-th frame. analyseFrame sums the log spectrum's rises against
 * the previous frame and keeps nine spectra, so that it can split out the percussive part kSpread
 * frames behind. All results are appended to vectors; the constructor builds the filters, windows
 * and bin tables beforehand.
 */
#include "vendor_dsp/TempoTrackerFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pt::vendor
{

namespace
{
/** The median of nine values, without reordering them: the middle of the three rows'
    medians, bounded by the largest row minimum and the smallest row maximum (exact for a
    3 x 3 block, and branch-free, as it runs for every bin of every frame). */
inline float medianOfNine (const float* v) noexcept
{
    float lo[3], mid[3], hi[3];
    for (int r = 0; r < 3; ++r)
    {
        const float a = v[3 * r], b = v[3 * r + 1], c = v[3 * r + 2];
        lo[r] = std::min ({ a, b, c });
        hi[r] = std::max ({ a, b, c });
        // Median of three: a = 3, b = 1, c = 2 gives max(1, min(3, 2)) = 2.
        mid[r] = std::max (std::min (a, b), std::min (std::max (a, b), c));
    }
    const float x = std::max ({ lo[0], lo[1], lo[2] });
    const float z = std::min ({ hi[0], hi[1], hi[2] });
    const float y = std::max (std::min (mid[0], mid[1]), std::min (std::max (mid[0], mid[1]), mid[2]));
    return std::max (std::min (x, y), std::min (std::max (x, y), z));
}

// Log compression: full scale reads about 7, -60 dB about 0.7; quiet detail still counts.
constexpr float kCompression = 1000.0f;
constexpr double kLowBandHz = 150.0;
constexpr double kHighBandHz = 5000.0;
constexpr double kChromaLowHz = 80.0;
constexpr double kChromaHighHz = 2500.0;

// log(1 + x) for x >= 0 to about 1e-4: the exponent of 1 + x gives whole octaves, a
// polynomial the rest. The spectra need thousands of these per frame and no precision.
inline float fastLog1p (float x) noexcept
{
    // Reads the float's bits: the exponent field (bits 23-30, bias 127) counts whole octaves of 1
    // + x.
    union { float f; std::uint32_t i; } v { 1.0f + x };
    const int exponent = int ((v.i >> 23) & 0xff) - 127;
    v.i = (v.i & 0x007fffffu) | 0x3f800000u;   // mantissa in [1, 2)
    const float m = v.f - 1.0f;
    const float poly = m * (0.99949556f + m * (-0.49190896f + m * (0.28947478f + m * (-0.13606275f + m * 0.03215845f))));
    // For x = 3: 1 + x = 4 has exponent 2 and m = 0, so the result is 2 * 0.693 = 1.386, which is
    // log 4.
    return float (exponent) * 0.69314718f + poly;
}
}

// Decimation is the rounded ratio to 11025 Hz, at least 1: 44.1 kHz gives 4 (11025 Hz), 48 kHz
// gives 4 (12 kHz), and 8 kHz gives 1 with no filter.
TempoTrackerFeatures::TempoTrackerFeatures (double sampleRate)
    : inputRate (sampleRate),
      decimation (std::max (1, int (std::lround (sampleRate / 11025.0)))),
      decimatedRate (sampleRate / decimation),
      ring (kRing, 0.0f),
      fft (kWindow),
      chromaFft (kChromaWindow)
{
    if (decimation > 1)
    {
        // Fourth-order Butterworth low-pass at 40 % of the decimated rate, as two biquads.
        const double fc = 0.4 * decimatedRate;
        // Bilinear-transform prewarp; at 44.1 kHz, fc = 4410 Hz and k = tan(0.1 pi) = 0.325.
        const double k = std::tan (M_PI * fc / inputRate);
        // The two section Qs of a fourth-order Butterworth response.
        const double qs[2] = { 0.5411961, 1.3065630 };
        Biquad* sections[2] = { &lowPass1, &lowPass2 };
        for (int s = 0; s < 2; ++s)
        {
            const double q = qs[s];
            const double norm = 1.0 / (1.0 + k / q + k * k);
            auto& f = *sections[s];
            // In these low-pass coefficients the numerator and the denominator both sum to 4 k^2
            // norm, so the gain at DC is exactly 1.
            f.b0 = float (k * k * norm);
            f.b1 = float (2.0 * k * k * norm);
            f.b2 = f.b0;
            f.a1 = float (2.0 * (k * k - 1.0) * norm);
            f.a2 = float ((1.0 - k / q + k * k) * norm);
        }
    }

    auto hann = [] (std::vector<float>& w, int size)
    {
        w.resize (size_t (size));
        for (int i = 0; i < size; ++i)
            w[size_t (i)] = float (0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / size));
    };
    hann (window, kWindow);
    hann (chromaWindow, kChromaWindow);
    frame.resize (size_t (kChromaWindow));
    magnitude.resize (size_t (kWindow / 2 + 1));
    logSpectrum.assign (size_t (kWindow / 2 + 1), 0.0f);
    previousLog.assign (size_t (kWindow / 2 + 1), 0.0f);
    chromaMagnitude.resize (size_t (kChromaWindow / 2 + 1));
    // Nine rows of log spectra; row frameCount % 9 holds the newest.
    history.assign (size_t (kHistory * (kWindow / 2 + 1)), 0.0f);
    percussivePrevious.assign (size_t (kWindow / 2 + 1), 0.0f);
    percussiveNow.assign (size_t (kWindow / 2 + 1), 0.0f);
    scratch.resize (size_t (kHistory));
    chromaFrame.resize (12);

    // Magnitudes scaled so that a full-scale sine reads 1.
    magnitudeScale = 4.0f / kWindow;
    chromaScale = 4.0f / kChromaWindow;

    const double binHz = decimatedRate / kWindow;
    // At 11025 Hz a bin is 21.5 Hz wide, so lowBins = int(6.97) + 1 = 7 and highBins = 233.
    lowBins = std::max (2, int (kLowBandHz / binHz) + 1);
    highBins = std::min (kWindow / 2, int (kHighBandHz / binHz) + 1);

    const double chromaBinHz = decimatedRate / kChromaWindow;
    keyEstimate.prepare (chromaBinHz, kChromaWindow / 2 + 1, frameRate() / kChromaEvery);
    chromaBinClass.assign (size_t (kChromaWindow / 2 + 1), -1);
    chromaBinWeight.assign (size_t (kChromaWindow / 2 + 1), 0.0f);
    // At 5.38 Hz a bin, bin 82 is 441.4 Hz, MIDI 69.056: nearest note 69, weight 1 - 2 * 0.056 =
    // 0.89, class 9.
    for (int k = 1; k <= kChromaWindow / 2; ++k)
    {
        const double hz = k * chromaBinHz;
        if (hz < kChromaLowHz || hz > std::min (kChromaHighHz, 0.45 * decimatedRate))
            continue;
        const double midi = 69.0 + 12.0 * std::log2 (hz / 440.0);
        const double nearest = std::round (midi);
        // Bins between two semitones say little about either.
        const double off = std::abs (midi - nearest);
        // The weight falls linearly from 1 on a semitone to 0 half a semitone away.
        chromaBinWeight[size_t (k)] = float (std::max (0.0, 1.0 - 2.0 * off));
        chromaBinClass[size_t (k)] = ((int (nearest) % 12) + 12) % 12;
        // In-band bins are contiguous because the test is monotonic in k, and 0 serves as unset
        // since k starts at 1; with no bin in the band the last stays -1 and analyseChroma loops
        // over none.
        if (chromaFirstBin == 0)
            chromaFirstBin = k;
        chromaLastBin = k;
    }

    // Ten minutes of frames are reserved up front; longer tracks still grow the vectors.
    const size_t expectedFrames = size_t (frameRate() * 600.0);
    onsetStrength.reserve (expectedFrames);
    lowOnsetStrength.reserve (expectedFrames);
    percussiveOnsetStrength.reserve (expectedFrames);
    lowPercussiveOnsetStrength.reserve (expectedFrames);
    frameEnergy.reserve (expectedFrames);
    chromaFrames.reserve (12 * expectedFrames / kChromaEvery);
}

double TempoTrackerFeatures::inputFrameOf (double index) const noexcept
{
    // Frame i's window spans decimated samples [i*hop, i*hop + window). An onset shows as
    // a rise once the window's leading half holds it; measured on clicks, the rise peaks
    // when the onset sits about 0.3 windows before the window's end. The two low-pass
    // sections delay by about 1.2 decimated samples.
    constexpr double kRiseOffset = kWindow * 0.70;
    // With decimation 4, onset frame 100 maps to (12800 + 358.4 - 1.2) * 4 = 52628.8 input frames.
    const double filterDelay = decimation > 1 ? 1.2 : 0.0;
    return (index * kHop + kRiseOffset - filterDelay) * decimation;
}

void TempoTrackerFeatures::process (const float* left, const float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        float x = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        if (decimation > 1)
            x = lowPass2.process (lowPass1.process (x));
        // The phase persists across calls, so block boundaries do not shift which samples are
        // kept; with decimation 1 every sample passes.
        if (++decimationPhase >= decimation)
        {
            decimationPhase = 0;
            pushDecimated (x);
        }
    }
    inputFrames += frames;
}

void TempoTrackerFeatures::pushDecimated (float x) noexcept
{
    // kRing is a power of two, so the mask acts as the modulo.
    ring[size_t (decimatedCount & (kRing - 1))] = x;
    ++decimatedCount;
    if (decimatedCount < kWindow)
        return;
    // Frames fall at decimated counts 512, 640, 768...; at exactly kWindow the second test fails,
    // so the first frame runs at once.
    if (++sinceLastFrame < kHop && decimatedCount > kWindow)
        return;
    sinceLastFrame = 0;
    analyseFrame();
    if (frameCount % kChromaEvery == 0)
        analyseChroma();
    ++frameCount;
}

void TempoTrackerFeatures::analyseFrame() noexcept
{
    const std::int64_t start = decimatedCount - kWindow;
    double energy = 0.0;
    for (int i = 0; i < kWindow; ++i)
    {
        const float s = ring[size_t ((start + i) & (kRing - 1))];
        energy += double (s) * s;
        frame[size_t (i)] = s * window[size_t (i)];
    }
    fft.magnitudes (frame.data(), magnitude.data());

    const int bins = kWindow / 2 + 1;
    // The rise and the percussive medians read no bin above highBins, so higher bins are left
    // uncomputed.
    for (int k = 0; k <= std::min (bins - 1, highBins + 1); ++k)
        logSpectrum[size_t (k)] = fastLog1p (kCompression * magnitudeScale * magnitude[size_t (k)]);

    float low = 0.0f, all = 0.0f;
    // Frame 0 has no previous spectrum, so both of its flux sums stay 0.
    if (frameCount > 0)
        for (int k = 1; k < highBins; ++k)
        {
            // Measured against the largest of three neighbouring bins, a partial moving by one bin
            // between frames shows no rise.
            const float before = std::max ({ previousLog[size_t (k - 1)], previousLog[size_t (k)],
                                             previousLog[size_t (k + 1)] });
            const float rise = logSpectrum[size_t (k)] - before;
            if (rise > 0.0f)
            {
                all += rise;
                if (k < lowBins)
                    low += rise;
            }
        }
    {
        const int stride = kWindow / 2 + 1;
        std::copy (logSpectrum.begin(), logSpectrum.end(), history.begin() + (frameCount % kHistory) * stride);
        // Placeholders: this index's percussive values are written kSpread frames later, so the
        // last kSpread frames of a track stay 0.
        percussiveOnsetStrength.push_back (0.0f);
        lowPercussiveOnsetStrength.push_back (0.0f);
        // From frame 8 on, the nine rows hold frames centre - 4 to centre + 4.
        if (frameCount >= 2 * kSpread)
        {
            const std::int64_t centre = frameCount - kSpread;
            const float* c = history.data() + (centre % kHistory) * stride;
            float sum = 0.0f, lowSum = 0.0f;
            for (int k = 1; k < highBins; ++k)
            {
                // Bin k over the nine stored frames; row order does not matter to a median.
                for (int t = 0; t < kHistory; ++t)
                    scratch[size_t (t)] = history[size_t (t * stride + k)];
                const float alongTime = medianOfNine (scratch.data());
                float acrossBins;
                if (k - kSpread >= 1 && k + kSpread <= highBins)
                    acrossBins = medianOfNine (c + k - kSpread);
                else
                {
                    // Near the band edges fewer bins exist: k = 1 gives bins 1..5, m = 5 and the
                    // median at index 2; an even m takes the upper middle.
                    int m = 0;
                    for (int j = std::max (1, k - kSpread); j <= std::min (highBins, k + kSpread); ++j)
                        scratch[size_t (m++)] = c[j];
                    std::nth_element (scratch.begin(), scratch.begin() + m / 2, scratch.begin() + m);
                    acrossBins = scratch[size_t (m / 2)];
                }
                // The bin is kept only where its neighbourhood across frequency is higher than its
                // history along time, as in a broadband hit; held tones are zeroed.
                percussiveNow[size_t (k)] = acrossBins > alongTime ? c[k] : 0.0f;
                const float rise = std::max (0.0f, percussiveNow[size_t (k)] - percussivePrevious[size_t (k)]);
                sum += rise;
                if (k < lowBins)
                    lowSum += rise;
            }
            // Now becomes previous for the next centre; every bin used is rewritten before it is
            // read again.
            std::swap (percussiveNow, percussivePrevious);
            percussiveOnsetStrength[size_t (centre)] = sum;
            lowPercussiveOnsetStrength[size_t (centre)] = lowSum;
        }
    }
    // The swap keeps this spectrum as previousLog; the stale buffer is overwritten by the next
    // frame.
    std::swap (logSpectrum, previousLog);

    onsetStrength.push_back (all);
    lowOnsetStrength.push_back (low);
    frameEnergy.push_back (float (energy / kWindow));
}

void TempoTrackerFeatures::analyseChroma() noexcept
{
    std::fill (chromaFrame.begin(), chromaFrame.end(), 0.0f);
    // 2048 samples are reached only at onset frame 12, so frames 0, 4 and 8 push twelve zeros and
    // the pitch-class indices stay aligned.
    if (decimatedCount >= kChromaWindow)
    {
        // The latest 2048 samples: centred six onset frames before the current one.
        const std::int64_t start = decimatedCount - kChromaWindow;
        for (int i = 0; i < kChromaWindow; ++i)
            frame[size_t (i)] = ring[size_t ((start + i) & (kRing - 1))] * chromaWindow[size_t (i)];
        chromaFft.magnitudes (frame.data(), chromaMagnitude.data());
        for (int k = chromaFirstBin; k <= chromaLastBin; ++k)
        {
            const int c = chromaBinClass[size_t (k)];
            if (c >= 0)
                chromaFrame[size_t (c)] += chromaBinWeight[size_t (k)]
                                           * fastLog1p (kCompression * chromaScale * chromaMagnitude[size_t (k)]);
        }
        if (keyDetection)
            keyEstimate.addSpectrum (chromaMagnitude.data(), chromaScale);
    }
    // Each call appends twelve values, so the vector holds 12 values per pitch-class frame.
    chromaFrames.insert (chromaFrames.end(), chromaFrame.begin(), chromaFrame.end());
}

} // namespace pt::vendor
