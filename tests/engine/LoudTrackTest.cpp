// A real track played as loud as the deck goes (gain and every EQ band at maximum): the
// plug-in's output must never leave full scale, from the first transient on.

#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt
{
namespace
{

TEST (LoudTrack, GainAndEqAtMaximumNeverExceedFullScale)
{
    ASSERT_TRUE (test::ffmpegAvailable());
    test::TempFolder media { "pt-loud-media" };
    TempDataRoot root;

    // A hot master (peaks at 0.95) with a click every quarter second after quieter music:
    // the transients a slow limiter lets through.
    test::TestSignalOptions hot;
    hot.peak = 0.95;
    hot.clicks = true;
    const auto wav = media / "hot.wav";
    ASSERT_FALSE (test::writeTestWav (wav, 44100 * 4, 2, 44100, test::WavSampleType::int16, hot).empty());
    const auto flac = media / "hot.flac";
    ASSERT_TRUE (test::convertWithFfmpeg (wav, flac, { "-c:a", "flac" }));

    Engine engine (root.options());
    ASSERT_EQ (engine.loadTrack (0, juce::File (flac)), Engine::LoadOutcome::Started);
    ASSERT_TRUE (engine.loader (0)->waitUntilIdle (600000));
    ASSERT_GT (engine.deck (0)->frames(), 44100 * 3);

    for (const char* control : { "Gain A", "EQ High A", "EQ Mid A", "EQ Low A", "Volume A", "Master Volume" })
    {
        const int index = CommandTable::indexOfName (control);
        ASSERT_GT (index, 0) << control;
        engine.commands().set (index, 1.0f);
    }
    engine.commands().set (CommandTable::indexOfName ("Play/Pause A"), 1.0f);

    std::vector<float> left (512), right (512);
    float* channels[2] = { left.data(), right.data() };
    float peak = 0.0f;
    for (int done = 0; done < 44100 * 3; done += 512)
    {
        engine.processBlock (channels, 2, 512, 44100.0, HostPosition::none());
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_LE (std::abs (left[size_t (i)]), 1.0f) << "frame " << done + i;
            ASSERT_LE (std::abs (right[size_t (i)]), 1.0f) << "frame " << done + i;
            peak = std::max ({ peak, std::abs (left[size_t (i)]), std::abs (right[size_t (i)]) });
        }
    }
    EXPECT_GT (peak, 0.99f) << "the track really was driven into the limiter";
}

} // namespace
} // namespace pt
