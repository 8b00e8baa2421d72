#pragma once
// The multi-mode band processor: one beat-synchronised effect fixed to a mode when it is
// built. Low-pass and high-pass (three cascaded two-pole sections), Auto Pan, Trans (a
// gate on every cycle), BitCrusher and Distortion. The filter knob uses one in high-pass
// mode; a deck's effect units own one of each mode.
//
// Controls: amount and a second control r (0..1), an LFO (depth, shape, cycle length in
// beats) that adds to the amount, the wet-mix target and a stop flag. The wet mix follows
// its target and the input gain follows 1 (running) or 0 (stopped) by 1 % per sample; a
// stopped processor resets itself once its input gain is below 0.0001 and then leaves the
// buffer untouched.
//
// The LFO and the coefficients are evaluated at a fixed control rate of 32 samples whose
// count runs on across blocks, so the sound does not depend on the host's block size.
//
// Audio thread only; plain state, no allocation.

namespace pt
{

class BandProcessor
{
public:
    enum class Mode { LowPass, HighPass, AutoPan, Trans, BitCrusher, Distortion };
    enum class LfoShape { Sine, Saw, Triangle, RampDown };

    static constexpr int kControlInterval = 32;
    static constexpr int kSections = 3;
    static constexpr double kFlushFloor = 1.0e-9;

    explicit BandProcessor (Mode mode) noexcept;

    void prepare (double sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    void setAmount (double amount) noexcept;
    void setSecond (double r) noexcept;
    void setLfo (double depth, LfoShape shape) noexcept;
    void setBeats (double beats) noexcept;
    void setMixTarget (double mix) noexcept;
    void setStopped (bool stopped) noexcept;

    void process (float* left, float* right, int n, double tempo) noexcept;

    Mode mode() const noexcept { return processorMode; }
    bool isStopped() const noexcept { return stopped; }
    /** Stopped and fully faded: the buffer is left untouched. */
    bool isIdle() const noexcept { return stopped && idle; }
    double mixValue() const noexcept { return mix; }
    /** The amount after the LFO at the last control tick. */
    double modulatedAmount() const noexcept { return a; }

    /** Corner frequencies of the two filter modes for a modulated amount. */
    static double lowPassCorner (double a) noexcept;
    static double highPassCorner (double a) noexcept;

private:
    struct TwoPole
    {
        double g = 0.0, k1 = 0.0, k2 = 0.0;
        bool highPass = false;
        void design (double hz, double q, double sampleRate, bool isHighPass) noexcept;
    };
    struct TwoPoleState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double run (const TwoPole& c, double x) noexcept;
    };

    void controlTick() noexcept;
    double lfoValue() const noexcept;
    void processSample (double& l, double& r) noexcept;

    Mode processorMode;
    double sampleRate = 44100.0;

    double amount = 0.5, second = 0.5, lfoDepth = 0.0, beats = 4.0, mixTarget = 1.0;
    LfoShape shape = LfoShape::Sine;
    bool stopped = false;
    bool idle = false;

    double tempo = 120.0;
    double phase = 0.0;              // 0..1 over one cycle
    int controlCountdown = 0;
    double a = 0.5;                  // amount after the LFO
    double mix = 0.0, inputGain = 0.0;

    TwoPole section;                 // filter modes and the distortion's pre-filter
    TwoPoleState states[2][kSections];

    // Mode state.
    double panGain[2] = { 1.0, 1.0 };
    double gate = 0.0;
    double held[2] = { 0.0, 0.0 };
    int holdCount = 0;
};

} // namespace pt
