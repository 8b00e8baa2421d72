/*
 * Keeps a controller's LEDs, and for one profile its character display, in step with engine state
 * by sending only what changed since the last pass. Each refresh call first checks whether the
 * profile, deck or variant selection changed or a resend was asked for. If so, it reloads the LED
 * table, sends a new profile's start-up messages and drives every LED of its deck to the off
 * value. It then asks wantedValue for each LED, sends the differences from lastSent through send3,
 * and lets refreshDisplay rewrite changed lines. sentThisPass collects the count that refresh
 * returns.
 */
#include "midi/ControllerOutputRefresher.h"

#include "midi/ControllerInputHandler.h"
#include "midi/ControllerProfiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
    enum Command : int
    {
        PlayPause = 1, Sync = 13, Pitch = 21, KeyLock = 41, EqHighKill = 229, EqMidKill = 241, EqLowKill = 253,
        Pfl = 265, EffectOn1 = 317, Snap = 436, DeckLevelA = 1001, MasterLeft = 1005, MasterRight = 1006,
        BarPositionA = 1007
    };

    using DeckState = ControllerHost::DeckState;
} // namespace

ControllerOutputRefresher::ControllerOutputRefresher (ControllerHost& h, const ControllerInputHandler& in,
                                                      const RelaxedAtomic<std::int8_t>& profile,
                                                      const RelaxedAtomic<std::uint8_t>& deck,
                                                      const RelaxedAtomic<std::uint8_t>* variant)
    : host (h), input (in), selectedProfile (profile), selectedDeck (deck), selectedVariant (variant)
{
}

// Every LED write is a three-byte channel message. paced is set once per selection in refresh, so
// a paced profile waits after each one.
void ControllerOutputRefresher::send3 (std::uint8_t status, std::uint8_t data, std::uint8_t value)
{
    const std::uint8_t bytes[3] { status, data, value };
    host.send (bytes, 3);
    ++sentThisPass;
    if (paced)
        host.pauseBetweenMessages (kPacingMs);
}

// lit picks the row's on or off byte. level clamps x to 0..1 and scales it linearly between them:
// off 0, on 127 and x 0.5 give lround(63.5) = 64.
std::uint8_t ControllerOutputRefresher::wantedValue (const LedOutput& led, std::uint32_t tick) const
{
    const auto lit = [&led] (bool on) { return on ? led.on : led.off; };
    const auto level = [&led] (float x)
    {
        x = std::clamp (x, 0.0f, 1.0f);
        return std::uint8_t (std::lround (float (led.off) + x * float (led.on - led.off)));
    };
    const bool playing = host.get (PlayPause) > 0.0f;

    switch (led.source)
    {
        // A stopped deck follows bit 4 of tick: ticks 0..15 give off, 16..31 give on, then it
        // repeats.
        case LedSource::Play:          return lit (playing || ((tick >> 4) & 1u) != 0);
        case LedSource::Stopped:       return lit (! playing);
        case LedSource::Cue:           return lit (host.deckState (DeckState::CueHeld) > 0.0f);
        case LedSource::Sync:          return lit (host.get (Sync) > 0.0f);
        case LedSource::KeyLock:       return lit (host.get (KeyLock) > 0.0f);
        case LedSource::Pfl:           return lit (host.get (Pfl) > 0.0f);
        case LedSource::KillHigh:      return lit (host.get (EqHighKill) > 0.0f);
        case LedSource::KillMid:       return lit (host.get (EqMidKill) > 0.0f);
        case LedSource::KillLow:       return lit (host.get (EqLowKill) > 0.0f);
        case LedSource::Snap:          return lit (host.get (Snap) > 0.0f);
        case LedSource::LoopActive:    return lit (host.deckState (DeckState::LoopActive) > 0.0f);
        case LedSource::LoopInSet:     return lit (host.deckState (DeckState::LoopInSet) > 0.0f);
        case LedSource::LoopOutSet:    return lit (host.deckState (DeckState::LoopOutSet) > 0.0f);
        case LedSource::HotCue:        return lit (host.deckState (DeckState::HotCueSet, led.number) > 0.0f);
        // The effect number is clamped to 1..3. Number 2 reads command 318, while 0 reads effect 1
        // and anything above 3 reads effect 3.
        case LedSource::FxOn:          return lit (host.get (EffectOn1 + std::clamp<int> (led.number, 1, 3) - 1) > 0.0f);
        case LedSource::ScratchMode:   return lit (input.scratchMode());
        case LedSource::Shift:         return lit (input.shiftHeld());
        case LedSource::JogTouched:    return lit (host.deckState (DeckState::JogTouched) > 0.0f);
        case LedSource::PitchBendDown: return lit (host.deckState (DeckState::PitchBend) < 0.0f);
        case LedSource::PitchBendUp:   return lit (host.deckState (DeckState::PitchBend) > 0.0f);
        case LedSource::PitchCentred:  return lit (std::abs (host.get (Pitch) - 0.5f) < 0.001f);
        case LedSource::DeckLevel:
        {
            const float x = host.get (DeckLevelA);
            // A count of 0 makes the LED one variable value. Otherwise, with count 8, segment 3
            // lights once x * 8 >= 2.5, that is from x = 0.3125.
            if (led.count == 0)
                return level (x);
            // Segment n of a meter lights once the level reaches its share of the scale.
            return lit (x * float (led.count) >= float (led.number) - 0.5f);
        }
        case LedSource::MasterLevelLeft:  return level (host.get (MasterLeft));
        case LedSource::MasterLevelRight: return level (host.get (MasterRight));
        // The comparison is exact: the LED lights only while the bar position reads exactly 1.0
        // and the deck plays.
        case LedSource::Downbeat:         return lit (playing && host.get (BarPositionA) == 1.0f);
        case LedSource::TrackPosition:    return level (host.deckState (DeckState::TrackPosition));
    }
    return led.off;
}

int ControllerOutputRefresher::refresh (std::uint32_t tick)
{
    sentThisPass = 0;
    const int profile = selectedProfile.load();
    // The device deck is 1-based: a selected deck of 0..3 gives 1..4, and anything larger is held
    // at 4.
    const int deck = std::min<int> (selectedDeck.load(), ControllerProfiles::kNumDecks - 1) + 1;

    // exchange clears the flag as it reads it, so one resend call restarts exactly one pass.
    // restart starts true and activeProfile starts at -1, so the first pass always starts over.
    const bool restartAsked = restart.exchange (false, std::memory_order_relaxed);
    const int variant = selectedVariant != nullptr ? selectedVariant->load() : 0;
    const bool startingOver = profile != activeProfile || deck != activeDeck || variant != activeVariant || restartAsked;
    if (startingOver)
    {
        // Start-up messages go out only on a profile change. A deck or variant change, or a
        // resend, only re-darkens the LEDs.
        const bool newProfile = profile != activeProfile;
        activeProfile = profile;
        activeDeck = deck;
        activeVariant = variant;
        paced = ControllerProfiles::pacesOutput (profile);
        // A profile without an output refresher gets empty tables, so both LED loops do nothing.
        tables = ControllerProfiles::info (profile).hasOutputRefresher ? controllerVariantTables (profile, variant) : ControllerTables {};
        // The cap keeps every LED index inside lastSent.
        if (tables.numLeds > kMaxLeds)
            tables.numLeds = kMaxLeds;
        writesDisplay = ControllerProfiles::writesDisplayTexts (profile);

        if (newProfile && ControllerProfiles::info (profile).hasOutputRefresher)
            for (const auto& message : ControllerProfiles::startupMessages (profile))
            {
                host.send (message.data(), int (message.size()));
                ++sentThisPass;
                if (paced)
                    host.pauseBetweenMessages (kPacingMs);
            }

        // Darken this deck's LEDs: from here on only changes are sent.
        for (std::size_t i = 0; i < tables.numLeds; ++i)
        {
            const auto& led = tables.leds[i];
            // lastSent is reset for every row, but only rows of this deck or of the master section
            // (deck 0) are written. These are the same rows the loop below compares.
            lastSent[i] = led.off;
            if (led.deck == 0 || led.deck == activeDeck)
                send3 (led.status, led.data, led.off);
        }
    }

    for (std::size_t i = 0; i < tables.numLeds; ++i)
    {
        const auto& led = tables.leds[i];
        if (led.deck != 0 && led.deck != activeDeck)
            continue;   // another instance drives that deck's LEDs
        const auto value = wantedValue (led, tick);
        // After starting over, this same pass sends every LED whose wanted value differs from off.
        if (value != lastSent[i])
        {
            lastSent[i] = value;
            send3 (led.status, led.data, value);
        }
    }

    if (writesDisplay)
        refreshDisplay (startingOver);
    return sentThisPass;
}

// The message holds four header bytes, the channel's low four bits, line + 1, kMaxChars text bytes
// and F7. Longer text is cut, and each byte is masked to 7 bits as System Exclusive data requires.
int ControllerOutputRefresher::displayMessage (int channel, int line, const char* text,
                                               std::array<std::uint8_t, 24>& message) noexcept
{
    // F0 00 01 02 <channel> <line 1..9> <ASCII text> F7
    int n = 0;
    for (const std::uint8_t b : { 0xF0, 0x00, 0x01, 0x02 })
        message[std::size_t (n++)] = b;
    message[std::size_t (n++)] = std::uint8_t (channel & 0x0f);
    message[std::size_t (n++)] = std::uint8_t (line + 1);
    const auto length = std::strlen (text);
    for (std::size_t i = 0; i < std::size_t (ControllerDisplayTexts::kMaxChars); ++i)
        message[std::size_t (n++)] = i < length ? std::uint8_t (text[i] & 0x7f) : std::uint8_t (' ');
    message[std::size_t (n++)] = 0xF7;
    return n;
}

void ControllerOutputRefresher::refreshDisplay (bool rewriteAll)
{
    // The unit is driven on MIDI channel 1, where its table's messages are.
    constexpr int channel = 0;
    ControllerDisplayTexts::Lines texts;
    ControllerDisplayTexts::write (input.displayState(), texts);
    for (int line = 0; line < ControllerDisplayTexts::kLines; ++line)
    {
        const auto& text = texts[std::size_t (line)];
        auto& last = lastTexts[std::size_t (line)];
        if (! rewriteAll && text == last)
            continue;
        last = text;
        std::array<std::uint8_t, 24> message;
        const int length = displayMessage (channel, line, text.data(), message);
        host.send (message.data(), length);
        ++sentThisPass;
        // Display lines are always paced, whether or not the profile paces its LED writes.
        host.pauseBetweenMessages (kPacingMs);
    }
}

} // namespace pt
