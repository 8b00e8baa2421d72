/*
 * Lays out the global, automix and mixer groups of the preferences, shows the current settings
 * without notification, and connects each control to a write. Most handlers write both the
 * engine's live value and the settings record in one closure passed to writeUnlocked or
 * writeLocked; the lock toggle and the crossfader controls use writeLocked. Each combo box's ids
 * are one above the stored index, so id 1 is index 0. restoreDefaults sets the controls with
 * synchronous notification, so these same handlers write the defaults.
 */
#include "ui/GlobalSettingsPreferencesPage.h"

#include <algorithm>

namespace pt
{

namespace
{
// Turns a toggle's state into the 0 or 1 byte that the record and the live settings keep.
std::uint8_t asFlag (const juce::Button& b) { return b.getToggleState() ? 1 : 0; }
} // namespace

GlobalSettingsPreferencesPage::GlobalSettingsPreferencesPage (Engine* e)
    : PreferencesPage ("GlobalSettingsPreferencesPage", e)
{
    for (auto* c : std::initializer_list<juce::Component*> {
             &_globalSettingsGroup, &_automixSettingsGroup, &_mixerSettingsGroup, &timeStretchToggle, &lockToggle,
             &spectralToggle, &slowToggle, &bpmLabel, &_bpmThresholdComboBox, &tempoLabel, &_tempoRangeComboBox,
             &keyNotationLabel, &keyNotationBox,
             &crossfadeLabel, &_automixCrossfadeTimeSlider, &djToggle, &bassToggle, &splitToggle, &overdriveToggle,
             &reverseToggle, &curvatureToggle, &_xfaderCurvature })
        addAndMakeVisible (c);

    // Ids start at 1 because JUCE combo boxes reserve id 0 for "nothing selected"; the stored
    // index is always id - 1.
    int id = 1;
    for (auto* t : { "60", "80", "100", "120", "140", "160" })
        _bpmThresholdComboBox.addItem (t, id++);
    id = 1;
    // Thirteen ranges, stored as indexes 0 to 12.
    for (auto* t : { "2%", "4%", "6%", "8%", "10%", "12%", "14%", "16%", "18%", "20%", "25%", "35%", "50%" })
        _tempoRangeComboBox.addItem (t, id++);
    keyNotationBox.addItem ("Standard (A minor, F# major)", 1);
    keyNotationBox.addItem ("Wheel (8A, 2B)", 2);
    keyNotationBox.addItem ("Open Key (1m, 7d)", 3);
    // Crossfade time in whole seconds, from 0 to 100.
    _automixCrossfadeTimeSlider.setRange (0.0, 100.0, 1.0);
    _automixCrossfadeTimeSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 19);
    // Shows the live curve's range of 0.0 to 1.0 as 0 to 100 percent.
    _xfaderCurvature.setRange (0.0, 100.0, 1.0);
    _xfaderCurvature.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 19);

    // Current values first, without notification: building the page writes nothing.
    if (engine != nullptr)
    {
        const auto& live = engine->live();
        const auto& record = engine->settingsRecord();
        const auto none = juce::dontSendNotification;
        timeStretchToggle.setToggleState (live.timeStretcherDisabled.load() != 0, none);
        lockToggle.setToggleState (live.lockPlayingDeck.load() != 0, none);
        spectralToggle.setToggleState (record.spectralWaveform() != 0, none);
        slowToggle.setToggleState (live.slowDecoder.load() != 0, none);
        // Stored indexes are clamped to the item range; for example, a stored 9 selects "160"
        // (index 5, id 6).
        _bpmThresholdComboBox.setSelectedId (std::clamp<int> (live.bpmThresholdIndex.load(), 0, 5) + 1, none);
        _tempoRangeComboBox.setSelectedId (std::clamp<int> (live.tempoRangeIndex.load(), 0, 12) + 1, none);
        // The notation index plus one, matching ids 1 to 3.
        keyNotationBox.setSelectedId (int (engine->keyNotation()) + 1, none);
        // Values above 100 seconds are shown as 100.
        _automixCrossfadeTimeSlider.setValue (std::min<int> (record.automixCrossfadeSeconds(), 100), none);
        djToggle.setToggleState (record.djStyleAutomix() != 0, none);
        bassToggle.setToggleState (record.automixBassCrossfade() != 0, none);
        splitToggle.setToggleState (live.monitorPhoneSplit.load() != 0, none);
        overdriveToggle.setToggleState (live.monitorOverdrive.load() != 0, none);
        reverseToggle.setToggleState (record.crossfaderReverse() != 0, none);
        // Ticked when the record's curvature-off flag is 0.
        curvatureToggle.setToggleState (record.crossfaderCurvatureOff() == 0, none);
        // For example, a live curve of 0.35 is shown as 35.
        _xfaderCurvature.setValue (std::clamp (live.crossfaderCurve.load(), 0.0, 1.0) * 100.0, none);
    }

    timeStretchToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (timeStretchToggle)] (Engine& en) {
            en.live().timeStretcherDisabled = v;
            en.settingsRecord().setTimeStretcherDisabled (v);
        });
    };
    lockToggle.onClick = [this] {
        // Uses writeLocked, unlike the toggles of the global group.
        writeLocked ([v = asFlag (lockToggle)] (Engine& en) {
            en.live().lockPlayingDeck = v;
            en.settingsRecord().setLockPlayingDeck (v);
        });
    };
    spectralToggle.onClick = [this] {
        // Stored only in the record; no live value is set here.
        writeUnlocked ([v = asFlag (spectralToggle)] (Engine& en) { en.settingsRecord().setSpectralWaveform (v); });
    };
    slowToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (slowToggle)] (Engine& en) {
            en.live().slowDecoder = v;
            en.settingsRecord().setSlowDecoder (v);
        });
    };
    _bpmThresholdComboBox.onChange = [this] {
        const int index = _bpmThresholdComboBox.getSelectedId() - 1;
        // With nothing selected, the id is 0 and the index is -1, which is ignored.
        if (index >= 0)
            writeUnlocked ([index] (Engine& en) {
                en.live().bpmThresholdIndex = std::uint8_t (index);
                en.settingsRecord().setBpmThresholdIndex (std::uint8_t (index));
            });
    };
    _tempoRangeComboBox.onChange = [this] {
        const int index = _tempoRangeComboBox.getSelectedId() - 1;
        if (index >= 0)
            writeUnlocked ([index] (Engine& en) {
                // Goes through an engine setter instead of assigning the live field, unlike the
                // BPM threshold.
                en.setTempoRangeIndex (index);   // the index with its span and reciprocal
                en.settingsRecord().setTempoRangeIndex (std::uint8_t (index));
            });
    };
    keyNotationBox.onChange = [this] {
        const int index = keyNotationBox.getSelectedId() - 1;
        // Set on the engine directly rather than through a write closure, and only for ids 1 to 3.
        if (index >= 0 && index <= 2 && engine != nullptr)
            engine->setKeyNotation (musicalkey::Notation (index));
    };
    _automixCrossfadeTimeSlider.onValueChange = [this] {
        // The slider's value is read on the message thread and copied into the closure.
        writeUnlocked ([v = int (_automixCrossfadeTimeSlider.getValue())] (Engine& en) {
            // Clamped again so that a value outside 0 to 100 cannot wrap in the byte cast.
            en.live().automixCrossfadeSeconds = std::uint8_t (std::clamp (v, 0, 100));
            en.settingsRecord().setAutomixCrossfadeSeconds (std::uint8_t (std::clamp (v, 0, 100)));
        });
    };
    djToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (djToggle)] (Engine& en) {
            en.live().djStyleAutomix = v;
            en.settingsRecord().setDjStyleAutomix (v);
        });
    };
    bassToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (bassToggle)] (Engine& en) {
            en.live().automixBassCrossfade = v;
            en.settingsRecord().setAutomixBassCrossfade (v);
        });
    };
    splitToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (splitToggle)] (Engine& en) {
            en.live().monitorPhoneSplit = v;
            en.settingsRecord().setMonitorPhoneSplit (v);
        });
    };
    overdriveToggle.onClick = [this] {
        writeUnlocked ([v = asFlag (overdriveToggle)] (Engine& en) {
            en.live().monitorOverdrive = v;
            en.settingsRecord().setMonitorOverdrive (v);
        });
    };
    reverseToggle.onClick = [this] {
        // Stored only in the record.
        writeLocked ([v = asFlag (reverseToggle)] (Engine& en) { en.settingsRecord().setCrossfaderReverse (v); });
    };
    curvatureToggle.onClick = [this] {
        // The record keeps the opposite: a curvature-off flag.
        writeLocked ([off = std::uint8_t (1 - asFlag (curvatureToggle))] (Engine& en) {
            en.settingsRecord().setCrossfaderCurvatureOff (off);
        });
    };
    _xfaderCurvature.onValueChange = [this] {
        // Converts the slider's percent back to the 0.0 to 1.0 range; for example, 35 becomes
        // 0.35.
        writeLocked ([v = std::clamp (_xfaderCurvature.getValue() / 100.0, 0.0, 1.0)] (Engine& en) {
            en.live().crossfaderCurve = v;
            en.settingsRecord().setCrossfaderCurve (v);
        });
    };
}

void GlobalSettingsPreferencesPage::restoreDefaults()
{
    // With synchronous notification, the handlers run before this returns. JUCE only notifies when
    // a value actually changes, so a control already at its default writes nothing.
    const auto send = juce::sendNotificationSync;
    timeStretchToggle.setToggleState (false, send);
    lockToggle.setToggleState (false, send);
    // The spectral waveform is the one toggle here that defaults to on.
    spectralToggle.setToggleState (true, send);
    slowToggle.setToggleState (false, send);
    _bpmThresholdComboBox.setSelectedId (1, send);
    _tempoRangeComboBox.setSelectedId (kTempoRangeDefaultIndex + 1, send);
    keyNotationBox.setSelectedId (1, send);
    _automixCrossfadeTimeSlider.setValue (kCrossfadeDefault, send);
    djToggle.setToggleState (false, send);
    bassToggle.setToggleState (false, send);
    splitToggle.setToggleState (false, send);
    overdriveToggle.setToggleState (false, send);
    reverseToggle.setToggleState (false, send);
    // Unticking curvature writes the record's curvature-off flag as 1.
    curvatureToggle.setToggleState (false, send);
    _xfaderCurvature.setValue (kCurvatureDefault, send);
}

void GlobalSettingsPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (8);
    constexpr int row = 24;
    // Each group takes 24 pixels per row plus 30 for its frame, followed by a 6-pixel gap; its
    // contents start 20 pixels below the top, inset 12 at each side.
    auto group = [&] (juce::GroupComponent& g, int rows) {
        auto area = r.removeFromTop (rows * row + 30);
        r.removeFromTop (6);
        g.setBounds (area);
        return area.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
    };
    // After the label, the control gets at most 260 pixels, inset 2 pixels top and bottom.
    auto labelled = [] (juce::Rectangle<int> line, juce::Label& label, juce::Component& c, int labelWidth) {
        label.setBounds (line.removeFromLeft (labelWidth));
        c.setBounds (line.removeFromLeft (std::min (line.getWidth(), 260)).reduced (0, 2));
    };

    // Seven rows: four toggles and three labelled boxes.
    auto g = group (_globalSettingsGroup, 7);
    for (auto* t : { &timeStretchToggle, &lockToggle, &spectralToggle, &slowToggle })
        t->setBounds (g.removeFromTop (row));
    labelled (g.removeFromTop (row), bpmLabel, _bpmThresholdComboBox, 230);
    labelled (g.removeFromTop (row), tempoLabel, _tempoRangeComboBox, 230);
    labelled (g.removeFromTop (row), keyNotationLabel, keyNotationBox, 230);

    // Three rows: the crossfade slider and two toggles.
    auto a = group (_automixSettingsGroup, 3);
    labelled (a.removeFromTop (row), crossfadeLabel, _automixCrossfadeTimeSlider, 120);
    djToggle.setBounds (a.removeFromTop (row));
    bassToggle.setBounds (a.removeFromTop (row));

    // Five rows: four toggles, then the curvature slider, indented 24 pixels and 320 wide.
    auto m = group (_mixerSettingsGroup, 5);
    for (auto* t : { &splitToggle, &overdriveToggle, &reverseToggle, &curvatureToggle })
        t->setBounds (m.removeFromTop (row));
    _xfaderCurvature.setBounds (m.removeFromTop (row).withTrimmedLeft (24).withWidth (320));
}

} // namespace pt
