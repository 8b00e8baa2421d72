#pragma once
// The one decode engine behind every built-in controller profile's input handler.
//
// It looks each incoming message up in the selected profile's input table, decodes the
// value by the row's encoding (absolute 7-bit, reversed, two's complement, offset 0x40
// with and without zero, one message per detent, one note per tick, pitch-bend, 14-bit
// MSB/LSB pairs, absolute cyclic platter positions with wrap-around, the 8-bit platter
// position of a system message) and drives the command set. For a unit whose knobs and
// pads change role by page it keeps the pages, which its displays show. One plug-in instance is one deck: only rows of the device deck assigned to
// this instance (and of the mixer and browser section) act, on deck A's commands, so two
// instances can share one controller.
//
// Threads: `handle` on InMidiThread only. The profile and deck are read from atomics at
// every message; a change resets the decoder's memory (14-bit halves, platter positions,
// shift and scratch mode) there, without allocating. `shiftHeld` and `scratchMode` may be
// read from any thread (the output refresher mirrors them).

#include "common/RelaxedAtomic.h"
#include "midi/ControllerDisplayTexts.h"
#include "midi/ControllerHost.h"
#include "midi/ControllerTables.h"
#include "midi/PackedMidi.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace pt
{

class ControllerInputHandler
{
public:
    /** Jog command weights per reference tick: the temporary pitch offset while playing,
        the scratch velocity while held (those of the learnable mapping's encoder jog). */
    static constexpr float kJogBendWeight = 0.01f;
    static constexpr float kJogScratchWeight = 0.1f;
    /** Jog values are scaled to a wheel of this many ticks a turn. */
    static constexpr int kReferenceTicksPerTurn = 128;
    /** Level change per encoder tick, and the finer one of pitch encoders. */
    static constexpr float kLevelStep = 1.0f / 64.0f;
    static constexpr float kPitchStep = 1.0f / 512.0f;

    /** `profile` and `controllerDeck` (0..3) belong to the engine's settings; `variant`,
        when given, says which model variant of the profile is attached (0: its own). */
    ControllerInputHandler (ControllerHost& host, const RelaxedAtomic<std::int8_t>& profile,
                            const RelaxedAtomic<std::uint8_t>& controllerDeck,
                            const RelaxedAtomic<std::uint8_t>* variant = nullptr);

    /** Handles one message (a Note Off already made a Note On with value 0). Returns
        whether a row of the profile's table took it. */
    bool handle (const MidiMessage3& message);
    /** Handles a system message when the selected profile reads them (a platter message);
        every other profile never sees one. */
    bool handleSystemMessage (const MidiMessage3& message);

    bool shiftHeld() const noexcept { return shift.load (std::memory_order_relaxed); }
    bool scratchMode() const noexcept { return scratch.load (std::memory_order_relaxed); }
    /** The pages of a unit whose knobs and pads change role (shown on its displays). */
    ControllerDisplayState displayState() const noexcept;

    /** The loop size step of a loop of `beats` beats: step s is 2^s / 32 beats, so 1 beat
        is step 5 and 32 beats step 10; other counts round up to the next step. */
    static int loopSizeStep (int beats) noexcept;

    /** Jog ticks turned into the jog command's value for `profile`. */
    static float jogValue (int profile, int ticks) noexcept;

private:
    void adoptSelection (int profile, int deck, int variant) noexcept;
    void apply (const ControlInput& row, const MidiMessage3& m);
    void applyAbsolute (const ControlInput& row, float x, bool reversed);
    void applyRelative (const ControlInput& row, int ticks);
    void applyButton (const ControlInput& row, bool pressed);
    void applyKnob (int knob, int ticks);
    void applyLoopPad (int pad);
    void applyBeatLoop (int beats);
    int decodeTicks (const ControlInput& row, const MidiMessage3& m) noexcept;

    ControllerHost& host;
    const RelaxedAtomic<std::int8_t>& selectedProfile;
    const RelaxedAtomic<std::uint8_t>& selectedDeck;
    const RelaxedAtomic<std::uint8_t>* selectedVariant;

    int activeProfile = -1;
    int activeVariant = 0;
    int activeDeck = 1;     // the device deck (1..4) that drives this instance
    ControllerTables tables;

    // 14-bit halves and platter positions, by channel and controller number.
    std::array<std::uint8_t, 16 * 128> msb {};
    std::array<std::int16_t, 16 * 128> lastPosition {};
    std::array<bool, 16 * 128> hasPosition {};

    int lastPlatter = -1;   // the last 8-bit platter position, -1 before the first

    std::atomic<bool> shift { false };
    std::atomic<bool> scratch { false };
    std::atomic<bool> effectKnobs { false };
    std::atomic<bool> loopPads { false };
    std::atomic<bool> browsing { false };
    std::atomic<int> effectSlot { 1 };
    bool touchSensorSeen = false;
};

} // namespace pt
