#include "tests/timecode/TimecodeSignals.h"
#include "timecode/DeckTimecode.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{
using Mode = DeckTimecode::Mode;

DeckTimecode::Settings settings (Mode mode)
{
    DeckTimecode::Settings s;
    s.mode = mode;
    s.threshold = DeckTimecode::thresholdFromDb (-32.0);
    return s;
}

/** Runs `s` through in host blocks of `block`; returns the last block's first speed. */
DeckTimecode::Block run (DeckTimecode& tc, const test::Stereo& s, const DeckTimecode::Settings& set, int block = 512)
{
    DeckTimecode::Block last;
    for (size_t at = 0; at + size_t (block) <= s.size(); at += size_t (block))
        last = tc.process (s.left.data() + at, s.right.data() + at, block, set);
    return last;
}

TEST (DeckTimecode, InternalModeLeavesTheDeckAloneAndTheOthersDriveIt)
{
    const auto signal = test::controlCd (100, 100);
    DeckTimecode tc;
    EXPECT_FALSE (run (tc, signal, settings (Mode::Internal)).drives);
    EXPECT_EQ (tc.historyCount(), 0u);

    const auto relative = run (tc, signal, settings (Mode::Relative), 500);   // not a multiple of 32
    ASSERT_TRUE (relative.drives);
    EXPECT_FALSE (relative.hasPosition);
    EXPECT_FLOAT_EQ (relative.speed[0], 1.0f);
    EXPECT_FLOAT_EQ (relative.speed[499], 1.0f);
    EXPECT_FLOAT_EQ (tc.historySpeed (0), 1.0f);
    EXPECT_EQ (tc.historyCount(), std::uint64_t (signal.size() / 500) * 16);   // ceil (500 / 32) chunks a block

    DeckTimecode absolute;
    const auto a = run (absolute, signal, settings (Mode::Absolute));
    ASSERT_TRUE (a.hasPosition);
    // The block's first sample: frame 100 began at 100 x 288 samples.
    EXPECT_NEAR (a.positionSeconds, (100.0 * 288 + double (signal.size() / 512 - 1) * 512) / 44100.0, 1.0 / 44100.0);
}

TEST (DeckTimecode, GainInvertPhaseAndRumbleDecideWhatTheDecoderHears)
{
    auto quiet = test::controlCd (100, 60);
    for (auto* ch : { &quiet.left, &quiet.right })
        for (auto& v : *ch)
            v *= 0.02f;   // the quadrature channel peaks at -40 dB: under the -32 dB RUMBLE

    DeckTimecode tc;
    auto set = settings (Mode::Relative);
    EXPECT_FLOAT_EQ (run (tc, quiet, set).speed[0], 0.0f);
    set.gain = 10.0;   // +20 dB brings it above
    EXPECT_FLOAT_EQ (run (tc, quiet, set).speed[0], 1.0f);

    // A player that inverts its output puts the cycle's start half a cycle away, where
    // no frame number decodes; "Invert Phase" turns it back.
    auto inverted = quiet;
    for (auto* ch : { &inverted.left, &inverted.right })
        for (auto& v : *ch)
            v = -v;
    set.mode = Mode::Absolute;
    DeckTimecode unlocked, locked;
    EXPECT_FALSE (run (unlocked, inverted, set).hasPosition);
    set.invertPhase = true;
    EXPECT_TRUE (run (locked, inverted, set).hasPosition);
}

TEST (DeckTimecode, LearnCalibratesFromAnUnpitchedSignalAndAStoppedOneRestoresTheFactoryValue)
{
    // A carrier brand on a turntable whose nominal carrier is 1300 Hz here.
    test::Stereo s;
    for (int i = 0; i < 88200; ++i)
    {
        const double phase = 6.283185307179586 * 1300.0 * i / 44100.0;
        s.left.push_back (float (0.4 * std::sin (phase)));
        s.right.push_back (float (-0.4 * std::cos (phase)));
    }
    DeckTimecode tc;
    auto set = settings (Mode::Relative);
    set.brand = 8;
    EXPECT_NEAR (run (tc, s, set).speed[0], 1.3, 0.002);

    tc.requestLearn();
    run (tc, s, set);
    double learned = 0.0;
    ASSERT_TRUE (tc.takeLearned (learned));
    EXPECT_NEAR (learned, 1.0 / 1.3, 0.002);
    EXPECT_FALSE (tc.takeLearned (learned));   // one learn, one result
    set.calibration = learned;
    EXPECT_NEAR (run (tc, s, set).speed[0], 1.0, 0.002);

    // Stopped: silence for a few seconds, then Learn.
    const test::Stereo silence { std::vector<float> (220500), std::vector<float> (220500) };
    run (tc, silence, set);
    tc.requestLearn();
    run (tc, silence, set);
    ASSERT_TRUE (tc.takeLearned (learned));
    EXPECT_EQ (learned, 1.0);
}

TEST (TimecodeScope, LightsEachSamplesPixelAndFadesEvery512Samples)
{
    TimecodeScope scope;
    const float l[] = { 0.0f, 0.1f, -0.248f, 0.2496f, 0.0f };
    const float r[] = { 0.0f, -0.098f, 0.0f, 0.0f, 0.26f };
    scope.process (l, r, 5);
    EXPECT_EQ (scope.pixel (62, 62), 251);
    EXPECT_EQ (scope.pixel (87, 37), 251);
    EXPECT_EQ (scope.pixel (0, 62), 0);       // column 0 is outside the drawn area
    EXPECT_EQ (scope.pixel (124, 62), 251);   // the last column inside
    EXPECT_EQ (scope.pixel (62, 124), 0);     // 62 + 65 is beyond the picture: not drawn

    std::vector<float> silence (508, 5.0f);   // far outside: draws nothing, only counts
    scope.process (silence.data(), silence.data(), 506);
    EXPECT_EQ (scope.pixel (62, 62), 251);
    scope.process (silence.data(), silence.data(), 1);   // the 512th sample fades
    EXPECT_EQ (scope.pixel (62, 62), 251 * 7 / 8);
    scope.process (silence.data(), silence.data(), 508);
    scope.process (silence.data(), silence.data(), 4);
    EXPECT_EQ (scope.pixel (62, 62), (251 * 7 / 8) * 7 / 8);
}

} // namespace
} // namespace pt
