// The deck played through the engine and driven through the command set: loops, leaps,
// cues, jumps without clicks, nudging, tempo ranges, sync and key lock, measured on the
// rendered audio or on the deck's position.
#include "ClickTrack.h"
#include "DeckRig.h"
#include "analysis/TrackAnalysisFile.h"
#include "engine/DeckLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pt
{
namespace
{

using namespace CommandIndex;
using namespace test;
// 60 / 120 × 44100 = 22050 frames. At the rig's default 120 BPM the beat list holds a point every
// half beat, 11025 frames apart.
constexpr double kBeat120 = 22050.0;   // one beat at 120 BPM and 44.1 kHz

// Loops and leaps ------------------------------------------------------------------------

TEST (DeckLoops, FourBeatLoopAt120WrapsEvery88200Frames)
{
    // Each pass builds a fresh rig, so both playback paths start from the same state. Passing the
    // negation to disableStretcher makes the true pass run through the time stretcher.
    for (bool stretcher : { false, true })
    {
        DeckRig rig;
        rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 20);
        rig.disableStretcher (! stretcher);
        rig.press (PlayPause);
        // 22050 / 147 = 150 whole blocks. 147 also divides the 88200-frame loop into exactly 600
        // blocks, so block starts fall at the same loop phase in every period.
        rig.render (22050, 147);                 // settle the speed glide, mid-beat
        rig.press (Loop);
        // It is read before any further rendering, so this is the start that the Loop press itself
        // chose.
        const double loopStart = rig.deck().beatLoopStart.load();
        // Mode 1 is the beat loop; the in/out loop further down reports mode 2.
        EXPECT_EQ (rig.deck().loopMode.load(), 1);

        // Over two and a half loop lengths the deck stays inside the loop. At the track's
        // own speed the position repeats exactly 88200 frames later; through the
        // stretcher it is read ahead in uneven chunks, so there the wraps are counted.
        std::vector<double> positions;
        // perBlock runs before each block, so this samples the position at every block start:
        // 220500 / 147 = 1500 samples.
        rig.render (220500, 147, [&] (int) { positions.push_back (rig.deck().position.load()); });
        int wraps = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            EXPECT_GE (positions[i], loopStart - 1e-9);
            EXPECT_LT (positions[i], loopStart + 88200.0 + 1e-9);
            // A position lower than the one before it can only come from a wrap back to the loop
            // start.
            if (i > 0 && positions[i] < positions[i - 1])
                ++wraps;
        }
        // 220500 / 88200 is 2 in integer division. The tolerance of 1 accepts 1 to 3 wraps, which
        // allows for the stretcher's uneven read-ahead.
        EXPECT_NEAR (wraps, 220500 / 88200, 1) << "stretcher " << stretcher;
        if (! stretcher)
        {
            const size_t period = 88200 / 147;       // 600 blocks of 147 frames
            // Starting a third of the way in (block 500) skips any settling after the loop is set.
            // The condition keeps i + 600 inside the 1500 samples, and the step of 37 spreads the
            // checks over the loop's phase.
            for (size_t i = positions.size() / 3; i + period < positions.size(); i += 37)
                EXPECT_NEAR (positions[i + period], positions[i], 1e-6) << "block " << i;
        }
    }
}

TEST (DeckLoops, LeapReleasedAfterThreeBeatsContinuesThreeBeatsOn)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 20);
    rig.disableStretcher();
    rig.press (PlayPause);
    // One second, in 420 blocks of 105 frames.
    rig.render (44100, 105);
    rig.set (LoopSize, 0.0f);                    // one step down: 2 beats, so the leap loops
    // Loop sizes double per index step, so index k is 2^(k−5) beats: 6 → 2 beats, 0 → 1/32, 10 →
    // 32, 4 → half a beat.
    ASSERT_EQ (rig.deck().loopLengthIndex.load(), 6);
    rig.press (Leap);
    const double start = rig.deck().beatLoopStart.load();
    // 66150 frames, 630 blocks of 105. A 2-beat loop would have wrapped after 44100 of them.
    rig.render (int (3 * kBeat120), 105);
    // The second press ends the leap. The deck then takes up where it would be had it never
    // looped: start + 3 beats, not start + 1 beat inside the loop.
    rig.press (Leap);
    EXPECT_EQ (rig.deck().loopMode.load(), 0);
    EXPECT_NEAR (rig.deck().position.load(), start + 3 * kBeat120, 1.0);
}

TEST (DeckLoops, SizesStayWithinTheirRangeAndLoopOutBeforeInSwaps)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 10);
    rig.set (LoopSize, 0.0f);
    // From index 6 only six halvings reach 0; the rest check that the index clamps instead of
    // going below.
    for (int i = 0; i < 12; ++i)
        rig.press (LoopHalf);
    EXPECT_EQ (rig.deck().loopLengthIndex.load(), 0) << "1/32 beat is the shortest";
    for (int i = 0; i < 12; ++i)
        rig.press (LoopDouble);
    EXPECT_EQ (rig.deck().loopLengthIndex.load(), 10) << "32 beats is the longest";

    // The deck is stopped and nothing renders between these steps, so each press takes the
    // position set just before it.
    rig.deck().position = 30000.0;
    rig.press (LoopIn);
    rig.deck().position = 10000.0;
    // An out point earlier than the in point is accepted, and the two are stored swapped.
    rig.press (LoopOut);
    EXPECT_EQ (rig.deck().loopMode.load(), 2);
    EXPECT_DOUBLE_EQ (rig.deck().loopIn.load(), 10000.0);
    EXPECT_DOUBLE_EQ (rig.deck().loopOut.load(), 30000.0);
}

TEST (DeckLoops, InOutLoopPlaysBetweenItsPoints)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 10);
    rig.disableStretcher();
    rig.deck().position = 10000.0;
    rig.press (LoopIn);
    rig.deck().position = 20000.0;
    rig.press (LoopOut);
    // Moving back to the in point means playback starts inside the 10000-frame loop. It then wraps
    // about four times in the 44100 rendered frames.
    rig.deck().position = 10000.0;
    rig.press (PlayPause);
    double lowest = 1e9, highest = 0;
    // The samples are taken at 64-frame block starts. The highest value can therefore fall short
    // of 20000 by up to a block and more, hence the 19000 bound.
    rig.render (44100, 64, [&] (int)
    {
        lowest = std::min (lowest, rig.deck().position.load());
        highest = std::max (highest, rig.deck().position.load());
    });
    EXPECT_GE (lowest, 10000.0);
    EXPECT_LT (highest, 20000.0);
    // This shows the loop was actually played up to near its out point, not held still.
    EXPECT_GT (highest, 19000.0);
}

// Jumps ------------------------------------------------------------------------------------

/** The crossfade out of a jump may add at most its own slope: 1.6 % of the signal's
    peak-to-peak per frame (the fade falls by 0.984 per frame). A hard cut between two
    phases of a sine would step by up to the whole peak-to-peak. */
void expectNoClick (const Rendered& out, int from, int to, double ownStep, double amplitude, const char* what)
{
    // For the 443 Hz, 0.5 case: ownStep ≈ 2π·443/44100·0.5 ≈ 0.0316. The fade adds 0.016 × 1.0,
    // and 1e-3 is margin, so any step above about 0.0486 fails.
    const double allowed = ownStep + 0.016 * 2.0 * amplitude + 1e-3;
    // largestStep raises `from` to at least 1, so the first compared pair is samples 0 and 1 of
    // the range.
    EXPECT_LE (largestStep (out.left, from, to), allowed) << what;
}

TEST (DeckJumps, LoopWrapsAndHotCueJumpsDoNotClick)
{
    // A half-beat loop is 11025 frames, which is 443 × 11025 / 44100 = 110.75 cycles. Each wrap
    // therefore joins two phases a quarter cycle apart.
    constexpr double hz = 443.0, amplitude = 0.5;   // the wrap lands mid-cycle
    // This is the sine's steepest change per frame: amplitude × 2πf / rate.
    const double ownStep = 2.0 * M_PI * hz / DeckRig::kRate * amplitude;

    for (bool stretcher : { false, true })
    {
        DeckRig rig;
        rig.install ([] (int i) { return sine (i, hz, amplitude); }, 44100 * 20);
        rig.disableStretcher (! stretcher);
        rig.deck().loopLengthIndex = 4;           // half a beat: many wraps
        rig.press (PlayPause);
        // The deck plays 30000 frames before the loop is set, so the loop is taken mid-track.
        rig.render (30000, 128);
        rig.press (Loop);
        auto looped = rig.render (44100, 128);
        expectNoClick (looped, 1, looped.size(), ownStep, amplitude, stretcher ? "loop, stretched" : "loop");
        // A second Loop press leaves the loop before the hot cue part.
        rig.press (Loop);

        // cues is zero-based: hot cue 3 is cues[2]. A fractional frame puts the cue between
        // samples and mid-cycle.
        rig.deck().cues[2] = 77777.7;              // hot cue 3, mid-cycle
        // `done` advances in steps of 128, and 9984 = 78 × 128, so the cue is pressed at an exact
        // block start. About 10016 frames play after the jump.
        auto jumped = rig.render (20000, 128, [&] (int done) { if (done == 9984) rig.press (hotCueIndex (3, 0)); });
        expectNoClick (jumped, 1, jumped.size(), ownStep, amplitude, stretcher ? "hot cue, stretched" : "hot cue");
        // Being past 77777 after the remaining frames shows that the jump happened, and happened
        // forwards.
        EXPECT_GT (rig.deck().position.load(), 77777.0);
    }
}

TEST (DeckJumps, RewindJumpsWithoutADeclick)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.deck().position = 5000.0;
    // On a stopped deck Rewind goes straight to frame 0. declickGain stays 0, so no crossfade is
    // started.
    rig.press (Rewind);
    EXPECT_EQ (rig.deck().position.load(), 0.0);
    EXPECT_EQ (rig.deck().declickGain.load(), 0.0);

    rig.press (Seek + 0);
    rig.set (Seek, 0.5f);
    // Seek takes a fraction of the track: 0.5 × 220500 = 110250 frames.
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 44100 * 5 * 0.5);
    EXPECT_EQ (rig.deck().declickGain.load(), 1.0) << "a seek crossfades";
}

// Play and cue -----------------------------------------------------------------------------

TEST (DeckCue, StoresAwayFromCuesAndPreviewsAtACue)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.deck().position = 10000.0;
    // Cue point 0 is stored at the current position when the press is not near an existing cue.
    rig.press (CueStutter);
    EXPECT_EQ (rig.deck().playing.load(), 0) << "away from every cue point: store, do not play";
    EXPECT_DOUBLE_EQ (rig.deck().cues[0].load(), 10000.0);
    rig.release (CueStutter);

    // The deck is 587 frames from the stored cue, just inside the 588-frame window, so this press
    // previews instead of storing.
    rig.deck().position = 10000.0 + 587.0;
    rig.press (CueStutter);
    EXPECT_EQ (rig.deck().playing.load(), 1) << "within 588 frames of a cue point: preview";
    EXPECT_EQ (rig.deck().cuePreview.load(), 1);
    rig.render (4096);
    rig.release (CueStutter);
    EXPECT_EQ (rig.deck().playing.load(), 0);
    // Even after 4096 previewed frames, the release puts the position back exactly on the cue.
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 10000.0) << "release returns to the cue point";
}

TEST (DeckPlay, PlayAtTheEndRestartsAndTheEndStopsTheDeck)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 20000);
    // The position equals the frame count: exactly at the track's end.
    rig.deck().position = 20000.0;
    rig.press (PlayPause);
    EXPECT_EQ (rig.deck().position.load(), 0.0);
    // 30000 frames is more than the 20000-frame track holds after the restart at 0, so playback
    // runs off the end.
    rig.render (30000);
    EXPECT_EQ (rig.deck().playing.load(), 0) << "the end of the track stops the deck";
}

// Speed and tempo --------------------------------------------------------------------------

TEST (DeckTempo, PitchBendChangesTheSpeedByExactlyFourPercent)
{
    for (bool stretcher : { false, true })
        for (int direction : { -1, +1 })
        {
            DeckRig rig;
            rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 20);
            rig.disableStretcher (! stretcher);
            rig.press (PlayPause);
            // The first 8192 frames let playback get going; the second 8192 after the press let
            // the bend take hold before measuring.
            rig.render (8192);
            const int command = direction < 0 ? PitchBendNudgeMinus : PitchBendNudgePlus;
            rig.press (command);
            rig.render (8192);
            const double before = rig.deck().position.load();
            rig.render (88200);
            const double moved = rig.deck().position.load() - before;
            // The bend is a fixed ±4 % factor. At ±1 over 88200 frames (two seconds) the deck
            // moves 91728 or 84672 frames.
            EXPECT_DOUBLE_EQ (rig.deck().tempoRatio.load(), 1.0 + 0.04 * direction);
            // Through the stretcher the track is read ahead in chunks of up to a window.
            EXPECT_NEAR (moved, 88200.0 * (1.0 + 0.04 * direction), stretcher ? 1024.0 : 1e-6)
                << "stretcher " << stretcher;
            rig.release (command);
            // The released bend returns to exactly 1.0 within 1024 frames.
            rig.render (1024);
            EXPECT_DOUBLE_EQ (rig.deck().tempoRatio.load(), 1.0);
        }
}

TEST (DeckTempo, TempoRangeEightPercentSpansPoint92To1Point08)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100);
    // Range index 3 is ±8 %: ratio = 1 + 0.08 × (1 − 2 × fader), so 0 → 1.08, 1 → 0.92, 0.5 → 1.0.
    rig.eng().setTempoRangeIndex (3);
    struct Case { float fader; double ratio; };
    for (const auto& c : { Case { 0.0f, 1.08 }, Case { 1.0f, 0.92 }, Case { 0.5f, 1.0 } })
    {
        rig.set (Pitch, c.fader);   // the fader's top is slower: stored inverted
        // One block is rendered before reading, so the ratio is read after the engine has run with
        // the new fader value.
        rig.render (256);
        EXPECT_NEAR (rig.deck().tempoRatio.load(), c.ratio, 1e-12) << c.fader;
    }
}

TEST (DeckTempo, StretcherClampsRatiosButTheDisabledPathDoesNot)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100);
    // At index 12 a fader of 0 gives 1.5. A +4 % bend would take that to 1.56.
    rig.eng().setTempoRangeIndex (12);           // "50%"
    rig.set (Pitch, 0.0f);
    rig.press (PitchBendNudgePlus);
    rig.render (256);
    // With the stretcher on, the bent ratio stays at 1.5.
    EXPECT_DOUBLE_EQ (rig.deck().tempoRatio.load(), 1.5);
    rig.disableStretcher();
    rig.render (256);
    // With the stretcher disabled, the bend is applied on top: 1.5 × 1.04 = 1.56.
    EXPECT_NEAR (rig.deck().tempoRatio.load(), 1.5 * 1.04, 1e-12);
    rig.eng().setTempoRangeIndex (12);
}

TEST (DeckTempo, SyncLockTo126With120TrackUnderEightPercent)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.eng().setTempoRangeIndex (3);
    // The host position reports only a tempo here; it is not set to playing, so its time does not
    // advance during rendering.
    rig.host.valid = true;
    rig.host.tempo = 126.0;
    rig.press (SyncLock);
    rig.render (2048);
    // 126 / 120 = 1.05.
    EXPECT_NEAR (rig.deck().tempoRatio.load(), 1.05, 1e-12);
    // The slider runs the other way from the Pitch command value: ratio = 1 + 0.08 × (2 × slider −
    // 1). So 0.8125 → 1 + 0.08 × 0.625 = 1.05.
    EXPECT_NEAR (rig.deck().pitchSlider.load(), 0.8125, 1e-12);
    EXPECT_EQ (rig.eng().live().decks[0].sync.load(), 1) << "Sync Lock stays locked";

    // The second SyncLock press releases the lock before plain Sync is tried.
    rig.press (SyncLock);
    rig.press (Sync);
    rig.render (256);
    EXPECT_EQ (rig.eng().live().decks[0].sync.load(), 0) << "Sync matches once and lets go";
    EXPECT_NEAR (rig.deck().tempoRatio.load(), 1.05, 1e-12) << "and the slider keeps the tempo";
}

TEST (DeckTempo, TapHalfAndDouble)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100);
    auto& t = rig.eng().transport();
    // The tap arguments are in milliseconds: taps 500 ms apart give 60000 / 500 = 120 BPM.
    t.tapTempo (0, 10000);
    t.tapTempo (0, 10500);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 120.0);
    t.tapTempo (0, 11000);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 120.0);
    t.tapTempo (0, 14000);                        // 3 s later: a new sequence
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 120.0);
    // After the long gap the count restarts at 1. A single tap leaves the tempo at what it was.
    EXPECT_EQ (rig.deck().tapCount.load(), 1);

    t.halfTempo (0);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 60.0);
    // The track was analysed at 120, so 60 is the floor.
    t.halfTempo (0);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 60.0) << "no further than half the analysed tempo";
    t.doubleTempo (0);
    // 60 → 120 → 240, and 240 (twice the analysed tempo) is the ceiling for doubling.
    t.doubleTempo (0);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 240.0);
    t.doubleTempo (0);
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 240.0);
    t.setTempo (0, 300.0);
    // setTempo clamps to 256, a limit of its own, above the 240 allowed by doubling.
    EXPECT_DOUBLE_EQ (rig.deck().tempo.load(), 256.0);
}

TEST (DeckNudge, AStoppedDeckCreepsWhileHeldAndStopsOnRelease)
{
    for (int direction : { -1, +1 })
    {
        DeckRig rig;
        rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
        rig.disableStretcher();
        // The deck is never started. Any movement comes from the held nudge alone.
        rig.deck().position = 50000.0;
        rig.press (direction < 0 ? PitchBendNudgeMinus : PitchBendNudgePlus);
        rig.render (8192);
        const double moved = rig.deck().position.load() - 50000.0;
        EXPECT_GT (moved * direction, 1.0);
        rig.release (direction < 0 ? PitchBendNudgeMinus : PitchBendNudgePlus);
        // These 2048 frames let any remaining creep run out before the position is taken as the
        // reference.
        rig.render (2048);
        const double after = rig.deck().position.load();
        rig.render (8192);
        EXPECT_DOUBLE_EQ (rig.deck().position.load(), after) << "released: the creep stops";
    }
}

// Key lock ---------------------------------------------------------------------------------

double toneHz (const std::vector<float>& x, int from, int to)
{
    // toneHz counts rising zero crossings, where a sample ≤ 0 is followed by one > 0. There are
    // crossings − 1 whole cycles between the first and last, so frequency = cycles × 44100 /
    // frames spanned. For example, 441 crossings spanning 44100 frames give 440 Hz.
    int first = -1, last = -1, crossings = 0;
    for (int i = from; i < to - 1; ++i)
        if (x[size_t (i)] <= 0.0f && x[size_t (i + 1)] > 0.0f)
        {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    return (crossings - 1) * DeckRig::kRate / double (last - first);
}

TEST (DeckKeyLock, KeyLockHoldsA440WhileTheTempoMoves)
{
    // A 44.1 kHz track, played by hosts at 44.1 and at 48 kHz.
    struct Case { float fader; double ratio; double hostRate; };
    // The third case plays the 44.1 kHz track to a 48 kHz host at +8 %.
    const Case cases[] = { { 0.0f, 1.08, 44100.0 }, { 1.0f, 0.92, 44100.0 }, { 0.0f, 1.08, 48000.0 } };
    for (const auto& c : cases)
        for (bool keyLock : { true, false })
        {
            DeckRig rig;
            rig.install ([] (int i) { return sine (i, 440.0); }, 44100 * 6);
            // The host rate is set first, so the engine is prepared at that rate before the tempo
            // and play commands.
            rig.setHostRate (c.hostRate);
            rig.eng().setTempoRangeIndex (3);
            rig.set (Pitch, c.fader);
            // Key lock is on for a fresh deck here; one press turns it off.
            if (! keyLock)
                rig.press (KeyLock);
            rig.press (PlayPause);
            // Three seconds at the host's rate.
            const int frames = int (c.hostRate) * 3;
            const auto out = rig.render (frames);
            const double expected = keyLock ? 440.0 : 440.0 * c.ratio;
            // Only the last two thirds are measured, skipping the start. toneHz counts as if at
            // 44.1 kHz, so its result is scaled by hostRate / 44100 to give real Hz at the host's
            // rate.
            const double hz = toneHz (out.left, frames / 3, frames) * c.hostRate / DeckRig::kRate;
            // The error is measured in cents: 1200 × log2(measured / expected) must be within ±5.
            // Without key lock the pitch follows the tempo ratio.
            EXPECT_NEAR (1200.0 * std::log2 (hz / expected), 0.0, 5.0)
                << "ratio " << c.ratio << " key lock " << keyLock << " host " << c.hostRate;
        }
}

// Host sync --------------------------------------------------------------------------------


TEST (DeckSync, SynchronisedStartLandsTheBeatsOnTheHostsBeats)
{
    struct Case { double hostTempo; double hostStart; bool stretcher; };
    const Case cases[] = { { 120.0, 10.3, true }, { 120.0, 3.77, false }, { 126.0, 7.1, true } };
    const auto burst = clickBurst;
    const double burstCentre = clickBurstCentre();
    for (const auto& c : cases)
    {
        DeckRig rig;
        // A click on every beat (at 120 BPM).
        rig.install ([&] (int i) { return burst (i % 22050); }, 44100 * 12);
        rig.disableStretcher (! c.stretcher);
        rig.eng().setTempoRangeIndex (3);
        rig.host.valid = true;
        rig.host.isPlaying = true;
        rig.host.tempo = c.hostTempo;
        rig.host.timeInSeconds = c.hostStart;
        // Starting 5 frames in, the deck is slightly off its own beat, so the synchronised start
        // has to place it.
        rig.deck().position = 5.0;

        // The start time is taken before rendering, because render advances host.timeInSeconds for
        // a playing host.
        const double startTime = rig.host.timeInSeconds;
        rig.press (PlaySynchronized);
        const auto out = rig.render (44100 * 5, 512);

        const double hostBeat = 60.0 / c.hostTempo;
        // Played at host tempo / 120, the clicks come every 22050 / (tempo / 120) output frames:
        // 22050 at 120, 21000 at 126.
        const auto clicks = clickFrames (out.left, int (22050 / (c.hostTempo / 120.0)));
        ASSERT_GE (clicks.size(), 8u);
        // Starting at k = 1 leaves out the first detected click.
        for (size_t k = 1; k < clicks.size(); ++k)
        {
            // The click's offset to its burst centre shrinks by the playback speed. Subtracting
            // that gives the frame the beat sits on, and dividing by 44100 turns it into seconds
            // after the start.
            const double t = startTime + (clicks[k] - burstCentre / (c.hostTempo / 120.0)) / DeckRig::kRate;
            // This is the distance, in seconds, to the nearest host beat. At 120 BPM a beat is 0.5
            // s.
            const double offBeat = t - std::round (t / hostBeat) * hostBeat;
            // Each beat must land within 1 ms of the host's beat.
            EXPECT_LT (std::abs (offBeat) * 1000.0, 1.0)
                << "host " << c.hostTempo << " start " << c.hostStart << " click " << k;
        }
    }
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

using namespace test;

TEST (DeckKeyLock, SwitchingKeyLockWhilePlayingKeepsTheBeat)
{
    // The same click track played at +8 % twice: once with key lock left on, once
    // switched off and on again while playing. Every click must come out at the same
    // time in both (a switch that skipped or lagged would move all later clicks).
    const auto burst = clickBurst;
    auto play = [&] (bool toggle)
    {
        DeckRig rig;
        // The click repeats every 11025 frames: every half beat of the 120 BPM grid.
        rig.install ([&] (int i) { return burst (i % 11025); }, 44100 * 12);
        rig.eng().setTempoRangeIndex (3);
        // With range index 3, a Pitch value of 0 is +8 %.
        rig.set (CommandIndex::Pitch, 0.0f);
        rig.press (CommandIndex::PlayPause);
        return rig.render (44100 * 8, 256, [&] (int done)
        {
            // The toggles fall on block starts 51200, 128000 and 230400 (about 1.16 s, 2.90 s and
            // 5.22 s).
            if (toggle && (done == 256 * 200 || done == 256 * 500 || done == 256 * 900))
                rig.press (CommandIndex::KeyLock);
        });
    };
    const auto steady = clickFrames (play (false).left, 10000);
    const auto switched = clickFrames (play (true).left, 10000);
    // The two runs must find the same number of clicks before they can be compared click by click.
    ASSERT_EQ (steady.size(), switched.size());
    ASSERT_GT (steady.size(), 20u);
    for (size_t k = 0; k < steady.size(); ++k)
        EXPECT_LE (std::abs (switched[k] - steady[k]), 44) << "click " << k;
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

using namespace CommandIndex;

TEST (DeckHotCues, QuantisedJumpKeepsTheBeatPhase)
{
    DeckRig rig;
    // The grid starts at frame 1000, so the beats sit at 1000 + n × 22050.
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 20, 120.0, 1000.0);
    // 1000 + 176400 = 177400.
    rig.deck().cues[0] = 1000.0 + 8 * kBeat120;           // on a beat
    rig.eng().live().decks[0].hotCueQuantise = 1;
    rig.press (PlayPause);
    rig.render (4096);
    // 1000 + 44100 + 3000 = 48100, which is 3000 frames into its beat.
    rig.deck().position = 1000.0 + 2 * kBeat120 + 3000.0; // 3000 frames past a beat
    rig.press (hotCueIndex (1, 0));
    // The 3000-frame offset into the beat is kept: 177400 + 3000 = 180400.
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 1000.0 + 8 * kBeat120 + 3000.0);

    // Without quantise or sync the jump lands on the cue point itself.
    rig.eng().live().decks[0].hotCueQuantise = 0;
    rig.deck().position = 50000.0;
    rig.press (hotCueIndex (1, 0));
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 1000.0 + 8 * kBeat120);

    // An empty slot stores the position (snapped with quantise on) and does not jump.
    rig.eng().live().decks[0].quantise = 1;
    // 1000 + 88200 + 2000 = 91200.
    rig.deck().position = 1000.0 + 4 * kBeat120 + 2000.0;
    rig.press (hotCueIndex (2, 0));
    // The stored cue is snapped back to the beat at 89200.
    EXPECT_DOUBLE_EQ (rig.deck().cues[1].load(), 1000.0 + 4 * kBeat120);
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 1000.0 + 4 * kBeat120 + 2000.0);
    // selectedCue is zero-based, like cues: slot 2 is index 1.
    EXPECT_EQ (rig.deck().selectedCue.load(), 1);
}

TEST (DeckCue, CuePlayStoresOnPressAndStartsOnRelease)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.deck().position = 12345.0;
    // The press stores cue point 0 at the current position and does not start playback.
    rig.press (CuePlay);
    EXPECT_DOUBLE_EQ (rig.deck().cues[0].load(), 12345.0);
    EXPECT_EQ (rig.deck().playing.load(), 0);
    rig.release (CuePlay);
    // The release starts playback from that position.
    EXPECT_EQ (rig.deck().playing.load(), 1);
    rig.render (20000);
    // Pressed while playing, CuePlay stops the deck and returns it to the cue.
    rig.press (CuePlay);                                  // playing: back to the cue, stopped
    EXPECT_EQ (rig.deck().playing.load(), 0);
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 12345.0);
}

TEST (DeckPosition, StartPointHoldsThePositionAndMovesShiftLoops)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.deck().position = 30000.0;
    rig.press (StartPoint);
    EXPECT_EQ (rig.deck().startPointOn.load(), 1);
    rig.deck().position = 100.0;
    rig.render (512);
    // Rendering applies the start point even though the deck is stopped.
    EXPECT_GE (rig.deck().position.load(), 30000.0) << "below the start point is raised to it";

    // The position is at 30000 here, raised there by the start point during the previous render.
    rig.press (Loop);                                     // beat loop at 30000
    rig.set (LoopMoveSize, 0.0f);                         // one step down: half a beat
    rig.press (LoopMoveForward);
    // Half a beat is 11025 frames. Both the loop start and the position move by it, to 41025.
    EXPECT_DOUBLE_EQ (rig.deck().beatLoopStart.load(), 30000.0 + kBeat120 / 2);
    EXPECT_DOUBLE_EQ (rig.deck().position.load(), 30000.0 + kBeat120 / 2);
    EXPECT_EQ (rig.deck().resetStretchRequest.load(), 1) << "a stopped deck starts its stretcher afresh";
}

TEST (DeckGrid, DownbeatIsTheNearestPointAndIsWrittenToTheAnalysisFile)
{
    DeckRig rig;
    // The grid starts at frame 500, with points every 11025 frames (two per beat).
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5, 120.0, 500.0);
    const auto track = juce::File (rig.eng().dataFolder().root()).getChildFile ("groove.wav");
    // The file only has to exist, so its path can give the track an analysis file; its contents
    // are never read as audio.
    track.replaceWithText ("not really audio");
    rig.deck().setTrackInfo ({ track.getFullPathName().toStdString(), "groove", "", "" });

    // 500 + 33075 + 4000 = 37575. Point 3 at 33575 is 4000 frames away, and point 4 at 44600 is
    // 7025 away.
    rig.deck().position = 500.0 + 3 * 11025.0 + 4000.0;   // nearest point: index 3
    rig.press (Downbeat);
    EXPECT_EQ (rig.deck().downbeatIndex.load(), 3);
    EXPECT_EQ (rig.deck().downbeatPosition.load(), 500 + 3 * 11025);

    // The command may come from the host's audio thread, so the deck's loader thread
    // writes the file.
    auto* loader = rig.eng().loader (0);
    ASSERT_NE (loader, nullptr);
    // The test waits for the loader to finish before checking that no write is still pending and
    // reading the file.
    ASSERT_TRUE (loader->waitUntilIdle (5000));
    EXPECT_FALSE (loader->loaderThread().analysisFileWritePending());

    const auto file = analysisFileFor (juce::File (rig.eng().dataFolder().beatmarks()), track.getFullPathName());
    ASSERT_TRUE (file.existsAsFile());
    // The file is checked for the new downbeat frame, 33575, written as text.
    EXPECT_TRUE (file.loadFileAsString().contains (juce::String (500 + 3 * 11025)));
}

TEST (DeckMaster, HandOverFollowsTheDeckThatPlaysWhileTheAutomixLockIsSet)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    // Deck index 2 is made master directly, while deck 0 is the one that plays.
    rig.eng().live().masterDeck = 2;
    rig.press (PlayPause);
    EXPECT_EQ (rig.eng().masterDeck(), 2) << "without the automix lock nothing is handed over";
    // The second press stops deck 0 again before the lock is set.
    rig.press (PlayPause);

    rig.eng().setAutomixLock();
    rig.eng().live().masterDeck = 2;
    rig.press (PlayPause);
    EXPECT_EQ (rig.eng().masterDeck(), 0) << "the only playing deck becomes the master";

    rig.press (Sync);
    // Deck 0 is now master, and the Sync press leaves its sync state at 0.
    EXPECT_EQ (rig.eng().live().decks[0].sync.load(), 0) << "sync is refused for the master deck";
}

TEST (DeckJog, TimedTouchEndsBy25MsAfterTheLastJogAndStartsTheDeckAgain)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 110.0); }, 44100 * 5);
    rig.press (PlayPause);
    rig.render (4096);
    rig.eng().transport().jogScratch (0, true, true);
    // The deck is playing at this point. The held touch makes the jog drive the platter instead of
    // bending the tempo.
    rig.set (Jog, 5.0f, -0.01f, 0.1f);
    EXPECT_EQ (rig.deck().scratchHold.load(), 1);
    EXPECT_GT (rig.deck().jogVelocity.load(), 0.0) << "a held deck takes the jog as platter speed";

    const auto start = juce::Time::getMillisecondCounter();
    // The loop renders for at least 60 ms of wall-clock time, well past the 25 ms in the test's
    // name.
    while (juce::Time::getMillisecondCounter() - start < 60)
        rig.render (256);
    EXPECT_EQ (rig.deck().scratchHold.load(), 0) << "the touch ended by itself";

    // Playing and not held, the jog bends the tempo for a moment instead.
    rig.render (44100);
    rig.set (Jog, 5.0f, -0.01f, 0.1f);
    // The bend is the jog value times its second parameter: 5 × −0.01 = −0.05. The parameter goes
    // through float, so the expected value is computed from the float as well.
    EXPECT_NEAR (rig.deck().temporaryPitchOffset.load(), 5.0 * double (-0.01f), 1e-12);
}

} // namespace
} // namespace pt
