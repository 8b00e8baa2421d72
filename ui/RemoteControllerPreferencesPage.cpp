/*
 * Edits remote MIDI control: the controller profile and its deck, a text on how far that profile
 * is supported, one switch per MIDI input and output port, and a button that opens the MIDI Learn
 * editor. Every change goes straight to the engine's controllers or MIDI devices.
 * refreshController and refreshPorts then read the engine's state back into the controls, so they
 * show what the engine accepted. The page owns the learn editor, and that editor gets its own
 * window only when a display exists.
 */
#include "ui/RemoteControllerPreferencesPage.h"

#include "engine/ControllerSupport.h"
#include "midi/ControllerProfiles.h"
#include "ui/HelpPreferencesPage.h"

#include <cstring>

namespace pt
{

namespace
{
    // A window whose close button only calls back, leaving it to the page to destroy the window.
    class EditorWindow final : public juce::DocumentWindow
    {
    public:
        EditorWindow (std::function<void()> closeRequested)
            : juce::DocumentWindow ("MIDI Learn Editor", juce::Colour (0xff2a2a2a), juce::DocumentWindow::closeButton),
              onCloseRequested (std::move (closeRequested))
        {
            setUsingNativeTitleBar (true);
        }
        void closeButtonPressed() override { onCloseRequested(); }

    private:
        std::function<void()> onCloseRequested;
    };

    // Profile 0 gets one fixed sentence. Any other profile gets an optional note, one coverage
    // sentence and one display sentence. For example, Partial coverage with no note and display
    // texts written gives "Built-in support for part of its controls; MIDI Learn and scripts serve
    // the rest. Its displays show the knob and pad pages."
    juce::String supportText (int profile)
    {
        const auto& info = ControllerProfiles::info (profile);
        if (profile == 0)
            return "No built-in controller: MIDI Learn and scripts serve every controller.";
        juce::String text;
        if (info.unreachableNote != nullptr)
            text << "Note: " << info.unreachableNote << ". ";
        switch (info.coverage)
        {
            case ControllerProfileInfo::Coverage::Full:    text << "Built-in support for its controls and lights."; break;
            case ControllerProfileInfo::Coverage::Partial: text << "Built-in support for part of its controls; MIDI Learn and scripts serve the rest."; break;
            case ControllerProfileInfo::Coverage::None:    text << "Detected and selectable; its controls are served by MIDI Learn and scripts."; break;
        }
        if (ControllerProfiles::writesDisplayTexts (profile))
            text << " Its displays show the knob and pad pages.";
        else if (info.hasOutputRefresher)
            text << " Display texts go only to units whose way of writing their displays is known: none are sent to this one.";
        return text;
    }
} // namespace

RemoteControllerPreferencesPage::RemoteControllerPreferencesPage (Engine& e) : engine (e)
{
    setName ("RemoteControllerPreferencesPage");

    // The profiles grouped by maker, the generic entry first.
    _controllerComboBox.addItem (ControllerProfiles::name (0), 1);
    // Item ids are profile + 1, because a ComboBox id of 0 means nothing is selected; the generic
    // profile 0 has id 1. Each maker heading is followed by that maker's profiles.
    for (const auto* maker : ControllerProfiles::makers())
    {
        _controllerComboBox.addSectionHeading (maker);
        for (int p = 1; p < ControllerProfiles::kNumProfiles; ++p)
            if (std::strcmp (ControllerProfiles::info (p).maker, maker) == 0)
                _controllerComboBox.addItem (ControllerProfiles::name (p), p + 1);
    }
    _controllerComboBox.addSectionHeading ("OTHER");
    // Profiles with an empty maker are listed under "OTHER".
    for (int p = 1; p < ControllerProfiles::kNumProfiles; ++p)
        if (ControllerProfiles::info (p).maker[0] == 0)
            _controllerComboBox.addItem (ControllerProfiles::name (p), p + 1);
    _controllerComboBox.onChange = [this]
    {
        // An id of 0 (nothing selected) changes nothing. The refresh afterwards shows the profile
        // the engine now reports.
        if (const int id = _controllerComboBox.getSelectedId(); id > 0)
            engine.controllers().selectProfile (id - 1);
        refreshController();
    };
    for (int d = 1; d <= ControllerProfiles::kNumDecks; ++d)
        _controllerDeckComboBox.addItem ("Deck " + juce::String (d), d);
    _controllerDeckComboBox.onChange = [this]
    {
        // Deck items 1..kNumDecks map to deck indices from 0.
        if (const int id = _controllerDeckComboBox.getSelectedId(); id > 0)
            engine.controllers().setControllerDeck (id - 1);
    };
    _autoscanButton.onClick = [this]
    {
        // Detection can change both the open ports and the profile, so both are read back.
        engine.controllers().autoDetect();
        refreshPorts();
        refreshController();
    };
    _moreInfoLink.setJustificationType (juce::Justification::centredLeft);
    // The URL is built when the link is used, so it follows the profile selected at that moment.
    _moreInfoLink.target = [this] { return moreInfoUrl(); };
    _supportLabel.setMinimumHorizontalScale (0.7f);
    for (auto* c : { static_cast<juce::Component*> (&_controllerGroup), static_cast<juce::Component*> (&_controllerLabel),
                     static_cast<juce::Component*> (&_controllerComboBox), static_cast<juce::Component*> (&_autoscanButton),
                     static_cast<juce::Component*> (&_moreInfoLink), static_cast<juce::Component*> (&_controllerDeckLabel),
                     static_cast<juce::Component*> (&_controllerDeckComboBox), static_cast<juce::Component*> (&_supportLabel) })
        addAndMakeVisible (c);
    refreshController();
    // The page polls every 500 ms.
    startTimer (500);

    for (auto* c : { static_cast<juce::Component*> (&inputGroup), static_cast<juce::Component*> (&outputGroup),
                     static_cast<juce::Component*> (&learnGroup), static_cast<juce::Component*> (&inputEmpty),
                     static_cast<juce::Component*> (&outputEmpty), static_cast<juce::Component*> (&openEditor) })
        addAndMakeVisible (c);
    openEditor.onClick = [this] { openLearnEditor(); };
    refreshPorts();
    setSize (520, 560);
}

void RemoteControllerPreferencesPage::refreshController()
{
    const int profile = engine.controllers().selectedProfile();
    // The +1 matches the item ids. Without notification, onChange does not fire and select the
    // profile a second time.
    _controllerComboBox.setSelectedId (profile + 1, juce::dontSendNotification);
    _controllerDeckComboBox.setSelectedId (engine.controllers().controllerDeck() + 1, juce::dontSendNotification);
    _supportLabel.setText (supportText (profile), juce::dontSendNotification);
}

juce::URL RemoteControllerPreferencesPage::moreInfoUrl() const
{
    // The manual keeps one section per profile, anchored "controller-N".
    const auto manual = HelpPreferencesPage::manualFile (&engine);
    // For example, profile 3 gives "#controller-3".
    const auto anchor = "#controller-" + juce::String (engine.controllers().selectedProfile());
    // Without a manual anywhere, the link still names where the plug-in would keep it.
    const auto page = manual.existsAsFile() ? manual
                                            : juce::File (juce::String (engine.dataFolder().root())).getChildFile ("manual/index.html");
    // The anchor is added as text after the file URL.
    return juce::URL (juce::URL (page).toString (false) + anchor);
}

RemoteControllerPreferencesPage::~RemoteControllerPreferencesPage()
{
    // The window is destroyed before the editor because it shows the editor without owning it.
    stopTimer();
    editorWindow.reset();
    editor.reset();
}

void RemoteControllerPreferencesPage::refreshPorts()
{
    auto& system = engine.midiDevices().portSystem();
    const bool present = system.hasMidiSystem();

    auto build = [this, present] (std::vector<std::unique_ptr<juce::ToggleButton>>& switches, juce::Label& empty,
                                  const juce::StringArray& names, const char* none, bool isInput)
    {
        // Clearing the vector destroys the old switches before new ones are made.
        switches.clear();
        for (int i = 0; i < names.size(); ++i)
        {
            auto button = std::make_unique<juce::ToggleButton> (names[i]);
            auto& open = engine.midiDevices();
            // Each switch starts from whether its port is open now, without running its click
            // handler.
            button->setToggleState (isInput ? open.isInputOpen (i) : open.isOutputOpen (i), juce::dontSendNotification);
            auto* b = button.get();
            const auto name = names[i];
            // b is a raw pointer to the button that owns this handler, so it lives exactly as long
            // as the handler does.
            button->onClick = [this, b, name, i, isInput]
            {
                auto& d = engine.midiDevices();
                if (isInput)
                    d.enableInput (name, b->getToggleState(), i);
                else
                    d.enableOutput (name, b->getToggleState(), i);
                // The controller variant is updated and the device list saved after every switch.
                engine.controllers().updateVariant();
                engine.saveMidiDeviceList();
                // A port that failed to open shows as off.
                b->setToggleState (isInput ? d.isInputOpen (i) : d.isOutputOpen (i), juce::dontSendNotification);
            };
            addAndMakeVisible (*button);
            switches.push_back (std::move (button));
        }
        // Three cases: with no MIDI system the label shows kNoMidiSystem followed by the "none"
        // text; with no ports it shows only "none"; with ports it is empty.
        empty.setText (! present ? juce::String (kNoMidiSystem) + " " + none : (names.isEmpty() ? juce::String (none) : juce::String()),
                       juce::dontSendNotification);
    };

    build (inputs, inputEmpty, system.inputNames(), kNoInputs, true);
    build (outputs, outputEmpty, system.outputNames(), kNoOutputs, false);
    // The number of switches may have changed, so the groups are laid out again.
    resized();
}

void RemoteControllerPreferencesPage::openLearnEditor()
{
    // A second request only brings the existing window to the front. Headless, it does nothing.
    if (editor != nullptr)
    {
        if (editorWindow != nullptr)
            editorWindow->toFront (true);
        return;
    }
    editor = std::make_unique<MidiMappingComponent> (engine);
    // Closing is posted to the message queue, so the editor is not destroyed inside its own
    // callback. If the page is gone by then, nothing happens.
    editor->onClose = [this] { juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RemoteControllerPreferencesPage> (this)]
                                                                { if (safe != nullptr) safe->closeLearnEditor(); }); };

    // Headless (no display) the editor lives without a window: tests drive it directly.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        // The window's close button goes through the editor, which ends in onClose like any other
        // close.
        editorWindow = std::make_unique<EditorWindow> ([this] { editor->closeEditor(); });
        // The page keeps ownership of the editor, and the window is sized to it.
        editorWindow->setContentNonOwned (editor.get(), true);
        editorWindow->centreWithSize (editor->getWidth(), editor->getHeight());
        editorWindow->setVisible (true);
    }
}

void RemoteControllerPreferencesPage::closeLearnEditor()
{
    // Window first, then editor, for the same reason as in the destructor.
    editorWindow.reset();
    editor.reset();
}

void RemoteControllerPreferencesPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void RemoteControllerPreferencesPage::resized()
{
    auto area = getLocalBounds().reduced (8);
    const int rowHeight = 24;

    {
        // The label over the list, so that the longest profile name fits beside Autoscan.
        auto box = area.removeFromTop (5 * rowHeight + 40);
        area.removeFromTop (8);
        _controllerGroup.setBounds (box);
        auto inner = box.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
        _controllerLabel.setBounds (inner.removeFromTop (rowHeight));
        auto row = inner.removeFromTop (rowHeight);
        _autoscanButton.setBounds (row.removeFromRight (90));
        row.removeFromRight (8);
        _controllerComboBox.setBounds (row);
        inner.removeFromTop (4);
        row = inner.removeFromTop (rowHeight);
        _controllerDeckLabel.setBounds (row.removeFromLeft (110));
        _controllerDeckComboBox.setBounds (row.removeFromLeft (90));
        row.removeFromLeft (12);
        _moreInfoLink.setBounds (row);
        // Two rows less 4 pixels (44) give the support text room for a wrapped second line.
        _supportLabel.setBounds (inner.removeFromTop (rowHeight * 2 - 4));
    }

    auto layoutGroup = [&] (juce::GroupComponent& group, juce::Label& empty,
                            std::vector<std::unique_ptr<juce::ToggleButton>>& switches)
    {
        // At least one row, so the empty label fits when there are no ports. For example, three
        // ports give 3 × 24 + 32 = 104 pixels.
        const int rows = std::max (1, int (switches.size()));
        auto box = area.removeFromTop (rows * rowHeight + 32);
        area.removeFromTop (8);
        group.setBounds (box);
        auto inner = box.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
        empty.setBounds (inner.withHeight (rowHeight));
        // The empty label shows only when the group has no switches.
        empty.setVisible (switches.empty());
        for (auto& s : switches)
            s->setBounds (inner.removeFromTop (rowHeight));
    };
    layoutGroup (inputGroup, inputEmpty, inputs);
    layoutGroup (outputGroup, outputEmpty, outputs);

    // The learn group is 64 pixels high, with a 160-pixel button.
    auto learnBox = area.removeFromTop (64);
    learnGroup.setBounds (learnBox);
    openEditor.setBounds (learnBox.reduced (12, 0).withTrimmedTop (22).withTrimmedBottom (10).withWidth (160));
}

} // namespace pt
