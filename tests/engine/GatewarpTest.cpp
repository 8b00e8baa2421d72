// Gatewarp pads on a playing deck, rendered through the engine: repeats replay the
// track, a flat pad changes nothing, quantised presses wait for the beat, and the play
// modes hand over between pads as a DJ expects.
#include "DeckRig.h"
#include "deck/PlaybackCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pt
{
namespace
{

constexpr int kBeat = 22050;   // 120 BPM at 44.1 kHz

/** A signal that never repeats within the track, so every frame tells where it came from. */
double uniqueSignal (int i)
{
    return 0.4 * std::sin (0.0005 * i + 0.00000002 * double (i) * i) + 0.3 * std::sin (0.031 * i);
}

GatewarpPad twoBeatRepeat()
{
    GatewarpPad p = GatewarpPad::empty();
    p.name = "2 Beat Rpt";
    p.time = Env();
    p.time.addPoint (0.0, 1.0, SegmentType::Hold);
    p.time.addPoint (2.0, 0.75, SegmentType::Hold);
    p.time.addPoint (2.0, 0.75, SegmentType::Smooth, 0.5);
    p.time.addPoint (4.0, 1.0, SegmentType::Hold);
    return p;
}

/** A deck playing the unique signal at exactly its own speed, the stretcher out of the way. */
struct GatewarpRig : DeckRig
{
    GatewarpRig()
    {
        install (uniqueSignal, 44100 * 30);
        press (CommandIndex::KeyLock);                 // key lock off: the plain path, frame for frame
        press (CommandIndex::PlayPause);
        render (12000, 100);             // the speed glide has settled at exactly 1
    }

    GatewarpEngine& gatewarp() { return *eng().gatewarp (0); }
};

/** The track read at a fractional position, the way the deck reads it. */
double trackAt (DeckRig& rig, double position)
{
    double l = 0.0, r = 0.0;
    PlaybackCore::readFrame (rig.deck().samples().frames(), rig.deck().frames(), position, l, r);
    return l / 32768.0;
}

/** Largest difference between the output and the track read at `sourceAt(k)`, in the
    output's own scale (fixed by a frame of plain playback). */
double worstMismatch (DeckRig& rig, const Rendered& out, int from, int to, double scale,
                      const std::function<double (int)>& sourceAt)
{
    double worst = 0.0;
    for (int k = from; k < to; ++k)
        worst = std::max (worst, std::abs (out.left[size_t (k)] - trackAt (rig, sourceAt (k)) * scale));
    return worst;
}

double outputScale (DeckRig& rig)
{
    // The fade at full speed and the master volume: one number for the whole output.
    const double p = rig.deck().position.load();
    auto out = rig.render (1);
    return out.left[0] / trackAt (rig, p);
}

TEST (Gatewarp, TwoBeatRepeatReplaysTheFirstTwoBeats)
{
    GatewarpRig rig;
    rig.gatewarp().setPad (0, twoBeatRepeat());
    const double scale = outputScale (rig);
    const double start = rig.deck().position.load();
    rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    const auto out = rig.render (4 * kBeat + 2000, 100);

    // Beats 1-2 play on; beats 3-4 replay beats 1-2 (after the crossfade out of the jump).
    EXPECT_LT (worstMismatch (rig, out, 0, 2 * kBeat, scale, [&] (int k) { return start + k; }), 1e-5);
    EXPECT_LT (worstMismatch (rig, out, 2 * kBeat + 600, 4 * kBeat, scale, [&] (int k) { return start + k - 2 * kBeat; }), 1e-5);
    // A plain deck would have moved on: the second half really is different music.
    EXPECT_GT (worstMismatch (rig, out, 2 * kBeat + 600, 4 * kBeat, scale, [&] (int k) { return start + k; }), 0.1);
    EXPECT_FALSE (rig.gatewarp().isActive()) << "One Shot ends after its cycle";
    EXPECT_NEAR (rig.deck().position.load(), start + 2 * kBeat + 2000, 1.0) << "and the deck goes on from the warped place";
}

TEST (Gatewarp, FlatPadIsBitIdenticalToPlayingWithoutIt)
{
    GatewarpRig with, without;
    with.press (CommandIndex::gatewarpPadIndex (0, 1));   // "Empty": both envelopes flat at 1
    const auto a = with.render (3 * kBeat, 128);
    const auto b = without.render (3 * kBeat, 128);
    ASSERT_TRUE (with.gatewarp().isActive());
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (Gatewarp, QuantisedPressStartsOnTheNextWholeBeat)
{
    GatewarpRig rig;
    rig.gatewarp().setPad (0, twoBeatRepeat());
    rig.eng().live().decks[0].quantise = 1;
    // Move to 1000 frames past a beat, then press.
    const double beatStart = std::ceil (rig.deck().position.load() / kBeat) * kBeat;
    rig.deck().position = beatStart + 1000.0;
    rig.render (256, 128);
    rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    rig.render (128, 128);
    EXPECT_FALSE (rig.gatewarp().isActive()) << "waits for the beat";
    EXPECT_EQ (rig.gatewarp().queuedPad(), 0);

    // Render to just past the next whole beat: the cycle's anchor is that beat, so two
    // beats after it the deck jumps back exactly to it.
    const double nextBeat = beatStart + kBeat;
    rig.render (int (nextBeat - rig.deck().position.load()) + 64, 64);
    EXPECT_TRUE (rig.gatewarp().isActive());
    rig.render (int (nextBeat + 2 * kBeat - rig.deck().position.load()) + 10, 1);
    EXPECT_NEAR (rig.deck().position.load(), nextBeat + 10, 2.0);
}

TEST (Gatewarp, LoopWaitsForTheCycleEndAndReTriggerTakesOverInPhase)
{
    GatewarpRig rig;
    auto loopPad = twoBeatRepeat();
    loopPad.playMode = int (GatewarpPlayMode::Loop);
    rig.gatewarp().setPad (0, loopPad);
    auto retrigger = GatewarpPad::empty();
    retrigger.playMode = int (GatewarpPlayMode::ReTrigger);
    rig.gatewarp().setPad (1, retrigger);
    rig.gatewarp().setPad (2, GatewarpPad::empty());

    rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    rig.render (kBeat, 100);
    rig.press (CommandIndex::gatewarpPadIndex (0, 3));                // One Shot pad: waits for pad 1's cycle
    rig.render (kBeat, 100);
    EXPECT_EQ (rig.gatewarp().currentPad(), 0);
    rig.render (2 * kBeat + 200, 100);
    EXPECT_EQ (rig.gatewarp().currentPad(), 2) << "taken at the end of the four beats";

    // Re-Trigger: at once, and at the same phase within the beat.
    rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    rig.render (kBeat + kBeat / 4, 50);
    const double before = rig.deck().position.load();
    rig.press (CommandIndex::gatewarpPadIndex (0, 2));
    rig.render (50, 50);
    EXPECT_EQ (rig.gatewarp().currentPad(), 1);
    EXPECT_NEAR (rig.deck().position.load(), before + 50, 1.0) << "the music keeps its place";
}

TEST (Gatewarp, PressingThePlayingPadStopsItWithAdvanceGoingOnWhereTheTrackWouldBe)
{
    for (int advance : { 0, 1 })
    {
        GatewarpRig rig;
        auto pad = twoBeatRepeat();
        pad.advanceMode = advance;
        rig.gatewarp().setPad (0, pad);
        const double start = rig.deck().position.load();
        rig.press (CommandIndex::gatewarpPadIndex (0, 1));
        rig.render (3 * kBeat, 100);                   // in the repeated half
        rig.press (CommandIndex::gatewarpPadIndex (0, 1));
        rig.render (100, 100);
        EXPECT_FALSE (rig.gatewarp().isActive());
        const double expected = advance ? start + 3 * kBeat + 100 : start + kBeat + 100;
        EXPECT_NEAR (rig.deck().position.load(), expected, 2.0) << "advance " << advance;
    }
}

} // namespace
} // namespace pt

#include "envelopes/FactoryGatewarp.h"

namespace pt
{
namespace
{

TEST (Gatewarp, EveryFactoryPresetPlaysACycleWithoutAClick)
{
    // A low sine: any jump in the music or the level would step far beyond its own slope.
    constexpr double hz = 110.0, amplitude = 0.5;
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, hz, amplitude); }, 44100 * 40);
    rig.press (CommandIndex::KeyLock);
    rig.press (CommandIndex::PlayPause);
    rig.render (12000, 100);
    auto& gatewarp = *rig.eng().gatewarp (0);

    // Presets may play up to twice as fast or rock back and forth at twice the speed, and
    // their level moves through the 64-frame ramp; jumps crossfade (1.6 % of the
    // peak-to-peak per frame at most).
    const double ownStep = 2.0 * M_PI * hz / DeckRig::kRate * amplitude;
    const double allowed = 3.0 * ownStep + 0.016 * 2.0 * amplitude + amplitude / 64.0;

    for (const auto& preset : factoryGatewarpPresets())
    {
        const auto pad = factoryGatewarpPad (preset.id);
        ASSERT_TRUE (pad.has_value()) << preset.name;
        gatewarp.setPad (0, *pad);
        rig.deck().position = 44100.0 * 12;
        rig.render (2048, 128);                   // the crossfade of that jump is over
        rig.press (CommandIndex::gatewarpPadIndex (0, 1));
        const auto out = rig.render (4 * kBeat + 256, 128);
        EXPECT_FALSE (gatewarp.isActive()) << preset.name;
        EXPECT_LE (largestStep (out.left), allowed) << preset.name << " (" << preset.recipe << ")";
        for (float v : out.left)
            ASSERT_TRUE (std::isfinite (v)) << preset.name;
    }
}

} // namespace
} // namespace pt

#include "envelopes/GatewarpPresetFile.h"

#include <cstring>

namespace pt
{
namespace
{

TEST (Gatewarp, APresetWithNumbersBeyondFloatRangePlaysOnFinitely)
{
    // A user preset whose time and volume envelopes hold levels no float can carry (a
    // damaged file, or one written by hand): the pad plays as if they were at full level.
    Env env;
    env.addPoint (0.0, 1.0, SegmentType::Hold);
    env.addPoint (2.0, 0.75, SegmentType::Hold);
    env.addPoint (4.0, 1.0, SegmentType::Hold);
    auto blob = env.toBlob();
    const double huge = 1e300;
    std::memcpy (blob.data() + 12 + 24 + 8, &huge, 8);   // the second point's level
    std::string hex;
    for (const auto byte : blob)
    {
        char two[4];
        std::snprintf (two, sizeof two, "%02x", byte);
        hex += (hex.empty() ? "" : " ") + std::string (two);
    }
    const std::string xml = R"(<gatewarpPreset version="2000" name="damaged"><envelopes><Env data=")" + hex
                          + R"(" visible="1" enabled="1"/><Env data=")" + hex
                          + R"(" visible="1" enabled="1"/></envelopes></gatewarpPreset>)";
    const auto pad = GatewarpPresetFile::fromXml (xml);
    ASSERT_TRUE (pad.has_value());

    GatewarpRig rig;
    rig.gatewarp().setPad (0, *pad);
    rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    const auto out = rig.render (4 * kBeat, 256);
    float peak = 0.0f;
    for (int k = 0; k < out.size(); ++k)
    {
        ASSERT_TRUE (std::isfinite (out.left[size_t (k)]) && std::isfinite (out.right[size_t (k)])) << "frame " << k;
        peak = std::max (peak, std::abs (out.left[size_t (k)]));
    }
    EXPECT_GT (peak, 0.1f) << "the level reads as full, not as silence";
    EXPECT_TRUE (std::isfinite (rig.deck().position.load()));
}

} // namespace
} // namespace pt
