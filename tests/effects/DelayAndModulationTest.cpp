// Time-based effects measured with impulses and steady tones: the delay's echoes land at
// the beat length for the tempo, it keeps its time without a tempo, and a new time is
// reached through the tap crossfade; the flanger's sweep stays within 2..4 ms; the
// phaser's integer triangle covers -1..1. And every engine's off switch fades over 1000
// samples without a click, then leaves the signal untouched.

#include "effects/EffectUnit.h"
#include "effects/Flanger.h"
#include "effects/Phaser.h"
#include "effects/TapeDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace pt
{
namespace
{

/** Sample indices at which the output jumps above `threshold`, after an impulse. */
std::vector<int> echoes (TapeDelay& delay, double tempo, int length, float threshold)
{
    std::vector<float> l (size_t (length), 0.0f), r (size_t (length), 0.0f);
    l[0] = r[0] = 1.0f;
    for (int done = 0; done < length; done += 256)
        delay.process (l.data() + done, r.data() + done, std::min (256, length - done), tempo);

    std::vector<int> at;
    for (int i = 1; i < length; ++i)
        if (std::abs (l[size_t (i)]) > threshold)
            at.push_back (i);
    return at;
}

TEST (TapeDelay, EchoesLandOnTheBeatLengthForTheTempo)
{
    struct Case { double rate, tempo; float beatKnob; double beats; };
    const Case cases[] = {
        { 44100.0, 120.0, 0.143f, 0.25 },   // 1/16 at 120 BPM: 125 ms
        { 48000.0, 120.0, 0.6f,   1.0 },    // 1/4: 500 ms
        { 44100.0, 128.0, 0.3f,   0.5 },    // 1/8 at 128: 234.375 ms
        { 48000.0, 93.0,  0.5f,   0.75 },   // 3/16 at 93
    };
    for (const auto& c : cases)
    {
        TapeDelay delay;
        delay.prepare (c.rate, 512);
        delay.setParameter (3, c.beatKnob);
        delay.setParameter (2, 0.5f);     // echo level 0.45
        delay.setParameter (0, 1.0f);
        delay.setParameter (4, 0.0f);     // on
        EXPECT_EQ (delay.beats(), c.beats);

        const double period = c.beats * 60.0 / c.tempo * c.rate;
        const auto at = echoes (delay, c.tempo, int (period * 3.5) + 1024, 0.1f);
        ASSERT_GE (at.size(), 2u) << c.tempo;

        // The impulse is interpolated over two samples; the echo is at the larger one.
        EXPECT_NEAR (at[0], period, 1.0) << c.rate << " " << c.tempo;
        const auto second = std::find_if (at.begin(), at.end(), [&] (int i) { return i > period * 1.5; });
        ASSERT_NE (second, at.end());
        EXPECT_NEAR (*second, 2.0 * period, 2.0) << c.rate << " " << c.tempo;
    }
}

TEST (TapeDelay, ZeroTempoKeepsTheLastTimeAndANewTimeCrossfades)
{
    TapeDelay delay;
    delay.prepare (44100.0, 512);
    delay.setParameter (3, 0.6f);
    delay.setParameter (4, 0.0f);
    std::vector<float> l (512), r (512);
    delay.process (l.data(), r.data(), 512, 120.0);
    EXPECT_DOUBLE_EQ (delay.delaySamples(), 22050.0);

    delay.process (l.data(), r.data(), 512, 0.0);
    delay.process (l.data(), r.data(), 512, 0.0);
    EXPECT_DOUBLE_EQ (delay.delaySamples(), 22050.0);

    // A steady tone, then half the delay time: the output never jumps.
    std::vector<float> tone (512 * 172), toneR;
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float (0.5 * std::sin (2.0 * M_PI * 110.0 * double (i) / 44100.0));
    toneR = tone;
    float largestStep = 0.0f, previous = 0.0f;
    for (size_t done = 0; done < tone.size(); done += 512)
    {
        if (done == 512 * 86)
            delay.setParameter (3, 0.3f);
        delay.process (tone.data() + done, toneR.data() + done, 512, 120.0);
        for (size_t i = done; i < done + 512; ++i)
        {
            if (i > 0)
                largestStep = std::max (largestStep, std::abs (tone[i] - previous));
            previous = tone[i];
        }
    }
    EXPECT_DOUBLE_EQ (delay.delaySamples(), 11025.0);
    // A 110 Hz tone at amplitude 0.5 plus one echo at 0.45 moves by at most about 0.015 per
    // sample; a hard switch between taps would jump by up to 0.9.
    EXPECT_LT (largestStep, 0.03f);
}

TEST (Flanger, SweepStaysBetweenTwoAndFourMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        Flanger flanger;
        flanger.prepare (rate, 512);
        double lowest = 1e9, highest = 0.0;
        for (std::uint64_t p = 0; p < (1ull << 32); p += (1ull << 22))
        {
            const double ms = double (flanger.delayAt (std::uint32_t (p))) / 65536.0 / rate * 1000.0;
            lowest = std::min (lowest, ms);
            highest = std::max (highest, ms);
        }
        EXPECT_NEAR (lowest, 2.0, 0.1) << rate;
        EXPECT_NEAR (highest, 4.0, 0.1) << rate;
    }
}

TEST (Phaser, IntegerTriangleCoversTheRangeSymmetrically)
{
    EXPECT_DOUBLE_EQ (Phaser::triangle (0u), -1.0);
    EXPECT_DOUBLE_EQ (Phaser::triangle (0x40000000u), 0.0);
    EXPECT_NEAR (Phaser::triangle (0x7fffffffu), 1.0, 1e-4);
    EXPECT_NEAR (Phaser::triangle (0x80000000u), 1.0, 1e-4);
    EXPECT_NEAR (Phaser::triangle (0xc0000000u), 0.0, 1e-4);
    EXPECT_NEAR (Phaser::corner (-1.0, 44100.0), 1000.0 / std::pow (2.0, 1000.0 / 1200.0), 1e-6);
    EXPECT_NEAR (Phaser::corner (1.0, 44100.0), 1000.0 * std::pow (2.0, 1000.0 / 1200.0), 1e-6);

    // The all-pass turns the phase by 90 degrees at its corner.
    const double a = Phaser::allPassCoefficient (1000.0, 48000.0);
    const double w = 2.0 * M_PI * 1000.0 / 48000.0;
    const std::complex<double> z = std::polar (1.0, -w);
    const auto h = (a + z) / (1.0 + a * z);
    EXPECT_NEAR (std::abs (h), 1.0, 1e-12);
    EXPECT_NEAR (std::arg (h), -M_PI / 2.0, 1e-9);
}

//==============================================================================
class OffSwitchFade : public ::testing::TestWithParam<EffectType> {};

TEST_P (OffSwitchFade, FadesOverAThousandSamplesWithoutAClickThenLeavesTheSignal)
{
    constexpr double rate = 44100.0;
    EffectUnit unit (GetParam());
    unit.prepare (rate, 512);
    unit.setParameter (0, 1.0f);
    unit.setOn (true);

    const int total = 44100;
    const int switchAt = 22050 - 22050 % 512;   // a block start
    std::vector<float> l (static_cast<size_t> (total)), r (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
        l[size_t (i)] = r[size_t (i)] = float (0.5 * std::sin (2.0 * M_PI * 80.0 * i / rate));
    const auto input = l;

    for (int done = 0; done < total; done += 512)
    {
        if (done == switchAt)
            unit.setOn (false);
        unit.process (l.data() + done, r.data() + done, std::min (512, total - done), 120.0);
    }

    // No click: the output moves no more per sample than a loud 80 Hz tone with an effect
    // on it plausibly does (the input's own step is 0.0057). A cut would jump by ~0.5.
    float largestStep = 0.0f;
    for (int i = switchAt - 200; i < switchAt + 1200; ++i)
        largestStep = std::max (largestStep, std::abs (l[size_t (i)] - l[size_t (i - 1)]));
    EXPECT_LT (largestStep, 0.1f) << BeatLength::typeLabel (GetParam());

    // Halfway through the fade the effect is still partly there...
    double wetHalf = 0.0;
    for (int i = switchAt + 400; i < switchAt + 600; ++i)
        wetHalf += std::abs (l[size_t (i)] - input[size_t (i)]);
    EXPECT_GT (wetHalf, 1e-3) << BeatLength::typeLabel (GetParam());

    // ...and soon after it the signal passes bit for bit. The band processors fade by
    // 1 % per sample, which takes a little longer than the ramps of the others.
    const int untouchedFrom = switchAt + 1600;
    for (int i = untouchedFrom; i < total; ++i)
        ASSERT_EQ (l[size_t (i)], input[size_t (i)]) << BeatLength::typeLabel (GetParam()) << " at " << i;
    EXPECT_TRUE (unit.isSilentlyIdle());
}

INSTANTIATE_TEST_SUITE_P (AllTypes, OffSwitchFade,
                          ::testing::Values (EffectType::Delay, EffectType::Flanger, EffectType::Phaser,
                                             EffectType::LowPass, EffectType::HighPass, EffectType::AutoPan,
                                             EffectType::Trans, EffectType::BitCrusher, EffectType::Distortion,
                                             EffectType::Reverb),
                          [] (const auto& info)
                          {
                              std::string name = BeatLength::typeLabel (info.param);
                              name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
                              return name;
                          });

} // namespace
} // namespace pt
