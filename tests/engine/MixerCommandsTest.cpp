// The channel strip's and the effects' commands through the command set, as controllers,
// scripts and the host reach them: continuous levels with clamping, resets, toggles,
// effect select / parameter / on, group dry/wet, band switches, absent decks; and the
// strip heard in the engine's block (volume, gain, kills, the deck level read-back) and
// the volume fader kept between sessions.

#include "TempDataRoot.h"

#include "deck/Deck.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/HostPosition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

namespace Cmd = CommandIndex;
constexpr int kDeckA = 0, kDeckB = 1;

class MixerCommandsTest : public ::testing::Test
{
protected:
    MixerCommandsTest() : engine (std::make_unique<Engine> (root.options())) {}

    void set (int index, float value) { engine->commands().set (index, value, 1.0f, 1.0f); }
    float get (int index) { return engine->commands().get (index); }
    DeckMixStage& stageA() { return *engine->mixStage (kDeckA); }

    TempDataRoot root;
    std::unique_ptr<Engine> engine;
};

TEST_F (MixerCommandsTest, ContinuousLevelsClampAndReadBack)
{
    struct Case { const char* label; int index; float value; float expected; };
    const Case cases[] = {
        { "gain",      Cmd::Gain,    0.8f,  0.8f },
        { "eq high",   Cmd::EqHigh,  0.25f, 0.25f },
        { "eq mid",    Cmd::EqMid,   1.7f,  1.0f },
        { "eq low",    Cmd::EqLow,   -1.0f, 0.0f },
        { "filter",    Cmd::Filter,  0.49f, 0.49f },
        { "volume",    Cmd::Volume,  0.6f,  0.6f },
        { "fx dry/wet", Cmd::FxDryWet, 0.35f, 0.35f },
        { "beat of unit 2", Cmd::effectParamIndex (2, kDeckA), 0.143f, 0.143f },
    };
    for (const auto& c : cases)
    {
        set (c.index, c.value);
        EXPECT_FLOAT_EQ (get (c.index), c.expected) << c.label;
        set (c.index, std::nanf (""));   // refused: a NaN would reach per-sample gains
        EXPECT_FLOAT_EQ (get (c.index), c.expected) << c.label << " after NaN";
    }
    EXPECT_DOUBLE_EQ (stageA().controls().eqHigh.load(), 0.25);
    EXPECT_FLOAT_EQ (stageA().effects().unit (1).parameter (3), 0.143f);
    for (int u = 0; u < 3; ++u)
        EXPECT_FLOAT_EQ (stageA().effects().unit (u).parameter (0), 0.35f) << u;
}

TEST_F (MixerCommandsTest, ResetsReturnToTheirCentres)
{
    const std::pair<int, int> levelAndReset[] = {
        { Cmd::Gain, Cmd::GainReset }, { Cmd::EqHigh, Cmd::EqHighReset },
        { Cmd::EqMid, Cmd::EqMidReset }, { Cmd::EqLow, Cmd::EqLowReset },
    };
    for (const auto& [level, reset] : levelAndReset)
    {
        set (level, 0.9f);
        set (reset, 0.0f);   // a button at 0 does nothing
        EXPECT_FLOAT_EQ (get (level), 0.9f) << level;
        set (reset, 0.01f);
        EXPECT_FLOAT_EQ (get (level), 0.5f) << level;
        EXPECT_FLOAT_EQ (get (reset), 0.0f) << reset;
    }

    set (Cmd::FxDryWet, 0.8f);
    set (Cmd::FxDryWetReset, 1.0f);
    EXPECT_FLOAT_EQ (get (Cmd::FxDryWet), 0.0f);
}

TEST_F (MixerCommandsTest, TogglesFlipAndTwoPressesRestore)
{
    for (int index : { Cmd::EqHighKill, Cmd::EqMidKill, Cmd::EqLowKill, Cmd::Pfl,
                       Cmd::effectOnIndex (1, kDeckA), Cmd::effectOnIndex (3, kDeckA) })
    {
        const float before = get (index);
        set (index, 1.0f);
        EXPECT_FLOAT_EQ (get (index), 1.0f - before) << index;
        set (index, -1.0f);   // not a press
        EXPECT_FLOAT_EQ (get (index), 1.0f - before) << index;
        set (index, 1.0f);
        EXPECT_FLOAT_EQ (get (index), before) << index;
    }

    // Bands start on; each switch toggles its own band only.
    EXPECT_FLOAT_EQ (get (Cmd::FxMidBand), 1.0f);
    set (Cmd::FxMidBand, 1.0f);
    EXPECT_FLOAT_EQ (get (Cmd::FxMidBand), 0.0f);
    EXPECT_FLOAT_EQ (get (Cmd::FxLowBand), 1.0f);
    EXPECT_FLOAT_EQ (get (Cmd::FxHighBand), 1.0f);
    EXPECT_FALSE (stageA().effects().isBandOn (BandIsolator::Mid));
    EXPECT_FLOAT_EQ (stageA().effects().bandSelection(), 0.625f);   // high and low
}

TEST_F (MixerCommandsTest, EffectSelectByTenthsWithReadBack)
{
    const int select1 = Cmd::effectSelectIndex (1, kDeckA);
    EXPECT_FLOAT_EQ (get (select1), 0.2f);   // unit 1 starts as Flanger
    EXPECT_FLOAT_EQ (get (Cmd::effectSelectIndex (3, kDeckA)), 0.1f);   // unit 3 Delay

    set (select1, 0.95f);
    EXPECT_EQ (stageA().effects().unit (0).type(), EffectType::Reverb);
    EXPECT_FLOAT_EQ (get (select1), 1.0f);
    set (select1, 0.1001f);
    EXPECT_EQ (stageA().effects().unit (0).type(), EffectType::Flanger);
    set (select1, 0.1f);
    EXPECT_EQ (stageA().effects().unit (0).type(), EffectType::Delay);

    // The beat parameter belongs to the type now selected.
    set (Cmd::effectParamIndex (1, kDeckA), 0.143f);
    EXPECT_EQ (stageA().effects().unit (0).displayText (3), "1/16");
}

TEST_F (MixerCommandsTest, AbsentDecksChangeNothingAndReadZero)
{
    ASSERT_EQ (engine->mixStage (kDeckB), nullptr);
    for (int index : { Cmd::Gain + kDeckB, Cmd::EqLowKill + kDeckB, Cmd::FxDryWet + kDeckB,
                       Cmd::effectSelectIndex (2, kDeckB), Cmd::effectOnIndex (1, kDeckB), Cmd::FxHighBand + kDeckB })
    {
        set (index, 1.0f);
        EXPECT_FLOAT_EQ (get (index), 0.0f) << index;
    }
    // Deck A's strip is not touched by B's commands.
    EXPECT_FLOAT_EQ (get (Cmd::Gain), 0.5f);
    EXPECT_FLOAT_EQ (get (Cmd::FxHighBand), 1.0f);
}

//==============================================================================
// Heard in the block: a deck playing a steady tone through the strip.

class MixerInBlockTest : public MixerCommandsTest
{
protected:
    static constexpr int kBlock = 512;

    MixerInBlockTest()
    {
        auto& deck = *engine->deck (kDeckA);
        const int frames = 44100 * 4;
        for (int i = 0; i < frames; ++i)
        {
            auto* f = deck.samples().frame (i);
            f[0] = f[1] = std::int16_t (std::lround (3276.0 * std::sin (2.0 * M_PI * 440.0 * i / 44100.0)));
        }
        deck.fileSampleRate = 44100.0;
        deck.publishFrames (frames);
        deck.loaded = 1;
        deck.playing = 1;
    }

    /** Peak of the left output over `blocks` blocks. */
    float run (int blocks)
    {
        std::vector<float> l (kBlock), r (kBlock);
        float* channels[2] = { l.data(), r.data() };
        HostPosition position;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            engine->processBlock (channels, 2, kBlock, 44100.0, position);
            peak = 0.0f;
            for (float v : l)
                peak = std::max (peak, std::abs (v));
        }
        return peak;   // of the last block
    }
};

TEST_F (MixerInBlockTest, VolumeGainAndKillsAreHeard)
{
    const float unity = run (20);
    EXPECT_NEAR (unity, 0.1f, 0.005f);                  // 3276 / 32768
    EXPECT_NEAR (get (1001), std::abs (engine->deck (kDeckA)->lastOutputLeft.load()), 1e-7);

    set (Cmd::Gain, 1.0f);
    EXPECT_NEAR (run (20), 2.0f * unity, 0.01f);        // the gain knob doubles

    set (Cmd::Volume, 0.0f);
    EXPECT_EQ (run (20), 0.0f);                         // the fader closed, after its glide
    EXPECT_EQ (get (1001), 0.0f);

    set (Cmd::Volume, 1.0f);
    set (Cmd::GainReset, 1.0f);
    for (int kill : { Cmd::EqLowKill, Cmd::EqMidKill, Cmd::EqHighKill })
        set (kill, 1.0f);
    // All three kills: silence at once, but for the isolator's filters ringing out far
    // below anything audible.
    EXPECT_LT (run (4), 1.0e-6f);
}

TEST_F (MixerInBlockTest, EffectsFollowTheDeckTempo)
{
    auto& deck = *engine->deck (kDeckA);
    deck.tempo = 100.0;
    deck.pitchSlider = 0.75;   // stored inverted: this is a faster setting
    const double range = engine->pitchRange();
    EXPECT_DOUBLE_EQ (DeckMixStage::effectsTempo (&deck, range, false), (0.25 * range + 1.0) * 100.0);
    EXPECT_DOUBLE_EQ (DeckMixStage::effectsTempo (&deck, range, true), 125.0);
    EXPECT_DOUBLE_EQ (DeckMixStage::effectsTempo (nullptr, range, false), 120.0);

    // The delay unit, switched on through its command, picks that tempo up in the block.
    set (Cmd::effectOnIndex (3, kDeckA), 1.0f);
    set (Cmd::effectParamIndex (3, kDeckA), 0.6f);   // one beat
    run (2);
    const double expected = 60.0 / ((0.25 * range + 1.0) * 100.0) * 44100.0;
    EXPECT_NEAR (stageA().effects().unit (2).delayEngine().delaySamples(), expected, 1e-6);
}

TEST_F (MixerInBlockTest, CommandsFromAnotherThreadWhileTheDeckPlays)
{
    // A controller turning every knob while the audio thread renders: the output stays
    // finite, and under the thread sanitizer the shared fields show no race.
    std::atomic<bool> stop { false };
    std::thread controller ([&]
    {
        const int indices[] = { Cmd::EqLow, Cmd::EqMid, Cmd::EqHigh, Cmd::Filter, Cmd::Volume, Cmd::Gain,
                                Cmd::FxDryWet, Cmd::effectParamIndex (1, kDeckA), Cmd::effectSelectIndex (2, kDeckA),
                                Cmd::effectOnIndex (3, kDeckA), Cmd::FxLowBand, Cmd::EqMidKill };
        for (int i = 0; ! stop.load(); ++i)
            set (indices[i % 12], float ((i * 37) % 101) / 100.0f);
    });

    std::vector<float> l (kBlock), r (kBlock);
    float* channels[2] = { l.data(), r.data() };
    HostPosition position;
    for (int b = 0; b < 200; ++b)
    {
        engine->processBlock (channels, 2, kBlock, b < 100 ? 44100.0 : 48000.0, position);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_TRUE (std::isfinite (l[size_t (i)]) && std::isfinite (r[size_t (i)])) << b;
    }
    stop = true;
    controller.join();
}

TEST (MixerPersistence, VolumeFaderIsKeptBetweenSessions)
{
    TempDataRoot root;
    {
        Engine first (root.options());
        first.commands().set (Cmd::Volume, 0.3f, 1.0f, 1.0f);
        first.commands().set (Cmd::EqLow, 0.9f, 1.0f, 1.0f);
    }
    Engine second (root.options());
    EXPECT_FLOAT_EQ (second.commands().get (Cmd::Volume), 0.3f);
    EXPECT_FLOAT_EQ (second.commands().get (Cmd::EqLow), 0.5f);   // EQ starts centred
}

} // namespace
} // namespace pt
