#pragma once
// The one output refresher behind every built-in controller profile: lights the LEDs of
// the selected profile's table from the command read-backs and status values.
//
// Each pass works out the value every LED of this instance's device deck (and of the
// master section) should show, compares it with the value last sent for that LED and
// sends only the changes. A stopped deck's play LED blinks with bit 4 of the output tick
// counter (16 passes on, 16 off). When a profile is selected (or the deck assigned to
// this instance changes) the next pass first sends the device's start-up messages, then
// darkens every LED of the table, so that what the device shows and what was last sent
// agree. Units that drop fast messages get a 10 ms pause after each.
//
// A unit whose display protocol is known also gets its display texts: each pass works them
// out from the input handler's pages and sends the lines whose text changed, one System
// Exclusive message a line, with the 10 ms pause after each (the unit's display writes are
// slow). A new selection rewrites every line.
//
// Threads: `refresh` on OutMidiThread only; the selection is read from atomics there.
// Nothing is allocated after construction.

#include "common/RelaxedAtomic.h"
#include "midi/ControllerDisplayTexts.h"
#include "midi/ControllerHost.h"
#include "midi/ControllerTables.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace pt
{

class ControllerInputHandler;

class ControllerOutputRefresher
{
public:
    static constexpr int kPacingMs = 10;
    static constexpr std::size_t kMaxLeds = 256;

    ControllerOutputRefresher (ControllerHost& host, const ControllerInputHandler& input,
                               const RelaxedAtomic<std::int8_t>& profile, const RelaxedAtomic<std::uint8_t>& controllerDeck,
                               const RelaxedAtomic<std::uint8_t>* variant = nullptr);

    /** One output pass; `tick` is the output tick counter. Returns how many messages were
        sent. */
    int refresh (std::uint32_t tick);

    /** The value `led` should show now (tests and the pass itself). */
    std::uint8_t wantedValue (const LedOutput& led, std::uint32_t tick) const;

    /** Makes the next pass start over as after a new selection. */
    void resend() noexcept { restart.store (true, std::memory_order_relaxed); }

    /** The System Exclusive message that writes `text` to display line `line` (0-based)
        of the unit on MIDI channel `channel`; the text is padded with spaces to the cell
        width so that a shorter text replaces a longer one whole. Returns its length. */
    static int displayMessage (int channel, int line, const char* text,
                               std::array<std::uint8_t, 24>& message) noexcept;

private:
    void send3 (std::uint8_t status, std::uint8_t data, std::uint8_t value);
    void refreshDisplay (bool rewriteAll);

    ControllerHost& host;
    const ControllerInputHandler& input;
    const RelaxedAtomic<std::int8_t>& selectedProfile;
    const RelaxedAtomic<std::uint8_t>& selectedDeck;
    const RelaxedAtomic<std::uint8_t>* selectedVariant;
    std::atomic<bool> restart { true };

    int activeProfile = -1;
    int activeVariant = 0;
    int activeDeck = 1;
    ControllerTables tables;
    bool paced = false;
    int sentThisPass = 0;
    std::array<std::uint8_t, kMaxLeds> lastSent {};
    bool writesDisplay = false;
    ControllerDisplayTexts::Lines lastTexts {};
};

} // namespace pt
