#include "engine/SettingsBounds.h"

#include "deck/TempoRange.h"
#include "engine/SettingsRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pt
{

namespace
{
    /** A unit-range control: clamped when finite, its default when not. */
    double unitOr (double value, double fallback)
    {
        return std::isfinite (value) ? std::clamp (value, 0.0, 1.0) : fallback;
    }

    /** An index into a list of `count` choices: its default when beyond the list. */
    std::uint8_t indexOr (std::uint8_t value, int count, std::uint8_t fallback)
    {
        return value < count ? value : fallback;
    }

    // The record's own defaults, where a value must fall back to them.
    constexpr double kCrossfaderDefault = 0.5;
    constexpr double kMonitorMixDefault = 0.0;
    constexpr double kMonitorVolumeDefault = 1.0;
    constexpr double kMixerControlDefault = 1.0;
    constexpr float kTimecodeCalibrationDefault = 2.0f;
    constexpr int kMaxAutomixSeconds = 100;
    constexpr int kNumLanguages = 6;
    constexpr int kNumBpmThresholds = 6;
    constexpr int kMaxUtilityPanels = 4;
    constexpr int kNumDeckSlots = 4;
} // namespace

void SettingsBounds::apply (SettingsRecord& r)
{
    r.setCrossfaderPosition (unitOr (r.crossfaderPosition(), kCrossfaderDefault));
    r.setCrossfaderCurve (unitOr (r.crossfaderCurve(), kCrossfaderDefault));
    r.setMonitorMix (unitOr (r.monitorMix(), kMonitorMixDefault));
    r.setMonitorVolume (unitOr (r.monitorVolume(), kMonitorVolumeDefault));

    if (r.masterDeck() < 0 || r.masterDeck() >= kNumDeckSlots)
        r.setMasterDeck (0);

    r.setTempoRangeIndex (indexOr (r.tempoRangeIndex(), int (TempoRange::kFactors.size()),
                                   std::uint8_t (TempoRange::kDefaultIndex)));
    r.setBpmThresholdIndex (indexOr (r.bpmThresholdIndex(), kNumBpmThresholds, 0));
    r.setLanguageIndex (indexOr (r.languageIndex(), kNumLanguages, 0));
    r.setAutomixCrossfadeSeconds (std::min<std::uint8_t> (r.automixCrossfadeSeconds(), kMaxAutomixSeconds));
    r.setLeftUtilityPanels (std::min<std::uint8_t> (r.leftUtilityPanels(), kMaxUtilityPanels));
    r.setRightUtilityPanels (std::min<std::uint8_t> (r.rightUtilityPanels(), kMaxUtilityPanels));

    // Slot 0 is deck A's volume fader, which the engine restores; the other slots are
    // kept for whoever stored them, but a NaN or infinity is no one's setting.
    r.setPersistentMixerControl (0, unitOr (r.persistentMixerControl (0), kMixerControlDefault));
    for (int i = 1; i < SettingsRecord::kPersistentMixerControlCount; ++i)
        if (! std::isfinite (r.persistentMixerControl (i)))
            r.setPersistentMixerControl (i, kMixerControlDefault);

    if (! std::isfinite (r.deckTimecodeCalibration()))
        r.setDeckTimecodeCalibration (kTimecodeCalibrationDefault);
}

} // namespace pt
