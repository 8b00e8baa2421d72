// The level stage: the fader law, gain knob and track gain, the 5 ms glide with its snap,
// mute, and the output level pair that meters and controller feedback read.

#include "mixer/LevelStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pt
{
namespace
{

TEST (LevelStage, TargetGainFollowsTheFaderLawKnobAndTrackGain)
{
    struct Case
    {
        double volume, gain, track;
        bool muted;
        double expected;
    };
    const Case cases[] = {
        { 1.0, 0.5, 1.0, false, 1.0 },                            // unity
        { 1.0, 1.0, 1.0, false, 2.0 },                            // gain knob doubles
        { 0.0, 1.0, 1.0, false, 0.0 },                            // fader closed
        { 0.5, 0.5, 1.0, false, (std::sqrt (11.0) - 1.0) / 10.0 },  // (11^v - 1) / 10
        { 1.0, 0.5, 0.5, false, 0.5 },                            // track gain multiplies
        { 1.0, 0.5, 1.0, true,  0.0 },                            // muted
    };
    for (const auto& c : cases)
        EXPECT_NEAR (LevelStage::targetGain (c.volume, c.gain, c.track, c.muted), c.expected, 1e-6)
            << c.volume << " " << c.gain << " " << c.track << " " << c.muted;
}

TEST (LevelStage, GlidesWithFiveMillisecondsAndSnapsToTheTarget)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        LevelStage stage;
        stage.prepare (rate, 512);
        stage.reset();

        const int fiveMs = int (std::lround (0.005 * rate));
        std::vector<float> l (size_t (fiveMs), 1.0f), r (size_t (fiveMs), 1.0f);
        stage.process (l.data(), r.data(), fiveMs, 1.0);
        EXPECT_EQ (l.front(), 0.0f);                          // starts from silence
        EXPECT_NEAR (stage.smoothedGain(), 1.0 - std::exp (-1.0), 0.01) << rate;

        std::vector<float> longL (size_t (rate), 1.0f), longR (size_t (rate), 1.0f);
        stage.process (longL.data(), longR.data(), int (rate), 1.0);
        EXPECT_EQ (stage.smoothedGain(), 1.0);                // snapped, exactly
        EXPECT_EQ (longL.back(), 1.0f);
    }
}

TEST (LevelStage, MuteFadesToExactSilenceAndTheLevelPairFollows)
{
    LevelStage stage;
    stage.prepare (44100.0, 512);
    std::vector<float> l (44100, 0.5f), r (44100, -0.25f);
    stage.process (l.data(), r.data(), 44100, 1.0);
    EXPECT_FLOAT_EQ (stage.lastLeft(), 0.5f);
    EXPECT_FLOAT_EQ (stage.lastRight(), -0.25f);
    EXPECT_DOUBLE_EQ (stage.level(), 0.5);

    std::fill (l.begin(), l.end(), 0.5f);
    std::fill (r.begin(), r.end(), -0.25f);
    stage.process (l.data(), r.data(), 44100, LevelStage::targetGain (1.0, 0.5, 1.0, true));
    EXPECT_GT (l[50], 0.1f);                                  // a fade, not a cut
    const int silentFrom = int (0.005 * 44100 * std::log (1.0e6)) + 2;   // snap below 1e-6
    for (int i = silentFrom; i < 44100; ++i)
        ASSERT_EQ (l[size_t (i)], 0.0f) << i;
    EXPECT_EQ (stage.level(), 0.0);
}

} // namespace
} // namespace pt
