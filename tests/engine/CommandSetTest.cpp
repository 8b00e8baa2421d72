// Tests of the command dispatcher as every control path reaches it: Engine::commands().
//
// Only deck A exists, and the transport, mixer and effects are not part of the engine yet,
// so these tests look at what the dispatcher itself owns: the kind rules, the bounds of the
// index ranges, the writes it performs directly, absent decks, the sync and master rules
// and the automix refusals.

#include "TempDataRoot.h"

#include "deck/Deck.h"
#include "engine/Automix.h"
#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/UserPrompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pt
{
namespace
{

namespace Cmd = CommandIndex;

// A quiet NaN fed to every kind of command, to check that NaN counts as neither a press nor a new
// level and leaves state as it was.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Deck A is the only deck the engine creates, so its index is the one every deck-field read goes
// through.
constexpr int kDeckA = 0;

/** Everything a command could change that the tests can see: every readable command and
    status value, plus the deck and settings fields that `get` does not expose. */
std::vector<double> observe (Engine& engine)
{
    // Values are gathered in a fixed order, so two snapshots compare element by element with `==`.
    // Any NaN among the observed values would make two identical snapshots unequal.
    std::vector<double> v;
    // Reads go through the same dispatcher that `set` writes to, so the snapshot sees each value
    // exactly as a controller would read it back.
    auto& commands = engine.commands();
    // Covers every table index from first to last, then every status index, so a command that
    // changes any readable value shows up in the comparison.
    for (int i = CommandTable::kFirst; i <= CommandTable::kLast; ++i)
        v.push_back (commands.get (i));
    for (int i = CommandTable::kStatusFirst; i <= CommandTable::kStatusLast; ++i)
        v.push_back (commands.get (i));

    // Deck fields that `get` does not expose, or exposes only after conversion, are read straight
    // from deck A, including every hot cue slot.
    const auto& d = *engine.deck (kDeckA);
    for (const auto& cue : d.cues)
        v.push_back (cue.load());
    // Nudge state, sync and start requests, play state, key tuning and the raw pitch slider are
    // listed one by one because no status index reads them.
    v.insert (v.end(), { double (d.pitchBend.load()), d.nudgeDrift.load(), double (d.syncOnce.load()),
                         double (d.startRequest.load()), double (d.syncRequest.load()),
                         double (d.playing.load()), d.keyTuning.load(), d.pitchSlider.load() });

    // Settings of every deck in `live()` are included, not just deck A's, so a command that writes
    // into the wrong deck's settings is caught.
    for (const auto& s : engine.live().decks)
        v.insert (v.end(), { double (s.sync.load()), double (s.quantise.load()),
                             double (s.hotCueQuantise.load()), double (s.crossfaderMode.load()) });
    // Engine-wide state: which deck is master, whether automix runs, and the master volume.
    v.insert (v.end(), { double (engine.masterDeck()), double (engine.isAutomixActive()),
                         engine.master().volume() });
    return v;
}

/** Records what the engine announces. */
class RecordingListener final : public EngineListener
{
public:
    // Notices are kept with their deck index and in arrival order, so tests can assert both how
    // many were sent and the exact text of each.
    void engineNotice (int deckIndex, const juce::String& text) override
    {
        notices.emplace_back (deckIndex, text);
    }

    // Each announcement is appended, so tests compare the whole on/off sequence, and an empty
    // vector proves no change was announced.
    void automixStateChanged (bool isOn) override { automixChanges.push_back (isOn); }

    // Cleared by the tests between steps when they want to count only the notices of one command.
    std::vector<std::pair<int, juce::String>> notices;
    std::vector<bool> automixChanges;
};

// Each test gets a fresh `Engine` built from the options of a temporary data root. `root` is
// declared before `engine`, so it is built first and destroyed last, and stays in place for as
// long as the engine uses its options.
class CommandSetTest : public ::testing::Test
{
protected:
    // The engine is made in the initialiser, after `root` and `listener` already exist.
    CommandSetTest() : engine (std::make_unique<Engine> (root.options())) {}

    // The destructor body runs before the members are destroyed. This detaches the listener, and
    // any prompt a test set, while the engine is still alive.
    ~CommandSetTest() override
    {
        engine->removeListener (&listener);
        // Prompts are locals inside the tests, so they are gone by now; clearing the pointer
        // leaves the engine without a dangling one.
        engine->setUserPrompt (nullptr);
    }

    // Both accessors go through the engine each time rather than caching, so they always reach the
    // live dispatcher and deck.
    CommandSet& commands() { return engine->commands(); }
    Deck& deckA() { return *engine->deck (kDeckA); }
    DeckSettings& settingsA() { return engine->live().decks[kDeckA]; }

    // Every test writes through this helper with the same two trailing arguments of 1, so only the
    // index and the value vary between cases.
    void set (int index, float value) { commands().set (index, value, 1.0f, 1.0f); }
    // Returns what the dispatcher reports for an index, a table command or a status value alike.
    float get (int index) { return commands().get (index); }

    TempDataRoot root;
    RecordingListener listener;
    std::unique_ptr<Engine> engine;
};

//==============================================================================
// Kind rules

enum class Probe { PitchA, KeyLockA, SnapA, HotCue3A, LoopSizeA, MoveSizeA, NudgeDirectionA, NudgeDriftA };

// One row of the kind-rule table. `expected` is the probed value after the command; when it equals
// the value before, the test also demands that nothing else changed.
struct KindCase
{
    const char* label;
    int index;
    float value;
    Probe probe;
    double expected;
};

// Maps a probe to the single value it watches. The pitch probe reads through `get`, so it sees the
// stored slider value that Pitch Reset writes.
double read (Engine& engine, Probe probe)
{
    const auto& d = *engine.deck (kDeckA);
    switch (probe)
    {
        case Probe::PitchA:          return engine.commands().get (Cmd::Pitch);
        case Probe::KeyLockA:        return d.keyLock.load();
        case Probe::SnapA:           return engine.live().decks[kDeckA].quantise.load();
        case Probe::HotCue3A:        return d.cues[2].load();
        case Probe::LoopSizeA:       return d.loopLengthIndex.load();
        case Probe::MoveSizeA:       return d.moveLengthIndex.load();
        case Probe::NudgeDirectionA: return d.pitchBend.load();
        case Probe::NudgeDriftA:     return d.nudgeDrift.load();
    }
    // Reached only for a value outside the enum; every listed probe returns above.
    return 0.0;
}

// A state in which every action of the probed commands is visible: pitch off centre,
// key lock on, snap off, hot cue 3 set, both sizes mid-range, a minus nudge held with
// some offset built up.
void prepareKindState (Engine& engine)
{
    // Each field is set so that acting and not acting give different values. For example, the loop
    // size index 5 turns into 6 when doubled and 4 when halved.
    auto& d = *engine.deck (kDeckA);
    d.pitchSlider = 0.2;
    d.keyLock = 1;
    // Hot cue 3 is slot index 2, because cue numbers start at 1 and slots at 0.
    d.cues[2] = 1234.0;
    d.loopLengthIndex = 5;
    d.moveLengthIndex = 5;
    // A held minus nudge (-1) with drift 0.3 lets a plus press show up as a change of direction,
    // and a release show up as the drift being cleared.
    d.pitchBend = -1;
    d.nudgeDrift = 0.3;
    // Both quantise flags start at 0, so one Snap press that acts shows up as 1.
    engine.live().decks[kDeckA].quantise = 0;
    engine.live().decks[kDeckA].hotCueQuantise = 0;
}

// Each kind has cases just below and just above its threshold, plus NaN. For instance, Loop Size
// given 63.99 steps back from 5 to 4, while 64 steps forward to 6.
const KindCase kKindCases[] = {
    // Buttons act only for a value strictly above 0.
    { "Pitch Reset A 0.0",      Cmd::PitchReset, 0.0f,  Probe::PitchA, 0.2 },
    { "Pitch Reset A -1",       Cmd::PitchReset, -1.0f, Probe::PitchA, 0.2 },
    { "Pitch Reset A NaN",      Cmd::PitchReset, kNaN,  Probe::PitchA, 0.2 },
    { "Pitch Reset A 0.01",     Cmd::PitchReset, 0.01f, Probe::PitchA, 0.5 },
    { "Pitch Reset A 1.0",      Cmd::PitchReset, 1.0f,  Probe::PitchA, 0.5 },
    { "Delete Hot Cue #3 A 0",  Cmd::deleteHotCueIndex (3, kDeckA), 0.0f,  Probe::HotCue3A, 1234.0 },
    { "Delete Hot Cue #3 A NaN", Cmd::deleteHotCueIndex (3, kDeckA), kNaN, Probe::HotCue3A, 1234.0 },
    { "Delete Hot Cue #3 A 0.01", Cmd::deleteHotCueIndex (3, kDeckA), 0.01f, Probe::HotCue3A, -1.0 },
    { "Loop Double A 0.0",      Cmd::LoopDouble, 0.0f,  Probe::LoopSizeA, 5 },
    { "Loop Double A -1",       Cmd::LoopDouble, -1.0f, Probe::LoopSizeA, 5 },
    { "Loop Double A 0.01",     Cmd::LoopDouble, 0.01f, Probe::LoopSizeA, 6 },
    { "Loop Half A NaN",        Cmd::LoopHalf,   kNaN,  Probe::LoopSizeA, 5 },
    { "Loop Half A 0.01",       Cmd::LoopHalf,   0.01f, Probe::LoopSizeA, 4 },
    // Toggles: the same threshold, then 1 - s.
    { "Key Lock A 0.0",         Cmd::KeyLock, 0.0f,  Probe::KeyLockA, 1 },
    { "Key Lock A -1",          Cmd::KeyLock, -1.0f, Probe::KeyLockA, 1 },
    { "Key Lock A NaN",         Cmd::KeyLock, kNaN,  Probe::KeyLockA, 1 },
    { "Key Lock A 0.01",        Cmd::KeyLock, 0.01f, Probe::KeyLockA, 0 },
    { "Snap 0.0",               Cmd::Snap, 0.0f,  Probe::SnapA, 0 },
    { "Snap -1",                Cmd::Snap, -1.0f, Probe::SnapA, 0 },
    { "Snap NaN",               Cmd::Snap, kNaN,  Probe::SnapA, 0 },
    { "Snap 0.01",              Cmd::Snap, 0.01f, Probe::SnapA, 1 },
    // Holds: a press above 0, a release for everything else.
    { "Nudge + A press 0.01",   Cmd::PitchBendNudgePlus, 0.01f, Probe::NudgeDirectionA, 1 },
    { "Nudge + A release 0.0",  Cmd::PitchBendNudgePlus, 0.0f,  Probe::NudgeDirectionA, 0 },
    { "Nudge + A release -1",   Cmd::PitchBendNudgePlus, -1.0f, Probe::NudgeDirectionA, 0 },
    { "Nudge + A release NaN",  Cmd::PitchBendNudgePlus, kNaN,  Probe::NudgeDirectionA, 0 },
    { "Nudge - A press keeps offset", Cmd::PitchBendNudgeMinus, 1.0f, Probe::NudgeDriftA, 0.3 },
    { "Nudge - A release clears offset", Cmd::PitchBendNudgeMinus, 0.0f, Probe::NudgeDriftA, 0.0 },
    { "Nudge + A release clears offset", Cmd::PitchBendNudgePlus, 0.0f, Probe::NudgeDriftA, 0.0 },
    // Steppers: 64 and above forward, below 64 (and NaN) back.
    { "Loop Size A 64",         Cmd::LoopSize, 64.0f,  Probe::LoopSizeA, 6 },
    { "Loop Size A 127",        Cmd::LoopSize, 127.0f, Probe::LoopSizeA, 6 },
    { "Loop Size A 63.99",      Cmd::LoopSize, 63.99f, Probe::LoopSizeA, 4 },
    { "Loop Size A 63",         Cmd::LoopSize, 63.0f,  Probe::LoopSizeA, 4 },
    { "Loop Size A 0",          Cmd::LoopSize, 0.0f,   Probe::LoopSizeA, 4 },
    { "Loop Size A NaN",        Cmd::LoopSize, kNaN,   Probe::LoopSizeA, 4 },
    { "Loop Move Size A 64",    Cmd::LoopMoveSize, 64.0f, Probe::MoveSizeA, 6 },
    { "Loop Move Size A 63",    Cmd::LoopMoveSize, 63.0f, Probe::MoveSizeA, 4 },
    { "Loop Move Size A NaN",   Cmd::LoopMoveSize, kNaN,  Probe::MoveSizeA, 4 },
};

// One table-driven test covering buttons, toggles, holds and steppers, with every case starting
// from the same prepared state.
TEST_F (CommandSetTest, KindRulesDecideWhetherAndHowACommandActs)
{
    for (const auto& c : kKindCases)
    {
        SCOPED_TRACE (c.label);
        // The state is rebuilt before each case, because the previous case may have changed the
        // very value being probed.
        prepareKindState (*engine);
        const double initial = read (*engine, c.probe);
        // Taken after preparing and before the write, so a no-op case can be checked against all
        // observable state, not just its probe.
        const auto before = observe (*engine);

        set (c.index, c.value);

        EXPECT_FLOAT_EQ (read (*engine, c.probe), c.expected);
        // A case whose expected value equals the initial one must be a complete no-op. "Nudge - A
        // press keeps offset" falls here: the bend was already -1 and the drift stays 0.3.
        if (c.expected == initial)
        {
            EXPECT_EQ (observe (*engine), before) << "a command that must do nothing changed some state";
        }
    }
}

// Twenty steps in either direction overrun the range. The step saturates at 10 going up and at 0
// going down, giving eleven positions 0..10, and `get` reports the step index itself.
TEST_F (CommandSetTest, LoopSizesStayWithinElevenSteps)
{
    // Holds a reference to the live atomic, so each check reads the deck field as it is after the
    // presses.
    struct Bound { const char* label; int index; RelaxedAtomic<std::int8_t>& step; };
    const Bound bounds[] = {
        { "Loop Size A", Cmd::LoopSize, deckA().loopLengthIndex },
        { "Loop Move Size A", Cmd::LoopMoveSize, deckA().moveLengthIndex },
    };

    for (const auto& b : bounds)
    {
        SCOPED_TRACE (b.label);
        for (int i = 0; i < 20; ++i)
            set (b.index, 64.0f);
        EXPECT_EQ (b.step.load(), 10);
        EXPECT_FLOAT_EQ (get (b.index), 10.0f);

        for (int i = 0; i < 20; ++i)
            set (b.index, 63.0f);
        EXPECT_EQ (b.step.load(), 0);
        EXPECT_FLOAT_EQ (get (b.index), 0.0f);

        // The lower bound is a clamp, not a stuck state: one forward step from 0 reaches 1.
        set (b.index, 64.0f);
        EXPECT_EQ (b.step.load(), 1) << "the step must leave the lower bound again";
    }

    // Loop Half and Loop Double keep to the same 0..10 bounds as the stepper.
    deckA().loopLengthIndex = 0;
    set (Cmd::LoopHalf, 1.0f);
    EXPECT_EQ (deckA().loopLengthIndex.load(), 0);

    deckA().loopLengthIndex = 10;
    set (Cmd::LoopDouble, 1.0f);
    EXPECT_EQ (deckA().loopLengthIndex.load(), 10);
}

//==============================================================================
// Index ranges and status values

TEST_F (CommandSetTest, IndicesOutsideTheTableChangeNothing)
{
    // Non-default values, so that a stray write of a default would also alter the snapshot.
    deckA().cues[0] = 100.0;
    deckA().pitchSlider = 0.3;
    const auto before = observe (*engine);

    // The indices cover 0, one past the last command (466), -1, the first and last status indices
    // (which `set` must not write), and both ends of `int`, where any index arithmetic would
    // overflow.
    for (int index : { 0, 466, -1, 1001, 1011, INT_MIN, INT_MAX })
        for (float value : { 1.0f, 0.0f, 64.0f, 127.0f, -1.0f })
            set (index, value);

    EXPECT_EQ (observe (*engine), before);
}

TEST_F (CommandSetTest, GetOutsideTheTableAndStatusRangeIsZero)
{
    engine->setAutomixLock(); // a non-zero status value next door must not leak
    // 1000 and 1012 sit on either side of the status range, and 466 is one past the table, so each
    // one is a neighbour of a valid index.
    for (int index : { 0, -1, 466, 1000, 1012, INT_MIN, INT_MAX })
        EXPECT_EQ (get (index), 0.0f) << "index " << index;
}

TEST_F (CommandSetTest, StatusValuesReadDeckAOutputLevelAndBarPosition)
{
    // The output level reads the larger magnitude of the two channels: -0.625 and 0.25 give 0.625,
    // and raising the right channel to 0.75 gives 0.75.
    deckA().lastOutputLeft = -0.625f;
    deckA().lastOutputRight = 0.25f;
    EXPECT_FLOAT_EQ (get (1001), 0.625f);

    deckA().lastOutputRight = 0.75f;
    EXPECT_FLOAT_EQ (get (1001), 0.75f);

    // Without a beat grid the bar position reads 1, not 0.
    EXPECT_FLOAT_EQ (get (1007), 1.0f) << "no beat grid reads bar position 1";

    // Grid points are half beats counted from the first downbeat.
    deckA().gridPointCount = 64;
    // With the first downbeat at grid point 2, point 3 reads bar 1 and point 9 reads bar 4. Point
    // 11 wraps back to bar 1, and the downbeat itself reads 4.
    deckA().downbeatIndex = 2;
    const std::pair<int, float> points[] = { { 3, 1.0f }, { 4, 1.0f }, { 5, 2.0f }, { 7, 3.0f },
                                             { 9, 4.0f }, { 11, 1.0f }, { 2, 4.0f } };
    for (const auto& [beatIndex, bar] : points)
    {
        deckA().currentBeatIndex = beatIndex;
        EXPECT_FLOAT_EQ (get (1007), bar) << "beat index " << beatIndex;
    }
}

//==============================================================================
// Writes the dispatcher performs itself

TEST_F (CommandSetTest, PitchIsStoredInvertedAndResetsToCentre)
{
    // A level of 0.25 is stored as 1 - 0.25 = 0.75, both in the deck's slider and in what `get`
    // returns.
    set (Cmd::Pitch, 0.25f);
    EXPECT_FLOAT_EQ (get (Cmd::Pitch), 0.75f);
    EXPECT_DOUBLE_EQ (deckA().pitchSlider.load(), 0.75);

    set (Cmd::PitchReset, 1.0f);
    EXPECT_FLOAT_EQ (get (Cmd::Pitch), 0.5f);

    // A level of 1.5 is clamped to 1 before it is inverted, which gives 0. Likewise, -0.5 clamps
    // to 0 and reads back as 1.
    set (Cmd::Pitch, 1.5f);
    EXPECT_FLOAT_EQ (get (Cmd::Pitch), 0.0f) << "a level above 1 is clamped before inverting";
    set (Cmd::Pitch, -0.5f);
    EXPECT_FLOAT_EQ (get (Cmd::Pitch), 1.0f);

    set (Cmd::Pitch, kNaN);
    EXPECT_FLOAT_EQ (get (Cmd::Pitch), 1.0f) << "NaN must not reach the tempo fader";
}

TEST_F (CommandSetTest, KeyLockTwiceRestoresEitherState)
{
    // Both starting states are run, so the toggle is checked as 1 - s in each direction, with its
    // read-back.
    for (std::uint8_t start : { std::uint8_t (1), std::uint8_t (0) })
    {
        deckA().keyLock = start;
        set (Cmd::KeyLock, 1.0f);
        EXPECT_EQ (deckA().keyLock.load(), 1 - start);
        EXPECT_FLOAT_EQ (get (Cmd::KeyLock), float (1 - start));
        set (Cmd::KeyLock, 1.0f);
        EXPECT_EQ (deckA().keyLock.load(), start);
    }

    // A key lock of 2 counts as on, so one press turns it off (0) rather than giving 1 - 2.
    deckA().keyLock = 2; // an out-of-range state counts as on
    set (Cmd::KeyLock, 1.0f);
    EXPECT_EQ (deckA().keyLock.load(), 0);
}

TEST_F (CommandSetTest, KeyTuningMapsToTwentyFourSemitonesClampedToAnOctave)
{
    // A level v is mapped to (v - 0.5) * 24 semitones and clamped to ±12. For example, 0.75 gives
    // 6, 2.0 gives 36 and is clamped to 12, and 0.5 + 1/24 gives 1. `get` maps the clamped value
    // back to semitones / 24 + 0.5.
    const std::pair<float, double> cases[] = {
        { 0.5f, 0.0 }, { 0.75f, 6.0 }, { 0.25f, -6.0 }, { 1.0f, 12.0 }, { 0.0f, -12.0 },
        { 2.0f, 12.0 }, { -1.0f, -12.0 }, { 0.5f + 1.0f / 24.0f, 1.0 },
    };
    for (const auto& [value, semitones] : cases)
    {
        set (Cmd::KeyTuning, value);
        // The tolerances allow for the float input being widened to the deck's double.
        EXPECT_NEAR (deckA().keyTuning.load(), semitones, 1e-5) << "value " << value;
        EXPECT_NEAR (get (Cmd::KeyTuning), semitones / 24.0 + 0.5, 1e-6) << "value " << value;
    }

    // A NaN must leave the previous tuning (6 semitones) as it was.
    set (Cmd::KeyTuning, 0.75f);
    set (Cmd::KeyTuning, kNaN);
    EXPECT_DOUBLE_EQ (deckA().keyTuning.load(), 6.0);

    // Key Reset returns the tuning to 0 semitones whatever it was.
    set (Cmd::KeyReset, 1.0f);
    EXPECT_DOUBLE_EQ (deckA().keyTuning.load(), 0.0);
}

TEST_F (CommandSetTest, DeleteHotCueEmptiesExactlyItsSlot)
{
    // Every slot is given its own value, so clearing the wrong slot is caught.
    for (int slot = 0; slot < Deck::kNumCues; ++slot)
        deckA().cues[size_t (slot)] = 1000.0 + slot;

    // Cue numbers start at 1 in the command: #3 empties slot 2 and #8 empties slot 7.
    set (Cmd::deleteHotCueIndex (3, kDeckA), 1.0f);
    EXPECT_DOUBLE_EQ (deckA().cues[2].load(), Deck::kEmptyCue);

    set (Cmd::deleteHotCueIndex (8, kDeckA), 1.0f);
    EXPECT_DOUBLE_EQ (deckA().cues[7].load(), Deck::kEmptyCue);

    for (int slot = 0; slot < Deck::kNumCues; ++slot)
    {
        if (slot != 2 && slot != 7)
        {
            EXPECT_DOUBLE_EQ (deckA().cues[size_t (slot)].load(), 1000.0 + slot) << "slot " << slot;
        }
    }

    // Deck B's Delete Hot Cue #3 sits right after deck A's and must not touch deck A.
    deckA().cues[2] = 77.0;
    // Deck B's command is checked by its effect on deck A only, because deck B does not exist.
    set (Cmd::deleteHotCueIndex (3, 1), 1.0f);
    EXPECT_DOUBLE_EQ (deckA().cues[2].load(), 77.0);
}

TEST_F (CommandSetTest, PunchAndCutShareOneModePerDeck)
{
    // The crossfader mode is one field per deck: 0 off, 1 punch, 2 cut. Punch and Cut each read 1
    // only while their own mode is active.
    auto mode = [this] { return settingsA().crossfaderMode.load(); };
    auto readBack = [this] { return std::make_pair (get (Cmd::Punch), get (Cmd::Cut)); };

    set (Cmd::Punch, 1.0f);
    EXPECT_EQ (mode(), 1);
    EXPECT_EQ (readBack(), std::make_pair (1.0f, 0.0f));

    set (Cmd::Cut, 1.0f);
    EXPECT_EQ (mode(), 2) << "cut replaces punch";
    EXPECT_EQ (readBack(), std::make_pair (0.0f, 1.0f));

    set (Cmd::Cut, 1.0f);
    EXPECT_EQ (mode(), 0) << "cut again switches the mode off";

    // Pressing Punch twice from off gives punch and then off again, which leaves the mode at 0.
    set (Cmd::Punch, 1.0f);
    set (Cmd::Punch, 1.0f);
    EXPECT_EQ (mode(), 0);
    EXPECT_EQ (readBack(), std::make_pair (0.0f, 0.0f));

    set (Cmd::Punch, 0.0f);
    EXPECT_EQ (mode(), 0) << "a toggle given 0 does nothing";
}

TEST_F (CommandSetTest, SnapSetsBothQuantiseFlagsFromTheFirst)
{
    // Each press writes both flags from 1 minus the current `quantise`, so they move together.
    set (Cmd::Snap, 1.0f);
    EXPECT_EQ (settingsA().quantise.load(), 1);
    EXPECT_EQ (settingsA().hotCueQuantise.load(), 1);
    EXPECT_FLOAT_EQ (get (Cmd::Snap), 1.0f);

    set (Cmd::Snap, 1.0f);
    EXPECT_EQ (settingsA().quantise.load(), 0);
    EXPECT_EQ (settingsA().hotCueQuantise.load(), 0);

    // The flags can disagree (loaded from an old file); the first one decides.
    settingsA().quantise = 1;
    settingsA().hotCueQuantise = 0;
    set (Cmd::Snap, 1.0f);
    EXPECT_EQ (settingsA().quantise.load(), 0);
    EXPECT_EQ (settingsA().hotCueQuantise.load(), 0);

    EXPECT_EQ (engine->live().decks[1].quantise.load(), 0) << "Snap is deck A's only";
}

TEST_F (CommandSetTest, MasterVolumeClampsToUnitRange)
{
    // Levels are clamped to 0..1: 1.7 becomes 1 and -0.2 becomes 0, and the in-range values and
    // both ends pass through as given.
    const std::pair<float, double> cases[] = { { 0.3f, 0.3 }, { 1.7f, 1.0 }, { -0.2f, 0.0 }, { 1.0f, 1.0 }, { 0.0f, 0.0 } };
    for (const auto& [value, expected] : cases)
    {
        set (Cmd::MasterVolume, value);
        EXPECT_NEAR (engine->master().volume(), expected, 1e-7) << "value " << value;
        EXPECT_NEAR (get (Cmd::MasterVolume), expected, 1e-7) << "value " << value;
    }

    set (Cmd::MasterVolume, 0.4f);
    set (Cmd::MasterVolume, kNaN);
    EXPECT_NEAR (engine->master().volume(), 0.4, 1e-7) << "NaN leaves the volume alone";
}

//==============================================================================
// Absent decks

bool isDeckFamily (const CommandInfo& c)
{
    // Effect groups and plug-in slots carry a letter too, but they are not decks.
    using F = CommandFamily;
    // These families carry a deck-like letter but are excluded when the test looks for commands
    // that address a deck.
    const F notDecks[] = { F::FxDryWet, F::FxHighBand, F::FxMidBand, F::FxLowBand, F::EffectParam,
                           F::EffectOn, F::EffectSelect, F::FxDryWetReset, F::VstDryWet, F::VstOn,
                           F::VstRouting, F::VstParam1, F::VstParam2 };
    // Commands with deck -1 are global and never count as deck commands.
    return c.deck >= 0 && std::find (std::begin (notDecks), std::end (notDecks), c.family) == std::end (notDecks);
}

TEST_F (CommandSetTest, CommandsForAbsentDecksDoNothing)
{
    deckA().pitchSlider = 0.3;
    deckA().cues[2] = 50.0;
    const auto before = observe (*engine);

    int tried = 0;
    // Every command of every deck family for decks B to D is sent presses, releases, a mid level,
    // both stepper directions and a negative value.
    for (const auto& c : CommandTable::all())
    {
        if (! isDeckFamily (c) || c.deck == kDeckA)
            continue;
        for (float value : { 1.0f, 0.0f, 0.3f, 64.0f, 127.0f, -1.0f })
            set (c.index, value);
        ++tried;
    }

    // Guards the filter: if `isDeckFamily` stopped matching, the loop would try nothing and the
    // snapshot check would pass vacuously.
    EXPECT_GT (tried, 200);
    EXPECT_EQ (observe (*engine), before);
}

TEST_F (CommandSetTest, AbsentDecksReadTheirDocumentedValues)
{
    // Absent decks read fixed values: 0 for the button and toggle families listed here, 1 for
    // pitch, 7 for both loop sizes, 0 for the output level and 1 for the bar position.
    for (int deck = 1; deck < 4; ++deck)
    {
        SCOPED_TRACE ("deck " + std::to_string (deck));
        for (int family : { Cmd::PlayPause, Cmd::PlaySynchronized, Cmd::Sync, Cmd::SyncLock, Cmd::KeyLock,
                            Cmd::Punch, Cmd::Cut, Cmd::SetMaster })
            EXPECT_EQ (get (family + deck), 0.0f) << CommandSet::getName (family + deck);

        EXPECT_EQ (get (Cmd::Pitch + deck), 1.0f);
        EXPECT_EQ (get (Cmd::LoopSize + deck), 7.0f);
        EXPECT_EQ (get (Cmd::LoopMoveSize + deck), 7.0f);
        EXPECT_EQ (get (1001 + deck), 0.0f);
        EXPECT_EQ (get (1007 + deck), 1.0f);

        // Stepping an absent deck's size leaves it at its missing-deck step.
        set (Cmd::LoopSize + deck, 64.0f);
        EXPECT_EQ (get (Cmd::LoopSize + deck), 7.0f);
        set (Cmd::Pitch + deck, 0.2f);
        EXPECT_EQ (get (Cmd::Pitch + deck), 1.0f);
    }
}

//==============================================================================
// Master deck and sync

TEST_F (CommandSetTest, SetMasterReadsOneOnlyWithTheAutomixLockAndTheMasterDeck)
{
    // Without the automix lock no deck reads as master, deck A included.
    for (int deck = 0; deck < 4; ++deck)
        EXPECT_EQ (get (Cmd::SetMaster + deck), 0.0f) << "without the lock no deck reads as master";

    // Setting the lock makes status index 1011 read 1 and makes deck A read as master.
    engine->setAutomixLock();
    EXPECT_EQ (get (1011), 1.0f);
    EXPECT_EQ (get (Cmd::SetMaster), 1.0f);
    for (int deck = 1; deck < 4; ++deck)
        EXPECT_EQ (get (Cmd::SetMaster + deck), 0.0f);

    // The master reading follows `setMasterDeck`, even to deck C, which does not exist.
    engine->setMasterDeck (2);
    EXPECT_EQ (get (Cmd::SetMaster), 0.0f);
    EXPECT_EQ (get (Cmd::SetMaster + 2), 1.0f);

    set (Cmd::SetMaster + 1, 0.0f);
    EXPECT_EQ (engine->masterDeck(), 2) << "a button given 0 does nothing";

    // Every Set Master selects deck A, the only deck.
    set (Cmd::SetMaster + 1, 1.0f);
    EXPECT_EQ (engine->masterDeck(), 0);
    EXPECT_EQ (get (Cmd::SetMaster), 1.0f);
    EXPECT_EQ (get (Cmd::SetMaster + 1), 0.0f);
}

// `syncOnce` is the value deck A's `syncOnce` is expected to hold after the first press of this
// command.
struct SyncCase
{
    const char* label;
    int index;
    std::uint8_t syncOnce;
};

TEST_F (CommandSetTest, SyncAndSyncLockFlipDeckASyncRequest)
{
    // Sync sets `syncOnce` to 1; Sync Lock leaves it at 0. The Sync Lock reading depends on that
    // field.
    const SyncCase cases[] = { { "Sync A", Cmd::Sync, 1 }, { "Sync Lock A", Cmd::SyncLock, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // All four fields are cleared before each command, so the second case does not start from
        // what the first left behind.
        deckA().syncRequest = 0;
        deckA().startRequest = 0;
        deckA().syncOnce = 0;
        settingsA().sync = 0;

        // The first press turns on both the deck's sync request and its sync setting, and also
        // requests a start.
        set (c.index, 1.0f);
        EXPECT_EQ (deckA().syncRequest.load(), 1);
        EXPECT_EQ (settingsA().sync.load(), 1);
        EXPECT_EQ (deckA().syncOnce.load(), c.syncOnce);
        EXPECT_EQ (deckA().startRequest.load(), 1);
        EXPECT_EQ (get (Cmd::Sync), 1.0f);
        // After Sync, Sync Lock reads 0 because `syncOnce` is 1; after Sync Lock, it reads 1.
        EXPECT_EQ (get (Cmd::SyncLock), c.syncOnce == 0 ? 1.0f : 0.0f) << "lit only while the deck stays locked";

        // The start request is cleared so the next press can show that switching sync off requests
        // no start.
        deckA().startRequest = 0;
        set (c.index, 1.0f);
        EXPECT_EQ (deckA().syncRequest.load(), 0);
        EXPECT_EQ (settingsA().sync.load(), 0);
        EXPECT_EQ (deckA().syncOnce.load(), 0);
        EXPECT_EQ (deckA().startRequest.load(), 0) << "switching sync off starts nothing";
        EXPECT_EQ (get (c.index), 0.0f);

        set (c.index, 0.0f);
        EXPECT_EQ (deckA().syncRequest.load(), 0) << "a toggle given 0 does nothing";
    }

    // Deck B's sync commands read 0 and leave deck A's request untouched.
    set (Cmd::Sync + 1, 1.0f);
    set (Cmd::SyncLock + 1, 1.0f);
    EXPECT_EQ (get (Cmd::Sync + 1), 0.0f);
    EXPECT_EQ (deckA().syncRequest.load(), 0) << "Sync B must not reach deck A";
}

TEST_F (CommandSetTest, SyncIsIgnoredForTheMasterDeckWhileTheAutomixLockIsSet)
{
    // With the lock set, deck A is the master, so both sync commands must leave every observed
    // value unchanged.
    engine->setAutomixLock();
    const auto before = observe (*engine);
    set (Cmd::Sync, 1.0f);
    set (Cmd::SyncLock, 1.0f);
    EXPECT_EQ (observe (*engine), before);

    // Another master deck lets deck A sync again.
    engine->setMasterDeck (1);
    set (Cmd::SyncLock, 1.0f);
    EXPECT_EQ (deckA().syncRequest.load(), 1);
    EXPECT_EQ (deckA().syncOnce.load(), 0);
}

TEST_F (CommandSetTest, PlaySynchronizedStartsAStoppedDeckInSync)
{
    // On a stopped deck a single press starts playback, requests sync, sets `syncOnce` and
    // requests a start, and both play readings show 1.
    set (Cmd::PlaySynchronized, 1.0f);
    EXPECT_EQ (deckA().playing.load(), 1);
    EXPECT_EQ (deckA().syncRequest.load(), 1);
    EXPECT_EQ (settingsA().sync.load(), 1);
    EXPECT_EQ (deckA().syncOnce.load(), 1);
    EXPECT_EQ (deckA().startRequest.load(), 1);
    EXPECT_EQ (get (Cmd::PlaySynchronized), 1.0f);
    EXPECT_EQ (get (Cmd::PlayPause), 1.0f);

    // A deck that already plays is left as it is.
    deckA().syncRequest = 0;
    settingsA().sync = 0;
    deckA().startRequest = 0;
    set (Cmd::PlaySynchronized, 1.0f);
    EXPECT_EQ (deckA().syncRequest.load(), 0);
    EXPECT_EQ (deckA().startRequest.load(), 0);
}

//==============================================================================
// Automix

/** The command set's side of automix alone: a list with a song in it (automix refuses an
    empty one), and the mixer's own thread stopped, so nothing is loaded or played. */
class AutomixCommandTest : public CommandSetTest
{
protected:
    // The list source is attached and the automix thread is shut down before any test body runs,
    // so turning automix on does not load or play anything.
    AutomixCommandTest()
    {
        engine->automix()->setListSource (&list);
        engine->automix()->shutDown();
    }

    struct OneSong final : AutomixListSource
    {
        // Returns one entry every time it is asked, so the list is never empty.
        std::vector<automix::ListEntry> entries() override { return { { 1, 1, "/nowhere/song.mp3" } }; }
    };
    // Static, so the one list is shared by every test of this fixture and lives longer than any
    // engine that points to it.
    static inline OneSong list;
};

// Uses the plain fixture, whose automix has no list: turning it on fails, no state change is
// announced, and exactly one notice carries the empty-list text.
TEST_F (CommandSetTest, AutomixStaysOffWithAnEmptyListAndSaysSo)
{
    engine->addListener (&listener);
    set (Cmd::AutomixOnOff, 1.0f);
    EXPECT_FALSE (engine->isAutomixActive());
    EXPECT_TRUE (listener.automixChanges.empty());
    ASSERT_EQ (listener.notices.size(), 1u);
    EXPECT_EQ (listener.notices[0].second, juce::String (Automix::kEmptyListNotice));
}

TEST_F (AutomixCommandTest, AutomixOnOffTogglesAndAnnounces)
{
    engine->addListener (&listener);

    // A toggle given 0 does nothing, so no change is announced.
    set (Cmd::AutomixOnOff, 0.0f);
    EXPECT_FALSE (engine->isAutomixActive());
    EXPECT_TRUE (listener.automixChanges.empty());

    set (Cmd::AutomixOnOff, 1.0f);
    EXPECT_TRUE (engine->isAutomixActive());
    EXPECT_EQ (get (Cmd::AutomixOnOff), 1.0f);

    set (Cmd::AutomixOnOff, 1.0f);
    EXPECT_FALSE (engine->isAutomixActive());
    EXPECT_EQ (get (Cmd::AutomixOnOff), 0.0f);

    // Only the two real changes are announced, in order: on, then off.
    EXPECT_EQ (listener.automixChanges, (std::vector<bool> { true, false }));
}

TEST_F (AutomixCommandTest, PlayCommandsAreRefusedWithANoticeWhileAutomixRuns)
{
    // Automix is turned on before the listener is attached, so its own turn-on is not recorded. An
    // empty `automixChanges` at the end then proves no refusal stopped it.
    engine->requestAutomix (true);
    engine->addListener (&listener);
    const auto before = observe (*engine);

    // Play Synchronized is refused for all four decks, absent ones included, as are Cue and
    // Cue/Stutter on deck A.
    const int refused[] = { Cmd::PlaySynchronized, Cmd::PlaySynchronized + 1, Cmd::PlaySynchronized + 2,
                            Cmd::PlaySynchronized + 3, Cmd::Cue, Cmd::CueStutter };
    for (int index : refused)
    {
        SCOPED_TRACE (CommandSet::getName (index).toStdString());
        listener.notices.clear();
        set (index, 1.0f);
        // Each refused press produces exactly one notice, and the snapshot check after the loop
        // shows it changed nothing.
        ASSERT_EQ (listener.notices.size(), 1u);
        EXPECT_EQ (listener.notices[0].second, juce::String ("*** Play Locked ***|Turn off Automix|for direct use"));
    }

    EXPECT_EQ (observe (*engine), before);
    EXPECT_TRUE (listener.automixChanges.empty());

    listener.notices.clear();
    set (Cmd::Cue, 0.0f);
    EXPECT_TRUE (listener.notices.empty()) << "a button given 0 is not a press, so nothing is refused";

    // With automix off the same commands are silent.
    engine->requestAutomix (false);
    listener.notices.clear();
    set (Cmd::Cue, 1.0f);
    set (Cmd::PlaySynchronized + 1, 1.0f);
    EXPECT_TRUE (listener.notices.empty());
}

TEST_F (AutomixCommandTest, PlayPauseWhileAutomixRunsAsksToStopIt)
{
    struct Answer { bool ok; bool automixAfter; };
    // OK stops automix and announces the change; Cancel leaves automix running and announces
    // nothing.
    for (const auto& a : { Answer { true, false }, Answer { false, true } })
    {
        SCOPED_TRACE (a.ok ? "OK" : "Cancel");
        HeadlessUserPrompt prompt (a.ok);
        engine->setUserPrompt (&prompt);
        engine->requestAutomix (true);
        // The listener is attached after automix has started, so only the stop triggered by the
        // answer is recorded.
        engine->addListener (&listener);
        listener.automixChanges.clear();

        set (Cmd::PlayPause, 1.0f);

        // Exactly one question is asked per press, with the exact text checked.
        const auto questions = prompt.questions();
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0], juce::String ("Play Locked, automix is active!\nDo you want to stop Automix?"));
        EXPECT_EQ (engine->isAutomixActive(), a.automixAfter);
        EXPECT_EQ (listener.automixChanges, a.ok ? std::vector<bool> { false } : std::vector<bool> {});
        EXPECT_EQ (deckA().playing.load(), 0) << "the deck itself is not touched";
        EXPECT_EQ (deckA().startRequest.load(), 0);

        // The listener is removed and the prompt cleared at the end of each pass, because the
        // prompt is local to this pass and the next pass attaches the listener again.
        engine->removeListener (&listener);
        engine->setUserPrompt (nullptr);
        engine->requestAutomix (false);
    }

    // Without automix nobody is asked.
    HeadlessUserPrompt prompt (true);
    engine->setUserPrompt (&prompt);
    set (Cmd::PlayPause, 1.0f);
    EXPECT_TRUE (prompt.questions().empty());
    engine->setUserPrompt (nullptr);
}

} // namespace
} // namespace pt
