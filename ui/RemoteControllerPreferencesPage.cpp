#include "ui/RemoteControllerPreferencesPage.h"

namespace pt
{

namespace
{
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
} // namespace

RemoteControllerPreferencesPage::RemoteControllerPreferencesPage (Engine& e) : engine (e)
{
    setName ("RemoteControllerPreferencesPage");
    for (auto* c : { static_cast<juce::Component*> (&inputGroup), static_cast<juce::Component*> (&outputGroup),
                     static_cast<juce::Component*> (&learnGroup), static_cast<juce::Component*> (&inputEmpty),
                     static_cast<juce::Component*> (&outputEmpty), static_cast<juce::Component*> (&openEditor) })
        addAndMakeVisible (c);
    openEditor.onClick = [this] { openLearnEditor(); };
    refreshPorts();
    setSize (520, 420);
}

RemoteControllerPreferencesPage::~RemoteControllerPreferencesPage()
{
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
        switches.clear();
        for (int i = 0; i < names.size(); ++i)
        {
            auto button = std::make_unique<juce::ToggleButton> (names[i]);
            auto& open = engine.midiDevices();
            button->setToggleState (isInput ? open.isInputOpen (i) : open.isOutputOpen (i), juce::dontSendNotification);
            auto* b = button.get();
            const auto name = names[i];
            button->onClick = [this, b, name, i, isInput]
            {
                auto& d = engine.midiDevices();
                if (isInput)
                    d.enableInput (name, b->getToggleState(), i);
                else
                    d.enableOutput (name, b->getToggleState(), i);
                engine.saveMidiDeviceList();
                // A port that failed to open shows as off.
                b->setToggleState (isInput ? d.isInputOpen (i) : d.isOutputOpen (i), juce::dontSendNotification);
            };
            addAndMakeVisible (*button);
            switches.push_back (std::move (button));
        }
        empty.setText (! present ? juce::String (kNoMidiSystem) + " " + none : (names.isEmpty() ? juce::String (none) : juce::String()),
                       juce::dontSendNotification);
    };

    build (inputs, inputEmpty, system.inputNames(), kNoInputs, true);
    build (outputs, outputEmpty, system.outputNames(), kNoOutputs, false);
    resized();
}

void RemoteControllerPreferencesPage::openLearnEditor()
{
    if (editor != nullptr)
    {
        if (editorWindow != nullptr)
            editorWindow->toFront (true);
        return;
    }
    editor = std::make_unique<MidiMappingComponent> (engine);
    editor->onClose = [this] { juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RemoteControllerPreferencesPage> (this)]
                                                                { if (safe != nullptr) safe->closeLearnEditor(); }); };

    // Headless (no display) the editor lives without a window: tests drive it directly.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        editorWindow = std::make_unique<EditorWindow> ([this] { editor->closeEditor(); });
        editorWindow->setContentNonOwned (editor.get(), true);
        editorWindow->centreWithSize (editor->getWidth(), editor->getHeight());
        editorWindow->setVisible (true);
    }
}

void RemoteControllerPreferencesPage::closeLearnEditor()
{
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

    auto layoutGroup = [&] (juce::GroupComponent& group, juce::Label& empty,
                            std::vector<std::unique_ptr<juce::ToggleButton>>& switches)
    {
        const int rows = std::max (1, int (switches.size()));
        auto box = area.removeFromTop (rows * rowHeight + 32);
        area.removeFromTop (8);
        group.setBounds (box);
        auto inner = box.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
        empty.setBounds (inner.withHeight (rowHeight));
        empty.setVisible (switches.empty());
        for (auto& s : switches)
            s->setBounds (inner.removeFromTop (rowHeight));
    };
    layoutGroup (inputGroup, inputEmpty, inputs);
    layoutGroup (outputGroup, outputEmpty, outputs);

    auto learnBox = area.removeFromTop (64);
    learnGroup.setBounds (learnBox);
    openEditor.setBounds (learnBox.reduced (12, 0).withTrimmedTop (22).withTrimmedBottom (10).withWidth (160));
}

} // namespace pt
