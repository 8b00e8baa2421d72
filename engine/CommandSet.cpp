/*
 * Turns numbered commands into changes to engine state and reads their values back. `set` and
 * `applyLockFree` both pass through `setWith`, which looks the index up in `CommandTable`, drops
 * releases of buttons and toggles, and hands the command to `dispatch`. The `lockFree` flag is the
 * only difference between them: it skips the engine lock inside `WriteLock` and picks the
 * block-start transport. `applyLockFree` makes no checks of its own, so `canApplyLockFree` decides
 * first which indices may take that path. `get` answers through `read` for table commands and
 * `readStatus` for the status range; families not handled here go to `MixerCommands` for both
 * writing and reading.
 */
#include "engine/CommandSet.h"

#include "deck/Deck.h"
#include "engine/CommandTable.h"
#include "engine/DeckMixStage.h"
#include "engine/Engine.h"
#include "engine/MixerCommands.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    using Family = CommandFamily;

    /** Continuous values that the dispatcher writes itself are clamped to 0..1; a NaN
        would poison whatever reads it per sample, so it is refused instead. */
    bool clampUnit (float value, double& out) noexcept
    {
        // `std::clamp` keeps a NaN, since every compare with it is false, so it is caught first;
        // otherwise 1.7 becomes 1.0 and -0.2 becomes 0.0.
        if (std::isnan (value))
            return false;
        out = std::clamp (double (value), 0.0, 1.0);
        return true;
    }

    template <typename T>
    float asFloat (T v) noexcept { return static_cast<float> (v); }

    // What `read` reports for the loop and move sizes when the command has no deck.
    constexpr int kMissingDeckStep = 7;
} // namespace

CommandSet::CommandSet (Engine& e) : engine (e) {}

juce::String CommandSet::getName (int index)
{
    return juce::String (CommandTable::name (index));
}

Deck* CommandSet::deckFor (const CommandInfo& command) const
{
    // A negative deck marks a command for no deck; the callers treat a nullptr as nothing to
    // change or a zero reading.
    return command.deck >= 0 ? engine.deck (command.deck) : nullptr;
}

//==============================================================================
CommandSet::WriteLock::WriteLock (Engine& e, bool lockFree) : section (lockFree ? nullptr : &e.lock())
{
    // A null section records that nothing was entered, so the destructor exits only what this
    // constructor took.
    if (section != nullptr)
        section->enter();
}

CommandSet::WriteLock::~WriteLock()
{
    if (section != nullptr)
        section->exit();
}

// Decides by family alone; `canApplyLockFree` adds the automix and driven-slot checks on top.
bool CommandSet::isLockFreeFamily (CommandFamily family) noexcept
{
    switch (family)
    {
        case Family::Pitch: case Family::PitchReset:
        case Family::KeyTuning: case Family::KeyReset: case Family::KeyLock:
        case Family::LoopHalf: case Family::LoopDouble: case Family::LoopSize: case Family::LoopMoveSize:
        case Family::SetMaster:
        case Family::Zezezevav: case Family::ZezezevavOn:
        case Family::Gain: case Family::GainReset:
        case Family::EqHigh: case Family::EqHighReset: case Family::EqHighKill:
        case Family::EqMid: case Family::EqMidReset: case Family::EqMidKill:
        case Family::EqLow: case Family::EqLowReset: case Family::EqLowKill:
        case Family::Filter: case Family::Volume: case Family::Pfl:
        case Family::Balance: case Family::Crossfader: case Family::CrossfaderCurve:
        case Family::MonitorVolume: case Family::MonitorMix:
        case Family::MonitorPhoneSplit: case Family::MonitorOverdrive:
        case Family::Punch: case Family::Cut: case Family::MasterVolume:
        case Family::FxDryWet: case Family::FxDryWetReset:
        case Family::FxHighBand: case Family::FxMidBand: case Family::FxLowBand:
        case Family::EffectParam: case Family::EffectOn: case Family::EffectSelect:
        case Family::SamplerMasterVolume: case Family::SamplerMasterVolumeReset:
        case Family::SamplerPfl: case Family::SamplerSync: case Family::SamplerLoopSize:
            return true;

        // Transport, cues, loops and sync are a few stores to the deck's fields as well,
        // run through the audio thread's own transport (no lock, the grid read lock-free),
        // so a host's Play lands in exactly the next block. Automix, grid edits and the
        // downbeat write the analysis file, ask the user or tell listeners; Gatewarp's
        // trigger queue has one producer at a time; the library, recorder, plug-in slots
        // and timecode touch files or allocate.
        default:
            return isTransportFamily (family);
    }
}

// Families handled by the transport object; `isLockFreeFamily` and `isTransportWrite` both rely on
// this list.
bool CommandSet::isTransportFamily (CommandFamily family) noexcept
{
    switch (family)
    {
        case Family::PlayPause: case Family::PlaySynchronized:
        case Family::Cue: case Family::CueStutter: case Family::CuePlay:
        case Family::SetHotCue: case Family::DeleteHotCue:
        case Family::Loop: case Family::Leap: case Family::LoopIn: case Family::LoopOut:
        case Family::Reloop: case Family::LoopMoveBackward: case Family::LoopMoveForward:
        case Family::Seek: case Family::Rewind: case Family::StartPoint:
        case Family::Sync: case Family::SyncLock:
        case Family::PitchBendNudgeMinus: case Family::PitchBendNudgePlus:
            return true;
        default:
            return false;
    }
}

bool CommandSet::isTransportWrite (int index) noexcept
{
    // An index the table does not know is not a transport write.
    const auto* command = CommandTable::find (index);
    return command != nullptr && isTransportFamily (command->family);
}

bool CommandSet::canApplyLockFree (int index) const noexcept
{
    const auto* command = CommandTable::find (index);
    if (command == nullptr)
        return true;   // no command: the write does nothing on any path
    if (! isLockFreeFamily (command->family))
        return false;
    // While automix plays, Play and Cue ask the user or tell the deck's notice: that is the
    // locking path's work.
    if (isTransportFamily (command->family) && engine.isAutomixActive())
        return false;

    // A mixer command whose slot the deck's zezezEvav stage drives takes the locked path; with no
    // stage the write stays lock-free.
    if (const auto slot = MixerCommands::drivenSlot (*command))
        if (const auto* stage = engine.mixStage (command->deck))
            return ! stage->zezezEvav().drivesSlot (*slot);
    return true;
}

void CommandSet::applyLockFree (int index, float value) noexcept
{
    // Jog is the only family here that reads param2 and param3, and it is not lock-free, so these
    // 1.0 values are never read.
    setWith (index, value, 1.0f, 1.0f, true);
}

void CommandSet::set (int index, float value, float param2, float param3)
{
    setWith (index, value, param2, param3, false);
}

void CommandSet::setWith (int index, float value, float param2, float param3, bool lockFree)
{
    // The step direction of steppers: a NaN compares false, so it steps back.
    const int direction = value >= 64.0f ? 1 : -1;

    const auto* command = CommandTable::find (index);
    if (command == nullptr)
        return;

    // Buttons and toggles act on press only, so 0, negatives and NaN are dropped. Holds reach
    // `dispatch` on release too, which Cue and the nudges need in order to let go.
    switch (command->kind)
    {
        case CommandKind::Button:
        case CommandKind::Toggle:
            if (! (value > 0.0f))
                return;
            break;
        case CommandKind::Hold:
        case CommandKind::Continuous:
        case CommandKind::Stepper:
        case CommandKind::Jog:
            break;
    }

    dispatch (*command, value, param2, param3, direction, lockFree);
}

void CommandSet::dispatch (const CommandInfo& command, float value, float param2, float param3, int direction,
                           bool lockFree)
{
    // The lock-free path uses the transport the audio thread runs at the block's start; the locked
    // path uses the engine's own.
    auto& transport = lockFree ? engine.blockStartTransport() : engine.transport();
    auto& live = engine.live();
    auto* deck = deckFor (command);
    // A NaN counts as released.
    const bool pressed = value > 0.0f;

    // A two-state setting flipped by a toggle command: 1 - s. A compare-and-swap, so that
    // a flip on the lock-free path and one under the lock never collapse into one.
    auto flip = [this, lockFree] (RelaxedAtomic<std::uint8_t>& state)
    {
        // On the locked path the lock covers the whole loop. 1 - min(s, 1) maps 0 to 1, and 1 or
        // any larger value to 0.
        const WriteLock sl (engine, lockFree);
        auto current = state.load();
        while (! state.compareExchange (current, std::uint8_t (1 - std::min<std::uint8_t> (current, 1))))
            {}
    };

    // Loop and move sizes: eleven steps 0..10; a step outside is dropped.
    auto stepSize = [this, lockFree] (RelaxedAtomic<std::int8_t>& step, int delta)
    {
        const WriteLock sl (engine, lockFree);
        auto current = step.load();
        for (;;)
        {
            const int next = current + delta;
            // A failed compare reloads `current` and the step is worked out again from it, so two
            // racing steps both count.
            if (next < 0 || next > Deck::kMaxSizeIndex || step.compareExchange (current, std::int8_t (next)))
                return;
        }
    };

    auto writeUnit = [this, lockFree] (RelaxedAtomic<double>& field, float v)
    {
        double clamped = 0.0;
        // The lock is taken only for a value that passes, so a NaN costs nothing.
        if (clampUnit (v, clamped))
        {
            const WriteLock sl (engine, lockFree);
            field = clamped;
        }
    };

    switch (command.family)
    {
        // Transport ---------------------------------------------------------------------
        case Family::PlayPause:
            if (engine.isAutomixActive())
            {
                if (! lockFree)   // automix started since the block looked: the question waits
                    askToStopAutomix();
            }
            else if (deck != nullptr)
                transport.playPause (command.deck);
            break;

        case Family::PlaySynchronized:
            // On the locked path, `refuseWhileAutomix` also tells the deck's notice.
            if (! refuseWhileAutomix (command.deck, lockFree) && deck != nullptr)
                playSynchronized (*deck, lockFree);
            break;

        case Family::Cue:
        case Family::CueStutter:
            if (! refuseWhileAutomix (command.deck, lockFree) && deck != nullptr)
                transport.cue (command.deck, pressed);
            break;

        case Family::CuePlay:
            // Unlike Cue, CuePlay is not refused while automix plays.
            if (deck != nullptr)
                transport.cuePlay (command.deck, pressed);
            break;

        case Family::SetHotCue:
            transport.setHotCue (command.deck, command.number);
            break;

        case Family::Loop:          transport.loop (command.deck, false); break;
        case Family::Leap:          transport.loop (command.deck, true); break;
        case Family::LoopIn:        transport.loopIn (command.deck); break;
        case Family::LoopOut:       transport.loopOut (command.deck); break;
        case Family::Reloop:        transport.reloop (command.deck); break;
        case Family::LoopMoveBackward: transport.loopMove (command.deck, -1); break;
        case Family::LoopMoveForward:  transport.loopMove (command.deck, +1); break;
        case Family::Rewind:        transport.rewind (command.deck); break;
        case Family::StartPoint:    transport.startPoint (command.deck); break;
        case Family::Downbeat:      transport.downbeat (command.deck); break;

        case Family::Zezezevav:
        case Family::ZezezevavOn:
            // A NaN is refused for the knob values and, with them, for the on switch; command
            // numbers for knobs start at 1.
            if (auto* stage = engine.mixStage (command.deck); stage != nullptr && ! std::isnan (value))
            {
                auto& knobs = stage->zezezEvav();
                const int knob = command.number - 1;
                const WriteLock sl (engine, lockFree);
                // The value is clamped here; `ZezezevavOn` ignores it and flips the knob's state.
                if (command.family == Family::Zezezevav)
                    knobs.setKnobValue (knob, std::clamp (double (value), 0.0, 1.0));
                else
                    knobs.setKnobOn (knob, ! knobs.isKnobOn (knob));
            }
            break;

        case Family::GatewarpPad:
            if (auto* gatewarp = engine.gatewarp (command.deck); gatewarp != nullptr)
            {
                // Takes the engine lock whatever `lockFree` says; this family is not in the
                // lock-free list.
                const juce::ScopedLock sl (engine.lock());
                gatewarp->trigger (command.number - 1);
            }
            break;

        case Family::Seek:
            transport.seek (command.deck, double (value));
            break;

        case Family::Jog:
            transport.jog (command.deck, double (value), double (param2), double (param3));
            break;

        case Family::JogScratchOn:
            transport.jogScratch (command.deck, pressed);
            break;

        case Family::SetMaster:
            // Every Set Master selects deck A, the only deck.
            if (lockFree)
                live.masterDeck = 0;
            else
                engine.setMasterDeck (0);
            break;

        case Family::Sync:
        case Family::SyncLock:
            // Only deck A syncs, and not while automix's lock holds deck A as master.
            if (deck != nullptr && deck->index() == 0
                && (! engine.automixLock() || engine.masterDeck() != 0))
                toggleSync (*deck, command.family == Family::SyncLock, lockFree);
            break;

        // Tempo and key -------------------------------------------------------------------
        case Family::Pitch:
            if (deck != nullptr)
            {
                double v = 0.0;
                if (clampUnit (value, v))
                {
                    const WriteLock sl (engine, lockFree);
                    // A fader at 0.25 stores 0.75.
                    deck->pitchSlider = 1.0 - v; // stored inverted: the fader's top is slower
                }
            }
            break;

        case Family::PitchReset:
            if (deck != nullptr)
            {
                const WriteLock sl (engine, lockFree);
                deck->pitchSlider = 0.5;
            }
            break;

        case Family::PitchBendNudgeMinus:
        case Family::PitchBendNudgePlus:
            transport.pitchBendNudge (command.deck, command.family == Family::PitchBendNudgeMinus ? -1 : 1, pressed);
            break;

        case Family::KeyTuning:
            if (deck != nullptr && ! std::isnan (value))
            {
                const WriteLock sl (engine, lockFree);
                // Maps 0..1 onto ±12 semitones: 0.75 gives +6 and 0.5 gives 0; the clamp also
                // bounds values outside 0..1.
                deck->keyTuning = std::clamp ((double (value) - 0.5) * 24.0, -12.0, 12.0);
            }
            break;

        case Family::KeyReset:
            if (deck != nullptr)
            {
                const WriteLock sl (engine, lockFree);
                deck->keyTuning = 0.0;
            }
            break;

        case Family::KeyLock:
            if (deck != nullptr)
                flip (deck->keyLock);
            break;

        // Cues and loops --------------------------------------------------------------------
        case Family::DeleteHotCue:
            // Hot-cue numbers start at 1; 0 or a number past `kNumHotCues` changes nothing.
            if (deck != nullptr && command.number >= 1 && command.number <= Deck::kNumHotCues)
            {
                const WriteLock sl (engine, lockFree);
                deck->cues[size_t (command.number - 1)] = Deck::kEmptyCue;
            }
            break;

        case Family::LoopHalf:
            // Checking the bound first skips the lock when the size is already at its end;
            // `stepSize` checks again in case it moved in between.
            if (deck != nullptr && deck->loopLengthIndex.load() > 0)
                stepSize (deck->loopLengthIndex, -1);
            break;

        case Family::LoopDouble:
            if (deck != nullptr && deck->loopLengthIndex.load() < Deck::kMaxSizeIndex)
                stepSize (deck->loopLengthIndex, +1);
            break;

        case Family::LoopSize:
            // Steppers move by the direction worked out in `setWith`.
            if (deck != nullptr)
                stepSize (deck->loopLengthIndex, direction);
            break;

        case Family::LoopMoveSize:
            if (deck != nullptr)
                stepSize (deck->moveLengthIndex, direction);
            break;

        // Channel strip and mixer -----------------------------------------------------------
        case Family::Balance:
            if (deck != nullptr)
                writeUnit (deck->balance, value);
            break;

        case Family::Crossfader:        writeUnit (live.crossfaderPosition, value); break;
        case Family::CrossfaderCurve:   writeUnit (live.crossfaderCurve, value); break;
        case Family::MonitorVolume:     writeUnit (live.monitorVolume, value); break;
        case Family::MonitorMix:        writeUnit (live.monitorMix, value); break;
        case Family::MonitorPhoneSplit: flip (live.monitorPhoneSplit); break;
        case Family::MonitorOverdrive:  flip (live.monitorOverdrive); break;

        case Family::Punch:
            // Mode 1 for Punch and 2 for Cut; pressing the active one again sets 0.
            setCrossfaderMode (command.deck, 1, lockFree);
            break;

        case Family::Cut:
            setCrossfaderMode (command.deck, 2, lockFree);
            break;

        case Family::MasterVolume:
            // Refused on NaN; either path passes the value on without clamping here.
            if (std::isnan (value))
                break;
            if (lockFree)
                engine.master().setVolume (value);   // one atomic store
            else
                engine.setMasterVolume (value);
            break;

        // Loop sampler ----------------------------------------------------------------------
        case Family::SamplerMasterVolume:      writeUnit (live.sampler.masterVolume, value); break;
        case Family::SamplerMasterVolumeReset: writeUnit (live.sampler.masterVolume, 0.5f); break;
        case Family::SamplerPfl:               flip (live.sampler.pfl); break;
        case Family::SamplerSync:              flip (live.sampler.sync); break;
        case Family::SamplerLoopSize:          stepSize (live.sampler.loopSizeIndex, direction); break;

        // Timecode and the recorder ------------------------------------------------------------
        case Family::DvsAbsoluteMode:
        case Family::DvsRelativeMode:
        case Family::DvsInternalMode:
            // Decks A to C own a timecode input; the family does nothing for D.
            if (pressed && command.deck >= 0 && command.deck <= 2)
            {
                const int mode = command.family == Family::DvsAbsoluteMode ? 0
                               : command.family == Family::DvsRelativeMode ? 1 : 2;
                const juce::ScopedLock sl (engine.lock());
                live.decks[size_t (command.deck)].setTimecodeMode (mode);
            }
            break;

        case Family::DiskRecorder:
            // Takes the engine's current rate; a rate of 0 makes `start` fail, and the recorder
            // stays idle.
            if (pressed)
                engine.diskRecorder().toggle (engine.sampleRate());
            break;

        // Global -----------------------------------------------------------------------------
        case Family::AutomixOnOff:
            // Asks for the opposite of automix's present state.
            engine.requestAutomix (! engine.isAutomixActive());
            break;

        case Family::Snap:
        {
            // One switch for both snapping flags of deck A: cues and loops, and hot-cue jumps.
            auto& deckA = live.decks[0];
            // The next state comes from `quantise` alone and is written to both flags, so they
            // agree after every press even if they differed before.
            const auto next = std::uint8_t (1 - std::min<std::uint8_t> (deckA.quantise.load(), 1));
            const juce::ScopedLock sl (engine.lock());
            deckA.quantise = next;
            deckA.hotCueQuantise = next;
            break;
        }

        // VST slots: every slot exists, so commands on an empty slot store their values.
        case Family::VstDryWet:
        case Family::VstOn:
        case Family::VstRouting:
        case Family::VstParam1:
        case Family::VstParam2:
            if (auto* slot = engine.vstSlot (command.deck))
            {
                const WriteLock sl (engine, lockFree);
                switch (command.family)
                {
                    case Family::VstDryWet:  slot->setDryWet (value); break;
                    // On and routing flip around 0.5: a stored 0.7 counts as on and becomes 0.0.
                    case Family::VstOn:      slot->setOn (slot->getOn() >= 0.5 ? 0.0 : 1.0); break;
                    case Family::VstRouting: slot->setRouting (slot->getRouting() >= 0.5 ? 0.0 : 1.0); break;
                    case Family::VstParam1:  slot->setParameter (0, value); break;
                    default:                 slot->setParameter (1, value); break;
                }
            }
            break;

        // Library browser: scrolled, selected, previewed and loaded by whoever owns a library.
        case Family::PlaylistUp: case Family::PlaylistDown:
        case Family::PlaylistPageUp: case Family::PlaylistPageDown:
        case Family::PlaylistSelect: case Family::PlaylistLoad:
        case Family::PlaylistPreview: case Family::PreviewPlayPause:
        case Family::DirectoryUp: case Family::DirectoryDown: case Family::DirectorySelect:
        case Family::DirectoryEnter: case Family::DirectoryExit:
        case Family::FileBrowserUp: case Family::FileBrowserDown: case Family::FileBrowserSelect:
        case Family::FileBrowserEnter: case Family::FileBrowserExit:
        case Family::FileBrowserLoad: case Family::FileBrowserPreview:
            // Passes the deck and the direction worked out in `setWith` to whoever installed the
            // browser control.
            engine.browserCommand (command.family, command.deck, direction);
            break;

        default:
            // The strip and the effects; the other subsystems (transport, library, plug-in
            // slot, recorder, timecode, envelopes) act on theirs once part of the engine.
            MixerCommands::dispatch (engine, command, value, lockFree);
            break;
    }
}

//==============================================================================
bool CommandSet::refuseWhileAutomix (int deckIndex, bool lockFree)
{
    if (! engine.isAutomixActive())
        return false;

    // Returns true to stop the command; a command with no deck (-1) tells deck 0's notice.
    if (! lockFree)   // the notice allocates; automix started since the block looked
        engine.notifyNotice (std::max (deckIndex, 0), kPlayLockedNotice);
    return true;
}

void CommandSet::askToStopAutomix()
{
    auto* e = &engine;
    // The answer arrives later through the callback: OK turns automix off and Cancel leaves it
    // running. The engine is captured by pointer, so it must outlive the question.
    engine.userPrompt().askOkCancel (kAutomixQuestionTitle, kAutomixQuestion, [e] (bool ok)
    {
        if (ok)
            e->requestAutomix (false);
    });
}

void CommandSet::toggleSync (Deck& deck, bool lockToHost, bool lockFree)
{
    auto& settings = engine.live().decks[size_t (deck.index())];
    const WriteLock sl (engine, lockFree);

    // What the deck follows decides, so a deck that starts with sync restored from its
    // settings turns it off at the first press.
    const bool turnOn = settings.sync.load() == 0;
    // Example: with sync stored as 1, a press writes 0 to both the request and the setting and
    // leaves `startRequest` alone.
    deck.syncRequest = std::uint8_t (turnOn ? 1 : 0);
    settings.sync = std::uint8_t (turnOn ? 1 : 0);

    // Sync matches once and lets go; Sync Lock stays locked to the host until pressed again.
    deck.syncOnce = std::uint8_t (turnOn && ! lockToHost ? 1 : 0);

    if (turnOn)
        deck.startRequest = 1;
}

void CommandSet::playSynchronized (Deck& deck, bool lockFree)
{
    // A playing deck is left as it is; only a stopped deck is started synced.
    if (deck.playing.load() > 0)
        return;

    auto& settings = engine.live().decks[size_t (deck.index())];
    const WriteLock sl (engine, lockFree);
    deck.syncRequest = 1;
    settings.sync = 1;
    deck.syncOnce = 1;
    deck.playing = 1;
    deck.startRequest = 1;
}

void CommandSet::setCrossfaderMode (int deckIndex, std::uint8_t mode, bool lockFree)
{
    // A deck the engine lacks is refused before `live.decks` is indexed.
    if (engine.deck (deckIndex) == nullptr)
        return;

    auto& field = engine.live().decks[size_t (deckIndex)].crossfaderMode;
    const WriteLock sl (engine, lockFree);
    auto current = field.load();
    // Example: Punch from mode 0 gives 1, Punch again gives 0, and Cut while in 1 gives 2.
    while (! field.compareExchange (current, std::uint8_t (current == mode ? 0 : mode)))
        {}
}

//==============================================================================
float CommandSet::get (int index) const
{
    // Status indices are read-only levels and states, kept apart from the table's commands.
    if (index >= CommandTable::kStatusFirst && index <= CommandTable::kStatusLast)
        return readStatus (index);

    if (const auto* command = CommandTable::find (index))
        return read (*command);

    // An unknown index reads 0.
    return 0.0f;
}

float CommandSet::read (const CommandInfo& command) const
{
    const auto& live = engine.live();
    const auto* deck = deckFor (command);

    switch (command.family)
    {
        case Family::PlayPause:
        case Family::PlaySynchronized:
            return deck != nullptr && deck->playing.load() > 0 ? 1.0f : 0.0f;

        case Family::SetMaster:
            // Lit only while automix's lock holds this deck as master.
            return engine.automixLock() && engine.masterDeck() == command.deck ? 1.0f : 0.0f;

        case Family::Sync:
        case Family::SyncLock:
            // The state the deck is in: synced, and for Sync Lock held there.
            if (deck == nullptr || deck->index() != 0 || live.decks[0].sync.load() == 0)
                return 0.0f;
            // Example: after a Sync press `syncOnce` is 1, so Sync is lit and Sync Lock is not.
            return command.family == Family::Sync || deck->syncOnce.load() == 0 ? 1.0f : 0.0f;

        case Family::Pitch:
            return deck != nullptr ? asFloat (deck->pitchSlider.load()) : 1.0f;

        case Family::KeyTuning:
            // The inverse of the write: +6 semitones reads 0.75 and -12 reads 0.
            return deck != nullptr ? asFloat (deck->keyTuning.load() / 24.0 + 0.5) : 0.0f;

        case Family::KeyLock:
            return deck != nullptr ? asFloat (deck->keyLock.load()) : 0.0f;

        case Family::LoopSize:
            return asFloat (deck != nullptr ? deck->loopLengthIndex.load() : kMissingDeckStep);

        case Family::LoopMoveSize:
            return asFloat (deck != nullptr ? deck->moveLengthIndex.load() : kMissingDeckStep);

        case Family::Balance:
            return deck != nullptr ? asFloat (deck->balance.load()) : 0.0f;

        case Family::Crossfader:        return asFloat (live.crossfaderPosition.load());
        case Family::CrossfaderCurve:   return asFloat (live.crossfaderCurve.load());
        case Family::MonitorVolume:     return asFloat (live.monitorVolume.load());
        case Family::MonitorMix:        return asFloat (live.monitorMix.load());
        case Family::MonitorPhoneSplit: return asFloat (live.monitorPhoneSplit.load());
        case Family::MonitorOverdrive:  return asFloat (live.monitorOverdrive.load());

        case Family::Punch:
            // Reads the mode that `setCrossfaderMode` wrote for this command's deck.
            return deck != nullptr && live.decks[size_t (command.deck)].crossfaderMode.load() == 1 ? 1.0f : 0.0f;
        case Family::Cut:
            return deck != nullptr && live.decks[size_t (command.deck)].crossfaderMode.load() == 2 ? 1.0f : 0.0f;

        case Family::MasterVolume:       return asFloat (engine.master().volume());
        case Family::SamplerMasterVolume: return asFloat (live.sampler.masterVolume.load());
        case Family::SamplerPfl:         return asFloat (live.sampler.pfl.load());
        case Family::SamplerSync:        return asFloat (live.sampler.sync.load());
        case Family::SamplerLoopSize:    return asFloat (live.sampler.loopSizeIndex.load());
        case Family::AutomixOnOff:       return engine.isAutomixActive() ? 1.0f : 0.0f;
        case Family::DiskRecorder:       return engine.diskRecorder().isRecording() ? 1.0f : 0.0f;
        case Family::DvsAbsoluteMode:
        case Family::DvsRelativeMode:
        case Family::DvsInternalMode:
            // Only decks A to C have a mode; deck D reads 0.
            if (command.deck >= 0 && command.deck <= 2)
            {
                const int mode = command.family == Family::DvsAbsoluteMode ? 0
                               : command.family == Family::DvsRelativeMode ? 1 : 2;
                return live.decks[size_t (command.deck)].timecodeMode.load() == mode ? 1.0f : 0.0f;
            }
            return 0.0f;
        case Family::Zezezevav:
        case Family::ZezezevavOn:
            if (const auto* stage = engine.mixStage (command.deck))
                return command.family == Family::Zezezevav
                         ? asFloat (stage->zezezEvav().knobValue (command.number - 1))
                         : (stage->zezezEvav().isKnobOn (command.number - 1) ? 1.0f : 0.0f);
            return 0.0f;

        case Family::GatewarpPad:
        {
            // Lit while this pad plays (controller feedback).
            const auto* gatewarp = engine.gatewarp (command.deck);
            // Command numbers for pads start at 1, while `currentPad` counts from 0.
            return gatewarp != nullptr && gatewarp->isActive() && gatewarp->currentPad() == command.number - 1 ? 1.0f : 0.0f;
        }
        case Family::Snap:               return asFloat (live.decks[0].quantise.load());

        case Family::VstDryWet:
        case Family::VstOn:
        case Family::VstRouting:
        case Family::VstParam1:
        case Family::VstParam2:
            if (const auto* slot = engine.vstSlot (command.deck))
                switch (command.family)
                {
                    case Family::VstDryWet:  return asFloat (slot->getDryWet());
                    case Family::VstOn:      return asFloat (slot->getOn());
                    case Family::VstRouting: return asFloat (slot->getRouting());
                    case Family::VstParam1:  return asFloat (slot->getParameter (0));
                    default:                 return asFloat (slot->getParameter (1));
                }
            return 0.0f;

        default:
        {
            float level = 0.0f;
            // `MixerCommands::read` returns false for a family it does not handle, which reads 0.
            return MixerCommands::read (engine, command, level) ? level : 0.0f;
        }
    }
}

float CommandSet::readStatus (int index) const
{
    switch (index)
    {
        // 1001..1004 map to decks 0..3 and give the larger absolute sample of the deck's last
        // output.
        case 1001: case 1002: case 1003: case 1004:
            if (const auto* deck = engine.deck (index - 1001))
                return std::max (std::abs (deck->lastOutputLeft.load()), std::abs (deck->lastOutputRight.load()));
            return 0.0f;

        case 1005: return engine.master().meterLeft();
        case 1006: return engine.master().meterRight();

        case 1007: case 1008: case 1009: case 1010:
        {
            const auto* deck = engine.deck (index - 1007);
            // With no grid the meter shows beat 1.
            if (deck == nullptr || deck->gridPointCount.load() <= 0)
                return 1.0f;
            // Grid points are half beats; two points per beat, four beats per bar.
            const int fromDownbeat = deck->currentBeatIndex.load() - deck->downbeatIndex.load() - 1;
            // Example: beat index 13 with the downbeat at 4 gives 8 points, which is 4 beats, so
            // beat 1 of the next bar; index 7 gives 2 points, so beat 2.
            return float (((fromDownbeat >> 1) & 3) + 1);
        }

        case 1011: return engine.automixLock() ? 1.0f : 0.0f;

        default:   return 0.0f;
    }
}

} // namespace pt
