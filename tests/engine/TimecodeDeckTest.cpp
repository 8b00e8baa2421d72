// The deck under timecode control: the generated control CD played into the plug-in's
// input as a CD player would give it (pitched, backwards, scratched, noisy, with
// dropouts), and the deck's speed, position and output measured block by block.

#include "DeckRig.h"
#include "tests/timecode/TimecodeSignals.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{
using test::Stereo;

constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr int kFirstCdFrame = 3000;      // the CD is cued here: about 19.6 s in
constexpr int kTrackFrames = 60 * 44100;

struct Trace
{
    std::vector<double> position, speed;   // the deck's, at each block's start
    Rendered out;
};

/** Plays `input` into deck A's input pair in host blocks; `extraChannels` puts it on the
    second pair of a four-channel host instead. */
Trace play (DeckRig& rig, const Stereo& input, int extraChannels = 0)
{
    Trace t;
    const int channels = 2 + extraChannels;
    std::vector<std::vector<float>> buffers { size_t (channels), std::vector<float> (size_t (kBlock)) };
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());
    const size_t first = size_t (extraChannels);
    for (size_t at = 0; at + kBlock <= input.size(); at += kBlock)
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        std::copy_n (input.left.data() + at, kBlock, buffers[first].data());
        std::copy_n (input.right.data() + at, kBlock, buffers[first + 1].data());
        t.position.push_back (rig.deck().position.load());
        t.speed.push_back (rig.deck().speed.load());
        rig.eng().processBlock (pointers.data(), channels, kBlock, kRate, rig.host);
        t.out.left.insert (t.out.left.end(), buffers[0].begin(), buffers[0].end());
        t.out.right.insert (t.out.right.end(), buffers[1].begin(), buffers[1].end());
    }
    return t;
}

/** A deck holding a minute of 441 Hz, and the timecode mode set. */
void prepare (DeckRig& rig, int modeCommand)
{
    rig.install ([] (int i) { return sine (i, 441.0); }, kTrackFrames);
    rig.press (modeCommand);
}

/** The CD from kFirstCdFrame, played at `speedAt(i)` for `count` samples. */
template <typename SpeedAt>
Stereo cd (int count, SpeedAt speedAt, double startSample = 0.0)
{
    static const Stereo source = test::controlCd (kFirstCdFrame, 1800);   // 11.8 s
    return test::play (source, startSample, count, speedAt);
}

/** The deck's average speed over blocks [from, to) from its position. */
double averageSpeed (const Trace& t, size_t from, size_t to)
{
    return (t.position[to] - t.position[from]) / double ((to - from) * kBlock);
}

TEST (TimecodeDeck, RelativeModeFollowsTheRecordsSpeedWithinATenthOfAPercent)
{
    for (const double pitch : { 0.92, 1.0, 1.08 })
    {
        SCOPED_TRACE (pitch);
        DeckRig rig;
        prepare (rig, CommandIndex::DvsRelativeMode);
        rig.deck().position = 44100.0;
        const auto t = play (rig, cd (5 * 44100, [pitch] (int) { return pitch; }));
        const size_t settled = 40;   // a quarter second
        EXPECT_NEAR (averageSpeed (t, settled, t.position.size() - 1), pitch, 0.002 * pitch);
        for (size_t b = settled; b < t.speed.size(); ++b)
            ASSERT_NEAR (t.speed[b], pitch, 0.002 * pitch) << "block " << b;
        // Relative mode never moves the deck to the record's place.
        EXPECT_NEAR (t.position.back(), 44100.0 + pitch * double (t.position.size() - 1) * kBlock, 600.0);
    }
}

TEST (TimecodeDeck, KeyLockIsOffWhileTheTimecodeDrivesAndTheKeyFollowsTheRecord)
{
    DeckRig rig;
    prepare (rig, CommandIndex::DvsRelativeMode);
    ASSERT_EQ (rig.deck().keyLock.load(), 1);
    const auto t = play (rig, cd (3 * 44100, [] (int) { return 1.08; }));
    // Count the output's rising zero crossings over the last two seconds.
    int crossings = 0;
    for (size_t i = t.out.left.size() - 88200; i < t.out.left.size(); ++i)
        crossings += t.out.left[i - 1] < 0.0f && t.out.left[i] >= 0.0f ? 1 : 0;
    EXPECT_NEAR (crossings / 2.0, 441.0 * 1.08, 1.5);
}

TEST (TimecodeDeck, AbsoluteModeHoldsThePositionWithinTenMillisecondsOfTheRecord)
{
    struct Case { const char* what; std::function<double (int)> speed; double start; };
    const Case cases[] = {
        { "steady",       [] (int) { return 1.0; }, 0.0 },
        { "pitched -8 %", [] (int) { return 0.92; }, 0.0 },
        { "pitched +8 %", [] (int) { return 1.08; }, 0.0 },
        { "backwards",    [] (int) { return -1.0; }, 1700.0 * 288 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig rig;
        prepare (rig, CommandIndex::DvsAbsoluteMode);
        const auto input = cd (4 * 44100, c.speed, c.start);
        const auto t = play (rig, input);

        // Where the record is at each block's start, in track frames (track and CD share 44.1 kHz).
        double cdAt = kFirstCdFrame * 288.0 + c.start;
        bool fixed = false;
        int checked = 0;
        for (size_t b = 0; b < t.position.size(); ++b)
        {
            if (! fixed && std::abs (t.position[b] - cdAt) < 441.0)
                fixed = true;
            if (fixed)
            {
                ASSERT_NEAR (t.position[b], cdAt, 441.0) << "block " << b;
                ++checked;
            }
            for (int i = 0; i < kBlock; ++i)
                cdAt += c.speed (int (b) * kBlock + i);
        }
        EXPECT_GT (checked, int (t.position.size()) - 30);   // the first fix comes within 30 blocks
    }
}

TEST (TimecodeDeck, ScratchNoiseAndDropoutsAreFollowedWithoutAClick)
{
    // Scratches: the speed swings between -s and +s. The deck stays within 10 ms of the
    // record throughout, reversals included (a glide that lost motion left it 16 ms off).
    struct Scratch { const char* what; double swing, hertz, start; };
    const Scratch scratches[] = {
        { "+-2 at 2 Hz",   2.0, 2.0, 900.0 * 288 },
        { "+-1.5 at 3 Hz", 1.5, 3.0, 600.0 * 288 },
        { "+-2.5 at 1 Hz", 2.5, 1.0, 900.0 * 288 },
    };
    for (const auto& s : scratches)
    {
        SCOPED_TRACE (s.what);
        DeckRig rig;
        prepare (rig, CommandIndex::DvsAbsoluteMode);
        auto speed = [&s] (int i) { return s.swing * std::sin (2.0 * M_PI * s.hertz * i / 44100.0); };
        const auto t = play (rig, cd (3 * 44100, speed, s.start));
        double cdAt = kFirstCdFrame * 288.0 + s.start, worst = 0.0;
        for (size_t b = 0; b < t.position.size(); ++b)
        {
            if (b > 40)
                worst = std::max (worst, std::abs (t.position[b] - cdAt));
            for (int i = 0; i < kBlock; ++i)
                cdAt += speed (int (b) * kBlock + i);
        }
        EXPECT_LT (worst, 441.0);
        EXPECT_LT (largestStep (t.out.left), 0.1);
    }

    // White noise at -30 dB and 50 ms dropouts every 1.5 s: steady speed within 0.2 %, and the
    // position jumps after a dropout are crossfaded.
    for (const bool absolute : { false, true })
    {
        SCOPED_TRACE (absolute ? "absolute" : "relative");
        DeckRig rig;
        prepare (rig, absolute ? CommandIndex::DvsAbsoluteMode : CommandIndex::DvsRelativeMode);
        auto input = cd (6 * 44100, [] (int) { return 1.0; });
        test::addNoise (input, -30.0);
        test::addDropouts (input, 44100, 66150, 2205);
        const auto t = play (rig, input);
        // At steady speed, away from the dropouts: the speed over each 100 ms within 0.2 %,
        // and no single block's speed off by more than 0.5 % (noise moves the crossings).
        constexpr size_t kWindow = 17;   // blocks, about 100 ms
        auto clear = [] (size_t b) {
            const size_t sample = b * kBlock;
            const size_t sinceDrop = sample >= 44100 ? (sample - 44100) % 66150 : 66150;
            return sinceDrop > 2205 + 4410;   // 100 ms after a dropout ended
        };
        int windows = 0;
        for (size_t b = 40; b + kWindow < t.position.size(); ++b)
        {
            if (! clear (b))
                continue;
            ASSERT_NEAR (t.speed[b], 1.0, 0.005) << "block " << b;
            if (clear (b + kWindow) && b % kWindow == 0)
            {
                ASSERT_NEAR (averageSpeed (t, b, b + kWindow), 1.0, 0.002) << "blocks " << b << " on";
                ++windows;
            }
        }
        EXPECT_GT (windows, 30);
        EXPECT_LT (largestStep (t.out.left), 0.1);
    }
}

TEST (TimecodeDeck, InternalModeIgnoresTheInputAndTheInputPairIsChosen)
{
    {
        DeckRig rig;
        prepare (rig, CommandIndex::DvsInternalMode);
        const auto t = play (rig, cd (44100, [] (int) { return 1.08; }));
        EXPECT_EQ (t.position.back(), 0.0);   // the deck is stopped and nothing moves it
    }
    {
        // Input B on a four-channel host; Input A (silent) would leave the deck still.
        DeckRig rig;
        prepare (rig, CommandIndex::DvsRelativeMode);
        rig.eng().live().decks[0].timecodeInputPair = 1;
        const auto t = play (rig, cd (44100, [] (int) { return 1.0; }), 2);
        EXPECT_NEAR (averageSpeed (t, 40, t.position.size() - 1), 1.0, 0.002);
    }
}

TEST (TimecodeDeck, TheModeCommandsSetAndReportTheModeOfDecksAToC)
{
    DeckRig rig;
    auto& a = rig.eng().live().decks[0];
    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DvsInternalMode), 1.0f);
    rig.press (CommandIndex::DvsAbsoluteMode);
    EXPECT_EQ (a.timecodeMode.load(), 0);
    EXPECT_EQ (a.timecodeActive.load(), 1);
    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DvsAbsoluteMode), 1.0f);
    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DvsRelativeMode), 0.0f);
    rig.release (CommandIndex::DvsInternalMode);   // a release does nothing
    EXPECT_EQ (a.timecodeMode.load(), 0);
    rig.press (CommandIndex::DvsInternalMode);
    EXPECT_EQ (a.timecodeActive.load(), 0);

    rig.press (CommandIndex::DvsRelativeMode + 2);   // deck C
    EXPECT_EQ (rig.eng().live().decks[2].timecodeMode.load(), 1);
    rig.press (CommandIndex::DvsRelativeMode + 3);   // deck D: no effect
    EXPECT_EQ (rig.eng().live().decks[3].timecodeMode.load(), 2);
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (TimecodeDeck, TheDecksTimecodeSettingsLastFromOneSessionToTheNext)
{
    LiveSettings live;
    auto& a = live.decks[0];
    a.setTimecodeMode (0);
    a.timecodeBrand = 6;
    a.timecodeInputPair = 2;
    a.timecodeInvertPhase = 1;
    a.timecodeRumbleDb = -41.0;
    a.timecodeLeadIn = 5.0;
    a.timecodeCalibration = 1.02;
    a.timecodeGain = 2.0;
    SettingsRecord record;
    live.captureInto (record);

    LiveSettings next;
    next.adoptFrom (record);
    const auto& b = next.decks[0];
    EXPECT_EQ (b.timecodeMode.load(), 0);
    EXPECT_EQ (b.timecodeActive.load(), 1);
    EXPECT_EQ (b.timecodeBrand.load(), 6);
    EXPECT_EQ (b.timecodeInputPair.load(), 2);
    EXPECT_EQ (b.timecodeInvertPhase.load(), 1);
    EXPECT_NEAR (b.timecodeRumbleDb.load(), -41.0, 1e-4);
    EXPECT_NEAR (b.timecodeLeadIn.load(), 5.0, 1e-6);
    EXPECT_NEAR (b.timecodeCalibration.load(), 1.02, 1e-6);
    EXPECT_DOUBLE_EQ (b.timecodeGain.load(), 2.0);

    // Relative and Internal come back too; a file from before (zero bytes) gives the defaults.
    a.setTimecodeMode (1);
    live.captureInto (record);
    next.adoptFrom (record);
    EXPECT_EQ (next.decks[0].timecodeMode.load(), 1);
    a.setTimecodeMode (2);
    live.captureInto (record);
    next.adoptFrom (record);
    EXPECT_EQ (next.decks[0].timecodeMode.load(), 2);
    EXPECT_EQ (next.decks[0].timecodeActive.load(), 0);

    SettingsRecord fresh;
    next.adoptFrom (fresh);
    EXPECT_EQ (next.decks[0].timecodeMode.load(), 2);
    EXPECT_DOUBLE_EQ (next.decks[0].timecodeRumbleDb.load(), -100.0 * double (0.32f));
    EXPECT_DOUBLE_EQ (next.decks[0].timecodeCalibration.load(), 1.0);
    EXPECT_DOUBLE_EQ (next.decks[0].timecodeLeadIn.load(), 2.0);
}

} // namespace
} // namespace pt
