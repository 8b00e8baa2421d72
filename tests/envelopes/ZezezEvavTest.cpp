/*
 * Tests ZezezEvav, which passes knob values through per-slot envelopes into a ZezezEvavTargets
 * sink, along with its factory presets and its XML preset file. The knob tests build slots with
 * rampOn, set each knob's on-state and value, and then call apply with a Received sink that
 * records what each slot got. The factory test checks every listed preset, both as XML text and as
 * parsed slots. The file test exports a preset to a temporary folder and imports it back.
 */
#include "envelopes/ZezezEvav.h"
#include "envelopes/ZezezEvavPresetFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pt
{
namespace
{

/** Records the last value each slot received. */
struct Received : ZezezEvavTargets
{
    // Holds the latest value per slot only, so a slot delivered twice in one apply keeps only its
    // second value.
    std::map<ZezezEvavSlot, double> last;
    // Counts every deliver call, repeats included, so a test can tell how many slots were driven.
    int deliveries = 0;
    void deliver (ZezezEvavSlot slot, double value) noexcept override
    {
        last[slot] = value;
        ++deliveries;
    }
};

// Enables just one slot, with a two-point envelope running from `from` at x 0.0 to `to` at x 4.0;
// the expected values below read it as a straight line between them.
ZezezEvavKnobSlots rampOn (ZezezEvavSlot slot, double from, double to)
{
    ZezezEvavKnobSlots k;
    auto& s = k.slots[size_t (slot)];
    s.envelope.addPoint (0.0, from, SegmentType::SingleCurve, 0.0);
    s.envelope.addPoint (4.0, to, SegmentType::SingleCurve, 0.0);
    s.enabled = true;
    return k;
}

TEST (ZezezEvav, KnobsDriveTheirSlotsOnlyWhileOn)
{
    ZezezEvav knobs;
    // The filter ramp runs 0.5 down to 0.0, so a knob value of 0.5 lands at x 2.0 and gives 0.25.
    knobs.setSlots (0, rampOn (ZezezEvavSlot::Filter, 0.5, 0.0));
    knobs.setKnobValue (0, 0.5);

    Received off;
    knobs.apply (off);
    // The knob has slots and a value but was never switched on, so apply must call deliver zero
    // times.
    EXPECT_EQ (off.deliveries, 0) << "a knob that is off changes nothing";

    knobs.setKnobOn (0, true);
    struct Case { double knob; double filter; };
    // The knob's 0..1 range spans x 0..4 and values outside it are held at the ends: 1.5 acts as
    // 1.0 (filter 0.0), and -0.2 acts as 0.0 (filter 0.5).
    for (const auto& c : { Case { 0.5, 0.25 }, Case { 1.5, 0.0 }, Case { -0.2, 0.5 }, Case { 1.0, 0.0 } })
    {
        knobs.setKnobValue (0, c.knob);
        Received r;
        knobs.apply (r);
        ASSERT_EQ (r.last.count (ZezezEvavSlot::Filter), 1u);
        EXPECT_NEAR (r.last[ZezezEvavSlot::Filter], c.filter, 1e-6) << c.knob;
        // Only the filter slot was enabled by rampOn, so the one delivery per apply must be that
        // slot.
        EXPECT_EQ (r.deliveries, 1) << "only enabled slots are driven";
    }
}

TEST (ZezezEvav, KnobTwoWinsAndAHandReleasesTheSlot)
{
    ZezezEvav knobs;
    knobs.setSlots (0, rampOn (ZezezEvavSlot::Volume, 1.0, 0.0));
    knobs.setSlots (1, rampOn (ZezezEvavSlot::Volume, 0.0, 1.0));
    knobs.setKnobOn (0, true);
    knobs.setKnobOn (1, true);
    // Knob 0 ramps 1.0 down to 0.0; at 0.25 it sits at x 1.0, giving 0.75.
    knobs.setKnobValue (0, 0.25);   // volume 0.75
    knobs.setKnobValue (1, 0.25);   // volume 0.25
    Received r;
    knobs.apply (r);
    // Both knobs drive Volume, and the value left is knob 1's 0.25 rather than knob 0's 0.75.
    EXPECT_NEAR (r.last[ZezezEvavSlot::Volume], 0.25, 1e-6);

    knobs.setKnobOn (1, false);
    // Releasing the slot after knob 1 was switched off clears the slot only on the knob that is
    // still on (knob 0).
    knobs.releaseSlot (ZezezEvavSlot::Volume);
    EXPECT_FALSE (knobs.slots (0).slots[size_t (ZezezEvavSlot::Volume)].enabled);
    EXPECT_TRUE (knobs.slots (1).slots[size_t (ZezezEvavSlot::Volume)].enabled) << "an off knob keeps its slot";
}

TEST (FactoryZezezEvav, EveryPresetLoadsWithTwentySlotsInRange)
{
    const auto& all = factoryZezezEvavPresets();
    EXPECT_EQ (all.size(), 52u);
    std::set<std::string> names, groups;
    for (const auto& p : all)
    {
        // insert returns false for a name already seen, so a duplicate preset name fails here.
        EXPECT_TRUE (names.insert (p.name).second) << p.name;
        groups.insert (p.group);

        const auto text = factoryZezezEvavXml (p.name);
        ASSERT_FALSE (text.empty()) << p.name;
        // Each preset's XML carries this exact header, including an empty name attribute and CRLF
        // line endings.
        EXPECT_NE (text.find ("<zezezEvavPreset version=\"2000\" name=\"\">\r\n"), std::string::npos) << p.name;
        EXPECT_NE (text.find ("\r\n         visible="), std::string::npos) << p.name;

        const auto knob = factoryZezezEvavSlots (p.name);
        ASSERT_TRUE (knob.has_value()) << p.name;
        for (const auto& slot : knob->slots)
        {
            const auto& e = slot.envelope;
            EXPECT_EQ (e.markerA, 1);
            // Markers tie to the point count: with five points, markerB is 4 and markerD is 5.
            EXPECT_EQ (e.markerB, e.pointCount() - 1);
            EXPECT_EQ (e.markerD, e.pointCount());
            // The blob grows by 24 bytes per point on top of 32, so a three-point envelope must
            // serialise to 104 bytes.
            EXPECT_EQ (e.toBlob().size(), 32u + 24u * size_t (e.pointCount()));
            // Samples x 0..4 in steps of 1/64 (257 points) and requires every value to stay within
            // 0..1.
            for (double x = 0.0; x <= 4.0; x += 1.0 / 64.0)
            {
                const double v = e.evaluate (x);
                ASSERT_TRUE (v >= 0.0 && v <= 1.0) << p.name;
            }
        }
    }
    EXPECT_EQ (groups, (std::set<std::string> { "Fx & Mix", "Basic", "Macro" }));

    const auto lowPass = *factoryZezezEvavSlots ("Basic Low Pass Curve KV");
    const auto& filter = lowPass.slots[size_t (ZezezEvavSlot::Filter)];
    EXPECT_TRUE (filter.enabled);
    EXPECT_NEAR (filter.envelope.evaluate (0.0), 0.5, 1e-6) << "starts dry";
    EXPECT_LT (filter.envelope.evaluate (4.0), 0.05) << "ends with the low-pass closed";
    const auto black = *factoryZezezEvavSlots ("MIX - Fade To Black RP");
    EXPECT_NEAR (black.slots[size_t (ZezezEvavSlot::Volume)].envelope.evaluate (4.0), 0.0, 1e-6);
}

TEST (ZezezEvavPresetFile, RoundTripAndRefusals)
{
    test::TempFolder folder;
    auto knob = *factoryZezezEvavSlots ("FX - Lush RP");
    // Clears the name so the test can see where the imported name comes from: the file name
    // "lush.xml" gives "lush".
    knob.name.clear();
    const auto file = juce::File (folder.path()).getChildFile ("lush.xml");
    ASSERT_TRUE (ZezezEvavPresetFile::exportTo (file, knob));
    const auto back = ZezezEvavPresetFile::importFrom (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, "lush");
    for (size_t i = 0; i < knob.slots.size(); ++i)
    {
        EXPECT_EQ (back->slots[i].enabled, knob.slots[i].enabled);
        // Comparing blobs checks every point and marker byte for byte, not just values at a few
        // positions.
        EXPECT_EQ (back->slots[i].envelope.toBlob(), knob.slots[i].envelope.toBlob());
    }
    // fromXml refuses an envelope element whose data attribute is empty, and also refuses a
    // document whose root element is not zezezEvavPreset.
    EXPECT_FALSE (ZezezEvavPresetFile::fromXml ("<zezezEvavPreset><envelopes><Env data=\"\"/></envelopes></zezezEvavPreset>"));
    EXPECT_FALSE (ZezezEvavPresetFile::fromXml ("<gatewarpPreset/>"));
}

} // namespace
} // namespace pt
