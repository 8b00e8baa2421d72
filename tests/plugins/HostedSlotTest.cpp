// Debian's own VST 2 plug-ins run in a deck's slot: a three-band EQ with its low band down
// removes a 60 Hz tone, insert and send mix as designed, a reverb rings on after the deck
// falls silent, and the slot reaches the deck's rendered output through the engine.

#include "tests/engine/DeckRig.h"

#include "engine/CommandTable.h"
#include "plugins/PT_VST_SLOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <tuple>

namespace pt
{
namespace
{

const juce::String kEq = juce::String (PT_SYSTEM_VST_DIR) + "/3BandEQ-vst.so";
const juce::String kReverb = juce::String (PT_SYSTEM_VST_DIR) + "/MVerb-vst.so";
constexpr double kRate = 44100.0;

int parameterNamed (const PT_VST_SLOT& slot, const juce::String& name)
{
    return slot.parameterNames().indexOf (name, true);
}

/** A slot holding `file`, prepared at 44.1 kHz, on and fully wet. */
std::unique_ptr<PT_VST_SLOT> slotWith (const juce::String& file)
{
    auto slot = std::make_unique<PT_VST_SLOT>();
    slot->prepare (kRate, 2048);
    juce::String error;
    EXPECT_TRUE (slot->loadFile (file, error)) << error;
    slot->setOn (1.0);
    slot->setDryWet (1.0);
    return slot;
}

/** Maps "Param 1" to the EQ's low band and "Param 2" to its low/mid crossover, then turns
    the low band all the way down with the crossover at its highest (1 kHz). */
void cutLows (PT_VST_SLOT& slot)
{
    slot.mapParameter (0, parameterNamed (slot, "Low"));
    slot.mapParameter (1, parameterNamed (slot, "Low-Mid Freq"));
    slot.setParameter (0, 0.0);
    slot.setParameter (1, 1.0);
}

/** RMS in dB of one sine pushed through `slot`, after half a second of settling. */
double toneDb (PT_VST_SLOT& slot, double hz, int block = 441)
{
    const int settle = int (kRate / 2), measure = int (kRate / 2);
    std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
    double sum = 0.0;
    for (int done = 0; done < settle + measure; done += block)
    {
        for (int i = 0; i < block; ++i)
            l[size_t (i)] = r[size_t (i)] = float (0.25 * std::sin (2.0 * M_PI * hz * (done + i) / kRate));
        slot.process (l.data(), r.data(), block);
        if (done >= settle)
            for (int i = 0; i < block; ++i)
                sum += double (l[size_t (i)]) * l[size_t (i)];
    }
    return 10.0 * std::log10 (sum / measure + 1.0e-30) - 20.0 * std::log10 (0.25 / std::sqrt (2.0));
}

TEST (HostedSlot, LoadsAPluginAndNamesItsParameters)
{
    ASSERT_TRUE (juce::File (kEq).existsAsFile()) << "install dpf-plugins-vst";
    auto slot = slotWith (kEq);
    EXPECT_TRUE (slot->hasPlugin());
    EXPECT_EQ (slot->pluginFile(), kEq);
    EXPECT_TRUE (slot->pluginName().containsIgnoreCase ("3BandEQ")) << slot->pluginName();
    EXPECT_GE (parameterNamed (*slot, "Low"), 0) << slot->parameterNames().joinIntoString (", ");

    juce::String error;
    EXPECT_FALSE (slot->loadFile ("/nonexistent/Nothing-vst.so", error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_TRUE (slot->hasPlugin()) << "a failed load keeps the plug-in the slot had";

    slot->unload();
    EXPECT_FALSE (slot->hasPlugin());
    EXPECT_TRUE (slot->parameterNames().isEmpty());
}

TEST (HostedSlot, EqWithItsLowBandDownRemovesSixtyHertz)
{
    auto slot = slotWith (kEq);
    const int low = parameterNamed (*slot, "Low");
    ASSERT_GE (low, 0);
    slot->mapParameter (0, low);

    const double flat60 = toneDb (*slot, 60.0);
    EXPECT_NEAR (flat60, 0.0, 1.0) << "the EQ starts flat";

    cutLows (*slot);
    EXPECT_NEAR (slot->getParameter (0), 0.0, 1.0e-6);
    EXPECT_NEAR (slot->getParameter (1), 1.0, 1.0e-6);
    EXPECT_LT (toneDb (*slot, 60.0), -18.0);
    EXPECT_NEAR (toneDb (*slot, 5000.0), 0.0, 1.5) << "the highs stay";
}

TEST (HostedSlot, InsertReplacesTheDeckAndSendAddsToIt)
{
    auto slot = slotWith (kEq);
    cutLows (*slot);

    struct Case { double routing, wet; double expect60, expect5k; const char* what; };
    const Case cases[] = {
        { 0.0, 1.0, -30.0, 0.0, "insert, all wet: only the cut signal" },
        { 0.0, 0.0, 0.0, 0.0, "insert, all dry: the deck untouched" },
        { 0.0, 0.5, -6.0, 0.0, "insert, half: half of each" },
        { 1.0, 1.0, 0.0, 6.0, "send: the dry whole plus the wet" },
    };
    for (const auto& c : cases)
    {
        slot->setRouting (c.routing);
        slot->setDryWet (c.wet);
        const double at60 = toneDb (*slot, 60.0), at5k = toneDb (*slot, 5000.0);
        if (c.expect60 < -20.0)
            EXPECT_LT (at60, -18.0) << c.what;
        else
            EXPECT_NEAR (at60, c.expect60, 1.0) << c.what;
        EXPECT_NEAR (at5k, c.expect5k, 1.0) << c.what;
    }
}

TEST (HostedSlot, SwitchedOffTheDeckPassesUntouched)
{
    auto slot = slotWith (kEq);
    cutLows (*slot);
    slot->setOn (0.0);
    EXPECT_NEAR (toneDb (*slot, 60.0), 0.0, 0.01);
}

TEST (HostedSlot, ReverbRingsOnAfterTheInputStops)
{
    ASSERT_TRUE (juce::File (kReverb).existsAsFile()) << "install dpf-plugins-vst";
    auto slot = slotWith (kReverb);
    slot->setDryWet (0.5);

    const int block = 512;
    std::vector<float> l (block), r (block);
    juce::Random noise (7);
    for (int b = 0; b < 40; ++b)   // about half a second of noise
    {
        for (int i = 0; i < block; ++i)
            l[size_t (i)] = r[size_t (i)] = noise.nextFloat() * 0.5f - 0.25f;
        slot->process (l.data(), r.data(), block);
    }
    // Then silence: 0.2 to 0.4 s after the input stopped, the tail is still there.
    double tail = 0.0;
    for (int b = 0; b < 35; ++b)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        slot->process (l.data(), r.data(), block);
        if (b >= 17)
            for (int i = 0; i < block; ++i)
                tail = std::max (tail, double (std::abs (l[size_t (i)])));
    }
    EXPECT_GT (tail, 1.0e-3);
}

const juce::String kLimiter = juce::String (PT_SYSTEM_VST_DIR) + "/lsp-plugins/limiter-stereo.so";

/** The LSP plug-ins (a small loader per plug-in over one shared library of them all) keep
    blocks they allocate in their own globals and free none of them when they are
    unloaded, so each unload would be reported as a leak (in code that is not ours). The
    test keeps the loader and the shared library loaded for its whole run, which keeps
    those blocks reachable. */
void keepLoaded (const juce::String& file)
{
    static std::vector<void*> handles;
    if (! handles.empty())
        return;
    handles.push_back (dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_LOCAL));
    for (const auto& shared : juce::File (file).getParentDirectory().findChildFiles (juce::File::findFiles, false, "lsp-plugins-*.so"))
        handles.push_back (dlopen (shared.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL));
}

/** Pushes `in` through `slot` in blocks of 480, calling `before (frame)` ahead of each. */
std::vector<float> runThrough (PT_VST_SLOT& slot, const std::vector<float>& in,
                               const std::function<void (int)>& before = {})
{
    std::vector<float> out (in), right (in);
    const int block = 480;
    for (int at = 0; at + block <= int (in.size()); at += block)
    {
        if (before)
            before (at);
        slot.process (out.data() + at, right.data() + at, block);
    }
    return out;
}

TEST (HostedSlot, ALatentPluginsOutputLinesUpWithTheDelayedDryPath)
{
    ASSERT_TRUE (juce::File (kLimiter).existsAsFile()) << "install lsp-plugins-vst";
    keepLoaded (kLimiter);
    auto slot = std::make_unique<PT_VST_SLOT>();
    slot->prepare (48000.0, 2048);
    juce::String error;
    ASSERT_TRUE (slot->loadFile (kLimiter, error)) << error;
    const int latency = slot->latencySamples();
    ASSERT_GT (latency, 0) << "the limiter looks ahead";
    slot->setOn (1.0);
    slot->setDryWet (0.5);

    // A quiet impulse (the limiter leaves it alone) after the ramps have settled: half dry,
    // half wet, both late by the latency, meet in one peak.
    std::vector<float> in (48000, 0.0f);
    const int at = 24000;
    in[size_t (at)] = 0.1f;
    const auto out = runThrough (*slot, in);
    int peakAt = 0;
    for (int i = 0; i < int (out.size()); ++i)
        if (std::abs (out[size_t (i)]) > std::abs (out[size_t (peakAt)]))
            peakAt = i;
    EXPECT_EQ (peakAt, at + latency);
    EXPECT_NEAR (out[size_t (peakAt)], 0.1f, 0.01f);
    EXPECT_NEAR (out[size_t (at)], 0.0f, 1.0e-6f) << "no undelayed dry half";
}

TEST (HostedSlot, SwitchingALatentPluginOnAndOffDoesNotJump)
{
    ASSERT_TRUE (juce::File (kLimiter).existsAsFile()) << "install lsp-plugins-vst";
    keepLoaded (kLimiter);

    // A quiet sine, switched on and off: the output stays the input delayed by the latency
    // throughout, through the ramps too (the limiter passes it unchanged). Switched every
    // 100 ms the plug-in never rests; every 750 ms it falls asleep while off and must be
    // fed the deck for its look-ahead before it fades back in.
    struct Case { int period; bool sleeps; };
    for (const auto& [period, sleeps] : { Case { 4800, false }, Case { 36000, true } })
    {
        auto slot = std::make_unique<PT_VST_SLOT>();
        slot->prepare (48000.0, 2048);
        juce::String error;
        ASSERT_TRUE (slot->loadFile (kLimiter, error)) << error;
        const int latency = slot->latencySamples();
        slot->setDryWet (1.0);

        std::vector<float> in (192000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float (0.25 * std::sin (2.0 * M_PI * 150.0 * double (i) / 48000.0));   // no whole period in the latency
        bool slept = false;
        const auto out = runThrough (*slot, in, [&] (int frame)
        {
            slept = slept || slot->pluginAsleep();
            slot->setOn ((frame / period) % 2 == 1 ? 1.0 : 0.0);
        });
        double worst = 0.0;
        for (size_t i = size_t (latency) + 4800; i < out.size(); ++i)
            worst = std::max (worst, double (std::abs (out[i] - in[i - size_t (latency)])));
        EXPECT_LT (worst, 0.01) << "latency " << latency << ", period " << period;
        EXPECT_EQ (slept, sleeps) << "period " << period;
    }
}

TEST (HostedSlot, AnOffSlotStopsRunningItsPluginAndComesBackWithoutAnOldTail)
{
    ASSERT_TRUE (juce::File (kReverb).existsAsFile()) << "install dpf-plugins-vst";
    auto slot = slotWith (kReverb);
    slot->setDryWet (0.5);
    const int block = 512;
    std::vector<float> l (block), r (block), inL (block), inR (block);
    juce::Random noise (11);
    const auto play = [&] (float level)
    {
        for (int i = 0; i < block; ++i)
        {
            inL[size_t (i)] = l[size_t (i)] = (noise.nextFloat() * 2.0f - 1.0f) * level;
            inR[size_t (i)] = r[size_t (i)] = (noise.nextFloat() * 2.0f - 1.0f) * level;
        }
        slot->process (l.data(), r.data(), block);
    };

    for (int b = 0; b < 40; ++b)   // half a second on, so the reverb has a tail to lose
        play (0.25f);
    slot->setOn (0.0);
    play (0.25f);   // the fade-out

    // Off, with the deck playing loud: the deck passes untouched while the plug-in is fed
    // silence, and within its longest drain it stops being run.
    int blocks = 0;
    double worst = 0.0;
    for (; blocks < int (PT_VST_SLOT::kLongestDrainSeconds * kRate) / block + 2 && ! slot->pluginAsleep(); ++blocks)
    {
        play (0.5f);
        for (int i = 0; i < block; ++i)
            worst = std::max ({ worst, double (std::abs (l[size_t (i)] - inL[size_t (i)])),
                                double (std::abs (r[size_t (i)] - inR[size_t (i)])) });
    }
    EXPECT_TRUE (slot->pluginAsleep());
    EXPECT_LT (blocks * block, int (10.0 * kRate)) << "a reverb's tail dies within seconds";
    EXPECT_EQ (worst, 0.0);
    for (int b = 0; b < 20; ++b)
        play (0.5f);
    EXPECT_TRUE (slot->pluginAsleep());

    // Back on, over silence: nothing of what played while it was off comes out.
    slot->setOn (1.0);
    double tail = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        play (0.0f);
        EXPECT_FALSE (slot->pluginAsleep());
        for (int i = 0; i < block; ++i)
            tail = std::max (tail, double (std::abs (l[size_t (i)])));
    }
    EXPECT_LT (tail, 1.0e-4);
}

TEST (HostedSlot, ASleepingPluginSwitchedOnFadesInAtOnceWithoutAJump)
{
    // The test shell's halver: fully wet, a steady 0.4 becomes 0.2.
    auto slot = std::make_unique<PT_VST_SLOT>();
    slot->prepare (kRate, 2048);
    juce::String error;
    ASSERT_TRUE (slot->loadFile (juce::String (PT_TEST_VST_DIR) + "/shell/libpt_test_vst_shell.so", error, "Shell Halver"))
        << error;
    slot->setDryWet (1.0);
    std::vector<float> l (128), r (128);
    const auto play = [&]
    {
        std::fill (l.begin(), l.end(), 0.4f);
        std::fill (r.begin(), r.end(), 0.4f);
        slot->process (l.data(), r.data(), 128);
    };
    for (int b = 0; b < int (kRate) / 128; ++b)
        play();
    ASSERT_TRUE (slot->pluginAsleep());

    // Each switch moves the output between 0.4 and 0.2 in the very block it was made, in
    // 64 even steps.
    for (const auto& [onValue, from, to] : { std::tuple { 1.0, 0.4f, 0.2f }, std::tuple { 0.0, 0.2f, 0.4f } })
    {
        slot->setOn (onValue);
        play();
        float previous = from;
        for (int i = 0; i < 128; ++i)
        {
            EXPECT_LE (std::abs (l[size_t (i)] - previous), 0.2f / 64.0f + 1.0e-6f) << "sample " << i;
            previous = l[size_t (i)];
        }
        EXPECT_NEAR (l[0], from + (to - from) / 64.0f, 1.0e-6f) << "the fade starts at once";
        EXPECT_NEAR (l[63], to, 1.0e-6f);
        EXPECT_NEAR (l[127], to, 1.0e-6f);
    }
}

/** Amplitude of the `hz` component of x[from, from + count) (one DFT bin). */
double toneAmplitude (const std::vector<float>& x, int from, int count, double hz)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = 2.0 * M_PI * hz * i / kRate;
        re += x[size_t (from + i)] * std::cos (phase);
        im += x[size_t (from + i)] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / count;
}

TEST (HostedSlot, DeckOutputGoesThroughTheSlot)
{
    const auto playAndMeasure = [] (bool withEq)
    {
        DeckRig rig;
        rig.install ([] (int i) { return sine (i, 60.0, 0.25) + sine (i, 5000.0, 0.25); }, 6 * 44100);
        rig.disableStretcher();
        if (withEq)
        {
            auto* slot = rig.eng().vstSlot (0);
            juce::String error;
            EXPECT_TRUE (slot->loadFile (kEq, error)) << error;
            slot->mapParameter (0, parameterNamed (*slot, "Low"));
            slot->mapParameter (1, parameterNamed (*slot, "Low-Mid Freq"));
            rig.set (CommandIndex::VstParam1, 0.0f);
            rig.set (CommandIndex::VstParam2, 1.0f);
            rig.set (CommandIndex::VstDryWet, 1.0f);
            rig.press (CommandIndex::VstOn);
            EXPECT_NEAR (rig.eng().commands().get (CommandIndex::VstParam1), 0.0f, 1.0e-6f);
        }
        rig.press (CommandIndex::PlayPause);
        const auto out = rig.render (44100);
        // Half a second in, over thirty whole periods of 60 Hz.
        return std::pair { toneAmplitude (out.left, 22050, 22050, 60.0), toneAmplitude (out.left, 22050, 22050, 5000.0) };
    };

    const auto plain = playAndMeasure (false);
    const auto cut = playAndMeasure (true);
    ASSERT_GT (plain.first, 0.01) << "the deck plays its bass without the slot";
    EXPECT_LT (cut.first / plain.first, 0.1);
    EXPECT_NEAR (cut.second / plain.second, 1.0, 0.15);
}

TEST (HostedSlot, AMacroKnobOnVstDryWetMovesTheMix)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 60.0, 0.25); }, 8 * 44100);
    rig.disableStretcher();
    auto* slot = rig.eng().vstSlot (0);
    juce::String error;
    ASSERT_TRUE (slot->loadFile (kEq, error)) << error;
    cutLows (*slot);
    rig.press (CommandIndex::VstOn);

    // Knob 2 of deck A drives "VST Dry/Wet" from 0 (all dry) to 1 (all wet).
    auto& knobs = rig.eng().mixStage (0)->zezezEvav();
    ZezezEvavKnobSlots k;
    auto& target = k.slots[size_t (ZezezEvavSlot::VstDryWet)];
    target.envelope.addPoint (0.0, 0.0, SegmentType::SingleCurve, 0.0);
    target.envelope.addPoint (4.0, 1.0, SegmentType::SingleCurve, 0.0);
    target.enabled = true;
    knobs.setSlots (1, k);
    rig.set (CommandIndex::zezezevavOnIndex (2, 0), 1.0f);
    rig.press (CommandIndex::PlayPause);

    const auto bassAt = [&] (float knob)
    {
        rig.set (CommandIndex::zezezevavIndex (2, 0), knob);
        const auto out = rig.render (22050);
        return toneAmplitude (out.left, 11025, 11025, 60.0);
    };
    const double dry = bassAt (0.0f), half = bassAt (0.5f), wet = bassAt (1.0f);
    EXPECT_NEAR (rig.eng().commands().get (CommandIndex::VstDryWet), 1.0f, 1.0e-6f) << "the knob set the slot's mix";
    ASSERT_GT (dry, 0.1);
    EXPECT_NEAR (half / dry, 0.5, 0.1) << "half the deck's bass stays";
    EXPECT_LT (wet / dry, 0.1) << "only the cut signal";
}

} // namespace
} // namespace pt
