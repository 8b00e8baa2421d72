// What a hosted plug-in meets on the audio thread: a parameter the deck sets there reaches
// it without waiting for a control thread that is busy with the plug-in (a host saving its
// project fetches the plug-in's state under the framework's lock), and the transport it
// reads gives the deck's running place in samples. fixtures/ProbePlugin.c reports both.

#include "tests/engine/DeckRig.h"

#include "engine/CommandTable.h"
#include "plugins/PT_VST_SLOT.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <future>
#include <thread>

namespace pt
{
namespace
{

/** The probe's own functions, found in the library the slot loaded. */
struct Probe
{
    Probe()
    {
        handle = dlopen (PT_TEST_VST_PROBE, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return;
        chunkEntered = reinterpret_cast<int (*)()> (dlsym (handle, "ptProbeChunkEntered"));
        releaseChunk = reinterpret_cast<void (*)()> (dlsym (handle, "ptProbeReleaseChunk"));
        samplePos = reinterpret_cast<double (*)()> (dlsym (handle, "ptProbeLastSamplePos"));
        parameter = reinterpret_cast<float (*) (int)> (dlsym (handle, "ptProbeParameter"));
    }
    ~Probe()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    bool found() const { return chunkEntered && releaseChunk && samplePos && parameter; }

    void* handle = nullptr;
    int (*chunkEntered)() = nullptr;
    void (*releaseChunk)() = nullptr;
    double (*samplePos)() = nullptr;
    float (*parameter) (int) = nullptr;
};

TEST (SlotAudioThread, AParameterSetThereDoesNotWaitForTheStateBeingSaved)
{
    PT_VST_SLOT slot;
    juce::String error;
    ASSERT_TRUE (slot.loadFile (PT_TEST_VST_PROBE, error)) << error;
    Probe probe;
    ASSERT_TRUE (probe.found());
    slot.mapParameter (0, 1);
    slot.setOn (1.0);
    std::vector<float> l (256, 0.1f), r (256, 0.1f);
    slot.process (l.data(), r.data(), 256);

    // A host autosave: the state is fetched on a control thread, and the plug-in takes
    // its time to hand it over.
    auto saving = std::async (std::launch::async, [&] { return slot.pluginState(); });
    for (int i = 0; i < 2000 && ! probe.chunkEntered(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (probe.chunkEntered()) << "the state fetch never reached the plug-in";

    // Meanwhile a macro knob moves "Param 1" on the audio thread.
    slot.setParameterFromAudio (0, 0.75);
    auto block = std::async (std::launch::async, [&] { slot.process (l.data(), r.data(), 256); });
    // Only a hang detector: a block that waits for the autosave never ends on its own.
    const bool blockEnded = block.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    probe.releaseChunk();
    block.get();
    EXPECT_FALSE (saving.get().isEmpty());

    EXPECT_TRUE (blockEnded) << "the audio thread waited for the state fetch";
    EXPECT_EQ (probe.parameter (1), 0.75f);
}

TEST (SlotAudioThread, APlayingDeckGivesItsPluginARunningSamplePosition)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 440.0, 0.25); }, 10 * 44100, 120.0);
    rig.disableStretcher();
    auto* slot = rig.eng().vstSlot (0);
    juce::String error;
    ASSERT_TRUE (slot->loadFile (PT_TEST_VST_PROBE, error)) << error;
    Probe probe;
    ASSERT_TRUE (probe.found());
    rig.press (CommandIndex::VstOn);
    rig.deck().position = 2.0 * 44100;   // two seconds in
    rig.press (CommandIndex::PlayPause);

    rig.render (512, 256);
    const double first = probe.samplePos();
    rig.render (44100, 256);
    const double later = probe.samplePos();

    // The deck plays at its own speed (no pitch change): a second of output is a second of
    // track, in samples at the slot's rate. A block or two of slack: the position read is
    // the one of the block's start.
    EXPECT_NEAR (first, 2.0 * 44100 + 256, 512.0);
    EXPECT_NEAR (later - first, 44100.0, 512.0);
}

TEST (SlotPlayHeadSamples, TheSamplePositionIsTheDecksTimeAtTheSlotsRate)
{
    struct Case { double rate, seconds; std::int64_t samples; };
    const Case cases[] = { { 44100.0, 0.0, 0 }, { 44100.0, 2.5, 110250 }, { 48000.0, 2.5, 120000 }, { 96000.0, 0.01, 960 } };
    for (const auto& c : cases)
    {
        VstAudioPlayHead head;
        head.setSampleRate (c.rate);
        head.update (120.0, c.seconds * 2.0, true, c.seconds);
        const auto info = head.getPosition();
        ASSERT_TRUE (info.hasValue());
        ASSERT_TRUE (info->getTimeInSamples().hasValue()) << "a VST 2 plug-in reads the sample position";
        EXPECT_EQ (*info->getTimeInSamples(), c.samples) << c.rate << " Hz, " << c.seconds << " s";
        EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), c.seconds);
    }
}

} // namespace
} // namespace pt
