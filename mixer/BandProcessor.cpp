/*
 * Runs the band processor sample by sample. process advances a control countdown, ramps the wet
 * mix and input gain, runs the mode's effect on a gained copy of the input and blends that copy
 * with the dry sample. Every kControlInterval samples, controlTick recomputes the modulated amount
 * a and, for the filter and distortion modes, one TwoPole coefficient set. That set is shared by
 * every section and both channels, while each channel-section pair keeps its own TwoPoleState. The
 * LFO phase runs 0..1 per cycle of beats at the block's tempo.
 */
#include "mixer/BandProcessor.h"

#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kFollow = 0.01;          // mix, input gain and gate: 1 % per sample
    constexpr double kResetBelow = 0.0001;
    constexpr double kDistortionQ = 3.0;
    // The pan lines move their gain 1 % of the way per sample (coefficient 0.99): about
    // 2 ms at 44.1 kHz, fast enough to follow a 1/16 cycle, slow enough not to click.
    constexpr double kPanLine = 0.99;
} // namespace

void BandProcessor::TwoPole::design (double hz, double q, double fs, bool isHighPass) noexcept
{
    // A rate of zero or less falls back to 44.1 kHz; the corner is clamped to 1 Hz .. 0.49 fs, so
    // w stays below pi.
    const double rate = fs > 0.0 ? fs : 44100.0;
    const double w = 2.0 * kPi * std::clamp (hz, 1.0, 0.49 * rate) / rate;
    const double s = std::sin (w), c = std::cos (w);
    highPass = isHighPass;
    g = (isHighPass ? 1.0 + c : 1.0 - c) / (2.0 + s / q);
    k1 = -2.0 * q * c / (q + s);
    k2 = (q - s) / (q + s);
}

double BandProcessor::TwoPoleState::run (const TwoPole& c, double xIn) noexcept
{
    // Input and output below 1e-9 become exactly 0, so a decaying feedback tail ends in zeros
    // instead of denormals; the high-pass numerator is x - 2x1 + x2 and the low-pass one is x +
    // 2x1 + x2.
    const double x = flushBelow (xIn, kFlushFloor);
    const double y = flushBelow (c.highPass ? c.g * (x - 2.0 * x1 + x2) - c.k1 * y1 - c.k2 * y2
                                            : c.g * (x + 2.0 * x1 + x2) - c.k1 * y1 - c.k2 * y2,
                                 kFlushFloor);
    x2 = x1; x1 = x;
    y2 = y1; y1 = y;
    return y;
}

BandProcessor::BandProcessor (Mode m) noexcept : processorMode (m)
{
    reset();
    // Built stopped and idle, so a new processor leaves buffers untouched until setStopped
    // (false).
    stopped = true;
    idle = true;
}

void BandProcessor::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Forces new coefficients at the new rate; filter state is kept.
    controlCountdown = 0; // new coefficients at the next sample
}

// Zeroes mix and input gain, so the next start fades in from silence; the user controls are kept.
void BandProcessor::reset() noexcept
{
    for (auto& channel : states)
        for (auto& s : channel)
            s = TwoPoleState {};
    phase = 0.0;
    controlCountdown = 0;
    mix = 0.0;
    inputGain = 0.0;
    panGain[0] = panGain[1] = 1.0;
    gate = 0.0;
    held[0] = held[1] = 0.0;
    holdCount = 0;
}

void BandProcessor::setAmount (double v) noexcept   { amount = std::clamp (v, 0.0, 1.0); }
void BandProcessor::setSecond (double v) noexcept   { second = std::clamp (v, 0.0, 1.0); }
// Zero, negative or NaN beats are ignored, which keeps the phase step in process finite.
void BandProcessor::setBeats (double b) noexcept    { if (b > 0.0) beats = b; }
void BandProcessor::setMixTarget (double v) noexcept { mixTarget = std::clamp (v, 0.0, 1.0); }

void BandProcessor::setLfo (double depth, LfoShape newShape) noexcept
{
    lfoDepth = std::clamp (depth, 0.0, 1.0);
    shape = newShape;
}

void BandProcessor::setStopped (bool shouldStop) noexcept
{
    // Only leaving the stopped state clears idle; after a stop, isIdle stays false until process
    // finishes the fade-out.
    if (! shouldStop && stopped)
        idle = false;
    stopped = shouldStop;
}

// Amount 0..1 maps to 64 Hz .. about 19.9 kHz for the low-pass and 32 Hz .. about 5.5 kHz for the
// high-pass.
double BandProcessor::lowPassCorner (double amt) noexcept  { return std::pow (2.0, amt * 8.28 + 6.0); }
double BandProcessor::highPassCorner (double amt) noexcept { return std::pow (2.0, amt * 7.424 + 5.0); }

double BandProcessor::lfoValue() const noexcept
{
    switch (shape)
    {
        case LfoShape::Sine:     return std::sin (2.0 * kPi * phase);
        case LfoShape::Saw:      return 2.0 * phase - 1.0;
        case LfoShape::Triangle: return 1.0 - 4.0 * std::abs (phase - 0.5);
        case LfoShape::RampDown: return 1.0 - 2.0 * phase;
    }
    return 0.0;
}

void BandProcessor::controlTick() noexcept
{
    // The LFO adds up to ±depth; for example amount 0.9 plus depth 0.3 at an LFO peak clamps to 1.
    a = std::clamp (amount + lfoDepth * lfoValue(), 0.0, 1.0);
    // r from 0..1 gives q from 1 to 3.
    const double q = 2.0 * second * second + 1.0;

    switch (processorMode)
    {
        case Mode::LowPass:    section.design (lowPassCorner (a), q, sampleRate, false); break;
        case Mode::HighPass:   section.design (highPassCorner (a), q, sampleRate, true); break;
        // The pre-filter's corner follows r only: r 0 gives about 19.9 kHz and r 1 gives 1024 Hz,
        // with a fixed q.
        case Mode::Distortion: section.design (std::pow (2.0, (1.0 - second) * 4.28 + 10.0), kDistortionQ, sampleRate, false); break;
        case Mode::AutoPan:
        case Mode::Trans:
        case Mode::BitCrusher: break;
    }
}

void BandProcessor::processSample (double& l, double& r) noexcept
{
    // r = 0 gives the full effect depth and r = 1 gives none.
    const double depth = 1.0 - second * second;

    switch (processorMode)
    {
        case Mode::LowPass:
        case Mode::HighPass:
            for (int s = 0; s < kSections; ++s)
            {
                l = states[0][s].run (section, l);
                r = states[1][s].run (section, r);
            }
            break;

        case Mode::AutoPan:
        {
            // Example: depth 1 and a = 0.75 give p = 0.5, which targets a left gain of 0.5 and a
            // right gain of 1; at a = 0.5 both targets are 1.
            const double p = 2.0 * a - 1.0;
            const double targetLeft = 1.0 - depth * std::max (p, 0.0);
            const double targetRight = 1.0 - depth * std::max (-p, 0.0);
            panGain[0] = targetLeft + (panGain[0] - targetLeft) * kPanLine;
            panGain[1] = targetRight + (panGain[1] - targetRight) * kPanLine;
            l *= panGain[0];
            r *= panGain[1];
            break;
        }

        case Mode::Trans:
        {
            double g;
            // g rises over the first 1 % of the cycle, then falls as u^4 k: at a = 0 (k = 51) it
            // reaches 0 near u = 0.37, and at a = 1 (k = 1) only at the cycle's end.
            if (phase < 0.01)
                g = phase / 0.01;
            else
            {
                const double u = (phase - 0.01) / 0.99;
                const double k = 50.0 * (1.0 - a) * (1.0 - a) + 1.0;
                g = 1.0 - std::min (1.0, u * u * u * u * k);
            }
            gate += (g - gate) * kFollow;
            const double gain = 1.0 - gate * depth;
            l *= gain;
            r *= gain;
            break;
        }

        case Mode::BitCrusher:
            if (holdCount <= 0)
            {
                // r = 0 gives 65536 levels per unit and r = 1 about 32; each value is held 1
                // sample at a = 0 and up to 65 at a = 1.
                const double steps = 65536.0 / (2048.0 * second * second + 1.0);
                held[0] = std::round (l * steps) / steps;
                held[1] = std::round (r * steps) / steps;
                holdCount = 1 + int (64.0 * a * a);
            }
            --holdCount;
            l = held[0];
            r = held[1];
            break;

        case Mode::Distortion:
        {
            // d runs from 0 to 1024 as a goes from 0 to 1.
            const double d = 1024.0 * a * a * a * a;
            const double makeUp = 0.5 * d + 0.5;
            const double yl = states[0][0].run (section, l);
            const double yr = states[1][0].run (section, r);
            l = yl / (1.0 + d * std::abs (yl)) * makeUp;
            r = yr / (1.0 + d * std::abs (yr)) * makeUp;
            break;
        }
    }
}

void BandProcessor::process (float* left, float* right, int n, double newTempo) noexcept
{
    // The tempo is stored even while idle, so the phase step is right when the processor restarts.
    if (newTempo > 0.0)
        tempo = newTempo;
    if (isIdle())
        return;

    // Example: tempo 120, beats 4 and 44.1 kHz give 1/88200 per sample, a 2-second cycle of four
    // beats.
    const double phaseStep = tempo / (beats * 60.0 * sampleRate);
    const double mixGoal = stopped ? 0.0 : mixTarget;
    const double gainGoal = stopped ? 0.0 : 1.0;

    for (int i = 0; i < n; ++i)
    {
        if (controlCountdown <= 0)
        {
            controlTick();
            // The countdown carries across blocks, so ticks fall every 32 samples whatever the
            // block size.
            controlCountdown = kControlInterval;
        }
        --controlCountdown;

        mix += (mixGoal - mix) * kFollow;
        inputGain += (gainGoal - inputGain) * kFollow;

        const double dryL = left[i], dryR = right[i];
        double l = dryL * inputGain, r = dryR * inputGain;
        processSample (l, r);
        left[i] = flushDenormal (float (dryL * (1.0 - mix) + l * mix));
        right[i] = flushDenormal (float (dryR * (1.0 - mix) + r * mix));

        phase += phaseStep;
        // floor also handles a step of 1 or more per sample.
        if (phase >= 1.0)
            phase -= std::floor (phase);

        if (stopped && inputGain < kResetBelow)
        {
            // The rest of this block is left as it arrived.
            reset();
            idle = true;
            return;
        }
    }
}

} // namespace pt
