// The command set's lock-free path, which host automation uses on the audio thread.

#include "DeckRig.h"
#include "engine/DeckMixStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace pt
{
namespace
{

struct CountingProbe : Engine::LockProbe
{
    void lockRequested() noexcept override { ++requests; }
    std::atomic<int> requests { 0 };
};

std::vector<float> everyCommand (Engine& engine)
{
    std::vector<float> values;
    for (int i = CommandTable::kFirst; i <= CommandTable::kLast; ++i)
        values.push_back (engine.commands().get (i));
    return values;
}

TEST (LockFreeCommands, EveryLockFreeWriteMatchesTheLockedPathAndAsksForNoLock)
{
    // Two engines with the same track: one takes every write on the locking path, the
    // other on the lock-free one; after every write all 465 commands must read alike.
    DeckRig locked, lockFree;
    locked.install ([] (int i) { return sine (i, 330.0); }, 44100);
    lockFree.install ([] (int i) { return sine (i, 330.0); }, 44100);
    CountingProbe probe;
    lockFree.eng().setLockProbe (&probe);

    int lockFreeCommands = 0;
    for (int index = CommandTable::kFirst; index <= CommandTable::kLast; ++index)
    {
        if (! lockFree.eng().commands().canApplyLockFree (index))
            continue;
        ++lockFreeCommands;
        for (float value : { 1.0f, 0.3f, 0.0f, 1.0f, 70.0f, 10.0f, 0.75f })
        {
            locked.set (index, value);
            lockFree.eng().commands().applyLockFree (index, value);
            ASSERT_EQ (everyCommand (lockFree.eng()), everyCommand (locked.eng()))
                << CommandTable::name (index) << " = " << value;
        }
    }
    lockFree.eng().setLockProbe (nullptr);

    EXPECT_EQ (probe.requests.load(), 0);
    EXPECT_GT (lockFreeCommands, 100) << "the strip, effects, tempo and mixer families";
}

TEST (LockFreeCommands, WritesThatTouchFilesOrAskTheUserStayOnTheLockingPath)
{
    DeckRig rig;
    auto& commands = rig.eng().commands();
    using namespace CommandIndex;
    for (int index : { Downbeat, Jog, AutomixOnOff, Snap, gatewarpPadIndex (0, 1), PlaylistLoad, DiskRecorder })
        EXPECT_FALSE (commands.canApplyLockFree (index)) << CommandTable::name (index);

    // The transport, cues, loops and sync run through the block-start transport, so a
    // host's write lands in exactly the next block.
    for (int index : { Volume, EqHigh, Filter, Gain, Pitch, KeyLock, MasterVolume, Crossfader, effectParamIndex (1, 0),
                       PlayPause, PlaySynchronized, Sync, SyncLock, Cue, hotCueIndex (1, 0), deleteHotCueIndex (1, 0),
                       Loop, LoopIn, Reloop, Seek })
        EXPECT_TRUE (commands.canApplyLockFree (index)) << CommandTable::name (index);
}

TEST (LockFreeCommands, AControlAMacroKnobDrivesIsTakenOverOnTheLockingPath)
{
    // Taking the control over edits the knob's slots, which the engine lock guards.
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 220.0); }, 44100 * 2);
    auto& knobs = rig.eng().mixStage (0)->zezezEvav();
    ZezezEvavKnobSlots slots;
    auto& volume = slots.slots[size_t (ZezezEvavSlot::Volume)];
    volume.envelope.addPoint (0.0, 1.0, SegmentType::SingleCurve, 0.0);
    volume.envelope.addPoint (4.0, 0.0, SegmentType::SingleCurve, 0.0);
    volume.enabled = true;
    {
        const juce::ScopedLock sl (rig.eng().lock());
        knobs.setSlots (0, slots);
    }
    rig.set (CommandIndex::zezezevavOnIndex (1, 0), 1.0f);

    auto& commands = rig.eng().commands();
    EXPECT_FALSE (commands.canApplyLockFree (CommandIndex::Volume));
    EXPECT_TRUE (commands.canApplyLockFree (CommandIndex::EqHigh)) << "a slot the knob leaves alone";

    rig.set (CommandIndex::Volume, 0.4f);   // the hand takes the fader over
    EXPECT_TRUE (commands.canApplyLockFree (CommandIndex::Volume));
}

} // namespace
} // namespace pt
