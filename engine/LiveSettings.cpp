#include "engine/LiveSettings.h"

#include "engine/SettingsRecord.h"

namespace pt
{

void LiveSettings::adoptFrom (const SettingsRecord& r)
{
    auto& a = decks[0];
    a.sync = r.deckSync();
    a.quantise = r.deckQuantise();
    a.hotCueQuantise = r.deckHotCueQuantise();
    a.timecodeActive = r.deckTimecodeActive();
    a.inputThrough = r.deckInputThrough();
    a.inputThroughGain = r.deckInputThroughGain();
    a.timecodeGain = r.deckTimecodeGain();

    crossfaderPosition = r.crossfaderPosition();
    crossfaderCurve = r.crossfaderCurve();
    monitorMix = r.monitorMix();
    monitorVolume = r.monitorVolume();
    monitorPhoneSplit = r.monitorPhoneSplit();
    monitorOverdrive = r.monitorOverdrive();
    automixActive = r.automixActive();
    masterDeck = r.masterDeck();
    tempoRangeIndex = r.tempoRangeIndex();
    timeStretcherDisabled = r.timeStretcherDisabled();
    lockPlayingDeck = r.lockPlayingDeck();
    slowDecoder = r.slowDecoder();
    bpmThresholdIndex = r.bpmThresholdIndex();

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

    r.setCrossfaderPosition (crossfaderPosition);
    r.setCrossfaderCurve (crossfaderCurve);
    r.setMonitorMix (monitorMix);
    r.setMonitorVolume (monitorVolume);
    r.setMonitorPhoneSplit (monitorPhoneSplit);
    r.setMonitorOverdrive (monitorOverdrive);
    r.setAutomixActive (automixActive);
    r.setMasterDeck (masterDeck);
    r.setTempoRangeIndex (tempoRangeIndex);
    r.setTimeStretcherDisabled (timeStretcherDisabled);
    r.setLockPlayingDeck (lockPlayingDeck);
    r.setSlowDecoder (slowDecoder);
    r.setBpmThresholdIndex (bpmThresholdIndex);

    for (int i = 0; i < kNumPersistentMixerControls; ++i)
        r.setPersistentMixerControl (i, persistentMixerControls[size_t (i)]);
}

} // namespace pt
