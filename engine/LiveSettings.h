#pragma once
// The settings that commands change and the audio thread reads while the plug-in runs.
//
// The persisted settings record is a byte image written at a few save points; reading it
// from the audio thread while a command writes it would be a data race. So the values
// that are live during a session are held here as relaxed atomics, adopted from the
// record after it is loaded and captured back into it before it is saved. Everything
// else in the record (folders, layout choices) stays in the record itself.

#include "common/RelaxedAtomic.h"

#include <array>
#include <cstdint>

namespace pt
{

class SettingsRecord;

struct DeckSettings
{
    RelaxedAtomic<std::uint8_t> sync { 0 };
    RelaxedAtomic<std::uint8_t> quantise { 0 };
    RelaxedAtomic<std::uint8_t> hotCueQuantise { 0 };
    RelaxedAtomic<std::uint8_t> timecodeActive { 0 };
    RelaxedAtomic<std::uint8_t> inputThrough { 0 };
    RelaxedAtomic<double> inputThroughGain { 1.0 };
    RelaxedAtomic<double> timecodeGain { 1.0 };
    // Timecode control (see DeckTimecode). `timecodeActive` is kept equal to "the mode is
    // not Internal", for the readers that only ask whether timecode drives the deck.
    RelaxedAtomic<std::uint8_t> timecodeMode { 2 };        // 0 Absolute, 1 Relative, 2 Internal
    RelaxedAtomic<std::int8_t> timecodeBrand { 0 };        // 0 the control CD, 1..8 other brands
    RelaxedAtomic<std::int8_t> timecodeInputPair { 0 };    // Input A..D
    RelaxedAtomic<std::uint8_t> timecodeInvertPhase { 0 };
    RelaxedAtomic<double> timecodeRumbleDb { -32.0 };
    RelaxedAtomic<double> timecodeLeadIn { 2.0 };          // seconds
    RelaxedAtomic<double> timecodeCalibration { 1.0 };     // from "Learn"

    /** Mode 0..2; keeps the active flag in step. */
    void setTimecodeMode (int mode) noexcept
    {
        timecodeMode = std::uint8_t (mode < 0 || mode > 2 ? 2 : mode);
        timecodeActive = std::uint8_t (timecodeMode.load() != 2 ? 1 : 0);
    }
    RelaxedAtomic<std::uint8_t> crossfaderMode { 0 };   // 0 none, 1 punch, 2 cut (not persisted)
};

/** The loop sampler's shared controls (17 slots: 16 pads and one more). */
struct SamplerSettings
{
    RelaxedAtomic<double> masterVolume { 0.5 };
    RelaxedAtomic<std::uint8_t> pfl { 0 };
    RelaxedAtomic<std::uint8_t> sync { 0 };
    RelaxedAtomic<std::int8_t> loopSizeIndex { 7 };
};

struct LiveSettings
{
    static constexpr int kNumDecks = 4;
    static constexpr int kNumPersistentMixerControls = 17;

    std::array<DeckSettings, kNumDecks> decks;
    SamplerSettings sampler;

    RelaxedAtomic<double> crossfaderPosition { 0.5 };
    RelaxedAtomic<double> crossfaderCurve { 0.5 };
    RelaxedAtomic<double> monitorMix { 0.0 };
    RelaxedAtomic<double> monitorVolume { 1.0 };
    RelaxedAtomic<std::uint8_t> monitorPhoneSplit { 0 };
    RelaxedAtomic<std::uint8_t> monitorOverdrive { 0 };
    RelaxedAtomic<std::uint8_t> automixActive { 0 };
    RelaxedAtomic<std::uint8_t> automixCrossfadeSeconds { 15 };   // 0..100; 0 is a cut
    RelaxedAtomic<std::uint8_t> djStyleAutomix { 0 };
    RelaxedAtomic<std::uint8_t> automixBassCrossfade { 0 };
    RelaxedAtomic<std::int8_t> masterDeck { 0 };
    RelaxedAtomic<std::uint8_t> tempoRangeIndex { 7 };
    RelaxedAtomic<std::uint8_t> timeStretcherDisabled { 0 };
    RelaxedAtomic<std::uint8_t> lockPlayingDeck { 0 };
    RelaxedAtomic<std::uint8_t> slowDecoder { 0 };
    RelaxedAtomic<std::uint8_t> bpmThresholdIndex { 0 };
    /** The built-in controller profile (0 none); read without a lock by the MIDI threads,
        which act on a change at their next message or pass. */
    RelaxedAtomic<std::int8_t> selectedController { 0 };
    /** Which of the controller's decks (0..3) drives this instance's deck. */
    RelaxedAtomic<std::uint8_t> controllerDeck { 0 };
    std::array<RelaxedAtomic<double>, kNumPersistentMixerControls> persistentMixerControls {};

    /** After loading: take the session's starting values from the record (deck A only:
        the file holds one deck's settings). */
    void adoptFrom (const SettingsRecord& record);

    /** Before saving: write the live values back into the record. Captured into the
        record it adopted from, with nothing changed in between, the record keeps its bytes
        (values that adopting repaired excepted): an unchanged setting is never written
        over another instance's change. */
    void captureInto (SettingsRecord& record) const;
};

} // namespace pt
