#include "engine/LiveSettings.h"

#include <algorithm>

#include "engine/SettingsRecord.h"

namespace pt
{

namespace
{
    // A flag byte may hold anything in a file; the engine only ever writes 0 or 1, and a
    // flag read back through the command set is a host parameter value, which must stay
    // within 0..1.
    std::uint8_t flag (std::uint8_t stored) noexcept { return stored != 0 ? 1 : 0; }
}

void LiveSettings::adoptFrom (const SettingsRecord& r)
{
    // The numbers arrive bounded by the settings loader; flags are made plain here.
    auto& a = decks[0];
    a.sync = flag (r.deckSync());
    a.quantise = flag (r.deckQuantise());
    a.hotCueQuantise = flag (r.deckHotCueQuantise());
    a.timecodeActive = flag (r.deckTimecodeActive());
    a.inputThrough = flag (r.deckInputThrough());
    a.inputThroughGain = r.deckInputThroughGain();
    a.timecodeGain = r.deckTimecodeGain();
    a.setTimecodeMode (r.deckTimecodeActive() == 0 ? 2 : (r.deckTimecodeMode() == 0 ? 0 : 1));
    a.timecodeBrand = std::int8_t (std::clamp (r.deckTimecodeType(), 0, 8));
    a.timecodeInputPair = std::int8_t (std::min<int> (r.deckTimecodeInputPair(), 3));
    a.timecodeInvertPhase = flag (r.deckTimecodeInvertPhase());
    a.timecodeRumbleDb = -100.0 * double (r.deckTimecodeRumble());
    a.timecodeLeadIn = std::clamp (double (r.deckTimecodeLeadIn()), 0.0, 30.0);
    {
        const double learned = r.deckTimecodeLearned();
        a.timecodeCalibration = learned >= 0.25 && learned <= 4.0 ? learned : 1.0;
    }

    crossfaderPosition = r.crossfaderPosition();
    crossfaderCurve = r.crossfaderCurve();
    monitorMix = r.monitorMix();
    monitorVolume = r.monitorVolume();
    monitorPhoneSplit = flag (r.monitorPhoneSplit());
    monitorOverdrive = flag (r.monitorOverdrive());
    automixActive = flag (r.automixActive());
    automixCrossfadeSeconds = std::min<std::uint8_t> (r.automixCrossfadeSeconds(), 100);
    djStyleAutomix = flag (r.djStyleAutomix());
    automixBassCrossfade = flag (r.automixBassCrossfade());
    masterDeck = r.masterDeck();
    tempoRangeIndex = r.tempoRangeIndex();
    timeStretcherDisabled = flag (r.timeStretcherDisabled());
    lockPlayingDeck = flag (r.lockPlayingDeck());
    slowDecoder = flag (r.slowDecoder());
    bpmThresholdIndex = r.bpmThresholdIndex();
    // A profile number or deck from another version of the file is no choice of ours.
    const auto profile = static_cast<std::int8_t> (r.selectedController());
    selectedController = profile >= 0 && profile < 50 ? profile : std::int8_t (0);
    controllerDeck = r.controllerDeck() < 4 ? r.controllerDeck() : std::uint8_t (0);

    for (int i = 0; i < kNumPersistentMixerControls; ++i)
        persistentMixerControls[size_t (i)] = r.persistentMixerControl (i);
}

void LiveSettings::captureInto (SettingsRecord& r) const
{
    const auto& a = decks[0];
    r.setDeckSync (a.sync);
    r.setDeckQuantise (a.quantise);
    r.setDeckHotCueQuantise (a.hotCueQuantise);
    r.setDeckTimecodeActive (a.timecodeActive);
    r.setDeckInputThrough (a.inputThrough);
    r.setDeckInputThroughGain (a.inputThroughGain);
    r.setDeckTimecodeGain (a.timecodeGain);
    // Internal has no byte of its own (the active flag says it): the record keeps the
    // Absolute or Relative choice it held, so that a session that changed nothing hands
    // back the record it was given (the shared file is written field by field).
    if (a.timecodeMode.load() != 2)
        r.setDeckTimecodeMode (a.timecodeMode.load() == 0 ? 0 : 1);
    r.setDeckTimecodeType (a.timecodeBrand.load());
    r.setDeckTimecodeInputPair (std::uint8_t (a.timecodeInputPair.load()));
    r.setDeckTimecodeInvertPhase (a.timecodeInvertPhase);
    r.setDeckTimecodeRumble (float (std::clamp (-a.timecodeRumbleDb.load() / 100.0, 0.0, 1.0)));
    r.setDeckTimecodeLeadIn (float (a.timecodeLeadIn.load()));
    // 0 means the factory value; it stays 0 while the calibration is the factory value.
    if (! (a.timecodeCalibration.load() == 1.0 && r.deckTimecodeLearned() == 0.0f))
        r.setDeckTimecodeLearned (float (a.timecodeCalibration.load()));

    r.setCrossfaderPosition (crossfaderPosition);
    r.setCrossfaderCurve (crossfaderCurve);
    r.setMonitorMix (monitorMix);
    r.setMonitorVolume (monitorVolume);
    r.setMonitorPhoneSplit (monitorPhoneSplit);
    r.setMonitorOverdrive (monitorOverdrive);
    r.setAutomixActive (automixActive);
    r.setAutomixCrossfadeSeconds (automixCrossfadeSeconds);
    r.setDjStyleAutomix (djStyleAutomix);
    r.setAutomixBassCrossfade (automixBassCrossfade);
    r.setMasterDeck (masterDeck);
    r.setTempoRangeIndex (tempoRangeIndex);
    r.setTimeStretcherDisabled (timeStretcherDisabled);
    r.setLockPlayingDeck (lockPlayingDeck);
    r.setSlowDecoder (slowDecoder);
    r.setBpmThresholdIndex (bpmThresholdIndex);
    r.setSelectedController (static_cast<std::uint8_t> (selectedController.load()));
    r.setControllerDeck (controllerDeck);

    for (int i = 0; i < kNumPersistentMixerControls; ++i)
        r.setPersistentMixerControl (i, persistentMixerControls[size_t (i)]);
}

} // namespace pt
