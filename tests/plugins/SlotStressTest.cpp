// Plug-ins loaded into and removed from the slot of a playing deck, over and over: the
// audio thread never sees a plug-in freed under it (run this under the address and thread
// sanitizers too).

#include "tests/engine/DeckRig.h"

#include "plugins/PT_VST_SLOT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace pt
{
namespace
{

TEST (SlotStress, LoadAndRemoveFiftyTimesWhileTheDeckPlays)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 220.0, 0.3); }, 20 * 44100);
    rig.disableStretcher();
    rig.press (CommandIndex::PlayPause);
    rig.set (CommandIndex::VstDryWet, 0.5f);
    rig.press (CommandIndex::VstOn);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            const auto out = rig.render (256, 256);
            for (float x : out.left)
                if (! std::isfinite (x))
                    finite = false;
            ++blocks;
        }
    });

    auto* slot = rig.eng().vstSlot (0);
    const char* files[] = { "/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/MVerb-vst.so" };
    for (int i = 0; i < 50; ++i)
    {
        juce::String error;
        ASSERT_TRUE (slot->loadFile (files[i % 2], error)) << error;
        slot->mapParameter (0, 0);
        rig.set (CommandIndex::VstParam1, float (i % 10) / 10.0f);
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        if (i % 3 == 0)
            slot->unload();
        slot->collectGarbage();
    }
    stop = true;
    audio.join();
    slot->unload();
    slot->collectGarbage();
    EXPECT_TRUE (finite.load());
    EXPECT_GE (blocks.load(), 100);
}

} // namespace
} // namespace pt
