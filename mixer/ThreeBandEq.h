#pragma once
// The channel strip's three-band equaliser with kill switches: a low shelf at 100 Hz, a
// 0.3-octave peak at 1 kHz and a high shelf at 10 kHz, run in that order on both channels.
//
// Knob values 0..1 map to 10 - 40 (1 - v)^2 dB (0.5 is flat, 1 is +10 dB, 0 is -30 dB); a
// kill drops its band to -78 dB, and all three kills give exact silence. A band's
// coefficients are recomputed only when its gain moved by more than 0.02 dB, so a knob
// that is not touched costs nothing, and a slowly turned knob is heard in 0.02 dB steps.
//
// Audio thread only: prepare() and reset() never allocate either, so a sample-rate
// change on the audio thread is safe.

namespace pt
{

struct EqSettings
{
    float low = 0.5f, mid = 0.5f, high = 0.5f;
    bool killLow = false, killMid = false, killHigh = false;
};

class ThreeBandEq
{
public:
    enum Band { Low = 0, Mid = 1, High = 2, kNumBands = 3 };

    static constexpr double kKillDb = -78.0;
    static constexpr double kRecomputeThresholdDb = 0.02;
    static constexpr double kLowHz = 100.0, kMidHz = 1000.0, kHighHz = 10000.0;
    static constexpr double kShelfSlope = 1.5;        // clamped to 1, the steepest allowed
    static constexpr double kMidBandwidthOctaves = 0.3;

    /** Coefficients of one section, already divided by a0, feedback terms negated. */
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    ThreeBandEq() noexcept;

    /** Recomputes all three bands at the new rate; no allocation. */
    void prepare (double sampleRate, int maxBlock) noexcept;
    /** Clears the filter states (coefficients stay). */
    void reset() noexcept;

    void process (float* left, float* right, int n, const EqSettings& settings) noexcept;

    /** 10 - 40 (1 - v)^2 dB for knob value v in 0..1. */
    static double knobToDb (double v) noexcept;

    static Coefficients lowShelf (double sampleRate, double hz, double slope, double db) noexcept;
    static Coefficients highShelf (double sampleRate, double hz, double slope, double db) noexcept;
    static Coefficients peaking (double sampleRate, double hz, double octaves, double db) noexcept;

    const Coefficients& coefficients (Band band) const noexcept { return coeffs[band]; }
    double gainOfCoefficients (Band band) const noexcept { return coeffDb[band]; }

private:
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    void computeBand (int band, double db) noexcept;
    static void runPair (const Coefficients& c, State& left, State& right, float* l, float* r, int n) noexcept;

    double sampleRate = 44100.0;
    Coefficients coeffs[kNumBands];
    double coeffDb[kNumBands] = { 0.0, 0.0, 0.0 };
    State states[kNumBands][2];   // band, channel
};

} // namespace pt
