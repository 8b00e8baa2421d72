/*
 * Builds the Layout page. It fills the choices, loads each control from the engine's settings
 * record without notifications, and then connects each control to write back. The mixer order, the
 * floating crossfader and the slot counts go through writeLocked and ask for a layout only when
 * the stored value differs. Cover art, iTunes, font size and language go through writeUnlocked,
 * and tooltips always asks for a layout.
 */
#include "ui/LayoutPreferencesPage.h"

#include <algorithm>

namespace pt
{

LayoutPreferencesPage::LayoutPreferencesPage (Engine* e) : PreferencesPage ("LayoutPreferencesPage", e)
{
    for (auto* c : std::initializer_list<juce::Component*> {
             &_layoutGroup, &_browserSettingsGroup, &_tooltipsSettingsGroup, &orderToggle, &floatingToggle, &leftLabel,
             &_deckNumLeftPanelsComboBox, &rightLabel, &_deckNumRightPanelsComboBox, &coverToggle, &itunesToggle,
             &fontLabel, &_fontSizeComboBox, &tooltipsToggle, &languageLabel, &_languageComboBox })
        addAndMakeVisible (c);

    // Panel ids are one above the value shown, because a JUCE combo id cannot be 0: 0 panels is id
    // 1 and 4 panels is id 5.
    for (int n = 0; n <= 4; ++n)
    {
        _deckNumLeftPanelsComboBox.addItem (juce::String (n), n + 1);
        _deckNumRightPanelsComboBox.addItem (juce::String (n), n + 1);
    }
    for (int size = 12; size <= 22; ++size)
        _fontSizeComboBox.addItem (juce::String (size), size);
    int id = 1;
    for (auto* t : { "English", "French", "German", "Italian", "Dutch", "Spanish" })
        _languageComboBox.addItem (t, id++);

    if (engine != nullptr)
    {
        const auto& r = engine->settingsRecord();
        const auto none = juce::dontSendNotification;
        orderToggle.setToggleState (r.mixerOrderAbcd() != 0, none);
        floatingToggle.setToggleState (r.floatingCrossfader() != 0, none);
        // Out-of-range stored values are shown at the nearest allowed item: a count above 4 shows
        // 4, a font size is clamped to 12..22, and a language index above 5 shows the last
        // language. The record keeps its value until the DJ picks an item.
        _deckNumLeftPanelsComboBox.setSelectedId (std::min<int> (r.leftUtilityPanels(), 4) + 1, none);
        _deckNumRightPanelsComboBox.setSelectedId (std::min<int> (r.rightUtilityPanels(), 4) + 1, none);
        coverToggle.setToggleState (r.showCoverArt() != 0, none);
        itunesToggle.setToggleState (r.showItunesLibrary() != 0, none);
        _fontSizeComboBox.setSelectedId (std::clamp<int> (r.libraryFontSize(), 12, 22), none);
        tooltipsToggle.setToggleState (r.showTooltips() != 0, none);
        _languageComboBox.setSelectedId (std::min<int> (r.languageIndex(), 5) + 1, none);
    }

    // Shared handler for the two layout flags, with get and set as member pointers into
    // SettingsRecord. The old value is read before the locked write, so an unchanged flag is
    // written again but asks for no layout.
    auto flagWithLayout = [this] (juce::ToggleButton& b, std::uint8_t (SettingsRecord::*get)() const,
                                  void (SettingsRecord::*set) (std::uint8_t)) {
        b.onClick = [this, &b, get, set] {
            if (engine == nullptr)
                return;
            const std::uint8_t v = b.getToggleState() ? 1 : 0;
            const bool changed = (engine->settingsRecord().*get)() != v;
            writeLocked ([&] (Engine& en) { (en.settingsRecord().*set) (v); });
            if (changed)
                layoutChanged();
        };
    };
    flagWithLayout (orderToggle, &SettingsRecord::mixerOrderAbcd, &SettingsRecord::setMixerOrderAbcd);
    flagWithLayout (floatingToggle, &SettingsRecord::floatingCrossfader, &SettingsRecord::setFloatingCrossfader);

    _deckNumLeftPanelsComboBox.onChange = [this] { writeCount (_deckNumLeftPanelsComboBox, true); };
    _deckNumRightPanelsComboBox.onChange = [this] { writeCount (_deckNumRightPanelsComboBox, false); };

    coverToggle.onClick = [this] {
        // These options are written without the engine lock. The toggle state is captured by value
        // when the click happens.
        writeUnlocked ([v = std::uint8_t (coverToggle.getToggleState())] (Engine& en) { en.settingsRecord().setShowCoverArt (v); });
    };
    itunesToggle.onClick = [this] {
        writeUnlocked ([v = std::uint8_t (itunesToggle.getToggleState())] (Engine& en) { en.settingsRecord().setShowItunesLibrary (v); });
    };
    _fontSizeComboBox.onChange = [this] {
        const int size = _fontSizeComboBox.getSelectedId();   // the id is the size itself
        // An id outside 12..22, such as 0 when nothing is selected, writes nothing.
        if (size >= 12 && size <= 22)
            writeUnlocked ([size] (Engine& en) { en.settingsRecord().setLibraryFontSize (std::uint8_t (size)); });
    };
    tooltipsToggle.onClick = [this] {
        writeUnlocked ([v = std::uint8_t (tooltipsToggle.getToggleState())] (Engine& en) { en.settingsRecord().setShowTooltips (v); });
        layoutChanged();   // the editor shows or hides its tooltips
    };
    _languageComboBox.onChange = [this] {
        // Ids 1..6 give indexes 0..5; no selection gives -1 and is ignored.
        const int index = _languageComboBox.getSelectedId() - 1;
        if (index >= 0 && index <= 5)
            writeUnlocked ([index] (Engine& en) { en.settingsRecord().setLanguageIndex (std::uint8_t (index)); });
    };
}

void LayoutPreferencesPage::writeCount (juce::ComboBox& box, bool left)
{
    const int count = box.getSelectedId() - 1;
    if (engine == nullptr || count < 0 || count >= 5)
        return;   // five or more slots a side do not fit: refused
    auto& r = engine->settingsRecord();
    // Selecting the same count again returns here, so it neither takes the lock nor lays the
    // editor out again.
    if ((left ? r.leftUtilityPanels() : r.rightUtilityPanels()) == count)
        return;
    writeLocked ([&] (Engine& en) {
        if (left)
            en.settingsRecord().setLeftUtilityPanels (std::uint8_t (count));
        else
            en.settingsRecord().setRightUtilityPanels (std::uint8_t (count));
    });
    layoutChanged();
}

void LayoutPreferencesPage::restoreDefaults()
{
    const auto send = juce::sendNotificationSync;
    // The defaults are ABCD order, the floating crossfader on, one slot each side (id 2), cover
    // art and iTunes on, a 14-point font, tooltips off and English. Synchronous notifications run
    // the handlers, so each default is stored before this returns. A control already at its
    // default changes nothing and fires no handler.
    orderToggle.setToggleState (true, send);
    floatingToggle.setToggleState (true, send);
    _deckNumLeftPanelsComboBox.setSelectedId (2, send);
    _deckNumRightPanelsComboBox.setSelectedId (2, send);
    coverToggle.setToggleState (true, send);
    itunesToggle.setToggleState (true, send);
    _fontSizeComboBox.setSelectedId (kFontSizeDefault, send);
    tooltipsToggle.setToggleState (false, send);
    _languageComboBox.setSelectedId (1, send);
}

void LayoutPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (8);
    constexpr int row = 24;
    // A group's height is its rows at 24 pixels plus 30, followed by a 6-pixel gap; e.g. General
    // Layout with 4 rows is 126 pixels. The area returned is the inside: 12 pixels in from the
    // sides, 20 below the top and 8 above the bottom.
    auto group = [&] (juce::GroupComponent& g, int rows) {
        auto area = r.removeFromTop (rows * row + 30);
        r.removeFromTop (6);
        g.setBounds (area);
        return area.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
    };
    // A labelled row is 250 pixels of label and then a 100-pixel combo, inset 2 pixels top and
    // bottom.
    auto labelled = [] (juce::Rectangle<int> line, juce::Label& label, juce::ComboBox& c) {
        label.setBounds (line.removeFromLeft (250));
        c.setBounds (line.removeFromLeft (100).reduced (0, 2));
    };
    auto g = group (_layoutGroup, 4);
    orderToggle.setBounds (g.removeFromTop (row));
    floatingToggle.setBounds (g.removeFromTop (row));
    labelled (g.removeFromTop (row), leftLabel, _deckNumLeftPanelsComboBox);
    labelled (g.removeFromTop (row), rightLabel, _deckNumRightPanelsComboBox);
    auto b = group (_browserSettingsGroup, 3);
    coverToggle.setBounds (b.removeFromTop (row));
    itunesToggle.setBounds (b.removeFromTop (row));
    labelled (b.removeFromTop (row), fontLabel, _fontSizeComboBox);
    auto t = group (_tooltipsSettingsGroup, 2);
    tooltipsToggle.setBounds (t.removeFromTop (row));
    labelled (t.removeFromTop (row), languageLabel, _languageComboBox);
}

} // namespace pt
