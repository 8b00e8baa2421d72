/*
 * Builds the script preferences page over engine.scriptEngine(). Buttons call start, stop and the
 * file chooser, one toggle per system MIDI port opens or closes that port for the script, and
 * every setup change calls engine.saveScriptSetup(). refreshPorts rebuilds the port toggles from
 * portSystem() and has to be called again when those lists change. refreshState runs on a 250 ms
 * timer and copies the file, the running state, the last message and the message log into the
 * page; the log text is rebuilt only when postedCount differs from shownPosted.
 */
#include "ui/MidiScriptingPreferencesPage.h"

#include "midi/MidiMapping.h"

namespace pt
{

MidiScriptingPreferencesPage::MidiScriptingPreferencesPage (Engine& e) : engine (e)
{
    setName ("MidiScriptingPreferencesPage");
    // Each element is cast to Component* so the initializer list has a single element type.
    for (auto* c : { static_cast<juce::Component*> (&scriptGroup), static_cast<juce::Component*> (&inputGroup),
                     static_cast<juce::Component*> (&outputGroup), static_cast<juce::Component*> (&logGroup),
                     static_cast<juce::Component*> (&fileName), static_cast<juce::Component*> (&status),
                     static_cast<juce::Component*> (&lastMessage), static_cast<juce::Component*> (&inputEmpty),
                     static_cast<juce::Component*> (&outputEmpty), static_cast<juce::Component*> (&choose),
                     static_cast<juce::Component*> (&start), static_cast<juce::Component*> (&stop),
                     static_cast<juce::Component*> (&log) })
        addAndMakeVisible (c);

    choose.setTooltip ("Select the MIDI script file to run.");
    start.setTooltip ("Starts the chosen script (a running one is stopped first).");
    stop.setTooltip ("Stops the script.");
    choose.onClick = [this] { chooseScriptFile(); };
    start.onClick = [this]
    {
        // With no file chosen, Start only saves and refreshes; refreshState disables the button in
        // that case anyway.
        const auto file = engine.scriptEngine().scriptFile();
        if (file != juce::File())
            engine.scriptEngine().start (file);
        engine.saveScriptSetup();
        refreshState();
    };
    stop.onClick = [this]
    {
        engine.scriptEngine().stop();
        refreshState();
    };

    // The log is display only: multi-line, read-only, scrollable and without a caret.
    log.setMultiLine (true);
    log.setReadOnly (true);
    log.setScrollbarsShown (true);
    log.setCaretVisible (false);

    // Ports are built first because refreshPorts lays them out through resized(), then the labels
    // are filled.
    refreshPorts();
    refreshState();
    setSize (520, 520);
    // Running state and the log are not pushed to this page, so they are polled four times a
    // second.
    startTimer (250);
}

MidiScriptingPreferencesPage::~MidiScriptingPreferencesPage()
{
    stopTimer();
}

void MidiScriptingPreferencesPage::useScriptFile (const juce::File& file)
{
    // Unlike the Start button, this starts the given file directly without checking for an empty
    // one.
    engine.scriptEngine().start (file);
    engine.saveScriptSetup();
    refreshState();
}

void MidiScriptingPreferencesPage::chooseScriptFile()
{
    const juce::File folder (juce::String (engine.dataFolder().scriptFiles()));
    chooser = std::make_unique<juce::FileChooser> ("Select a MIDI script file", folder, "*.c");
    // The chooser finishes asynchronously, possibly after the page is deleted, so the callback
    // holds a SafePointer and also ignores a cancelled (empty) result.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<MidiScriptingPreferencesPage> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr && fc.getResult() != juce::File())
                                  safe->useScriptFile (fc.getResult());
                          });
}

void MidiScriptingPreferencesPage::refreshPorts()
{
    auto& script = engine.scriptEngine();
    auto& system = script.portSystem();

    // Clearing the vector destroys the previous toggles, which removes them from the page before
    // the new ones are added. Index i is the port number passed to the script engine.
    auto build = [this, &script] (std::vector<std::unique_ptr<juce::ToggleButton>>& switches, juce::Label& empty,
                                  const juce::StringArray& names, const char* none, bool isInput)
    {
        switches.clear();
        for (int i = 0; i < names.size(); ++i)
        {
            auto button = std::make_unique<juce::ToggleButton> (names[i]);
            // Each toggle starts from what the script has open, not from the saved setup.
            button->setToggleState (isInput ? script.isInputOpen (i) : script.isOutputOpen (i), juce::dontSendNotification);
            auto* b = button.get();
            const auto name = names[i];
            button->onClick = [this, b, name, i, isInput]
            {
                auto& s = engine.scriptEngine();
                if (isInput)
                    s.enableInput (name, b->getToggleState(), i);
                else
                    s.enableOutput (name, b->getToggleState(), i);
                engine.saveScriptSetup();
                // After the request the toggle is reset from the script's actual state, so a port
                // that did not open springs back off.
                b->setToggleState (isInput ? s.isInputOpen (i) : s.isOutputOpen (i), juce::dontSendNotification);
            };
            addAndMakeVisible (*button);
            switches.push_back (std::move (button));
        }
        // The placeholder text is set only when there are no ports; resized() shows the label only
        // then.
        empty.setText (names.isEmpty() ? juce::String (none) : juce::String(), juce::dontSendNotification);
    };
    build (inputs, inputEmpty, system.inputNames(), kNoInputs, true);
    build (outputs, outputEmpty, system.outputNames(), kNoOutputs, false);
    // New toggles have no bounds until laid out.
    resized();
}

void MidiScriptingPreferencesPage::refreshState()
{
    auto& script = engine.scriptEngine();
    const auto file = script.scriptFile();
    fileName.setText (file == juce::File() ? juce::String (kNoFile) : file.getFullPathName(), juce::dontSendNotification);
    fileName.setTooltip (file.getFullPathName());
    status.setText (script.isRunning() ? "Running" : "Stopped", juce::dontSendNotification);
    stop.setEnabled (script.isRunning());
    start.setEnabled (file != juce::File());

    const auto word = script.lastMessage();
    // The last message is packed into one word: status in the low byte, data in the next byte,
    // value in the third. For example 0x7F0790 gives status 0x90, data 7 and value 127. A status
    // of 0 means nothing was received yet.
    const int st = int (word & 0xff), data = int ((word >> 8) & 0xff), value = int ((word >> 16) & 0xff);
    lastMessage.setText (st == 0 ? juce::String ("Last message: none")
                                 : "Last message: " + MidiMapping::messageText (st, data) + " = " + juce::String (value),
                         juce::dontSendNotification);

    const auto posted = script.messageBoxes().postedCount();
    // shownPosted starts at all ones, so the first call fills the log even when the count is 0.
    if (posted != shownPosted)
    {
        shownPosted = posted;
        juce::String text;
        for (const auto& entry : script.messageBoxes().latest())
            text << (entry.icon == ScriptMessageSink::Icon::Warning ? "[!] " : "") << entry.title << ": " << entry.text << "\n";
        // The text is replaced without a change message, and moving the caret to the end scrolls
        // to the newest entry.
        log.setText (text, false);
        log.moveCaretToEnd();
    }
}

void MidiScriptingPreferencesPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void MidiScriptingPreferencesPage::resized()
{
    auto area = getLocalBounds().reduced (8);
    const int rowHeight = 24;

    // Three 24 px rows plus 36 px for the group's title and padding, giving a 108 px box.
    auto scriptBox = area.removeFromTop (rowHeight * 3 + 36);
    area.removeFromTop (8);
    scriptGroup.setBounds (scriptBox);
    auto inner = scriptBox.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
    auto fileRow = inner.removeFromTop (rowHeight);
    choose.setBounds (fileRow.removeFromRight (90));
    fileName.setBounds (fileRow);
    auto buttons = inner.removeFromTop (rowHeight + 4).withTrimmedTop (4);
    start.setBounds (buttons.removeFromLeft (80));
    buttons.removeFromLeft (8);
    stop.setBounds (buttons.removeFromLeft (80));
    buttons.removeFromLeft (12);
    status.setBounds (buttons);
    lastMessage.setBounds (inner.removeFromTop (rowHeight));

    auto layoutGroup = [&] (juce::GroupComponent& group, juce::Label& empty, std::vector<std::unique_ptr<juce::ToggleButton>>& switches)
    {
        // At least one row is reserved so the placeholder label fits when there are no ports.
        // Three ports give a box of 3 * 24 + 32 = 104 px.
        const int rows = std::max (1, int (switches.size()));
        auto box = area.removeFromTop (rows * rowHeight + 32);
        area.removeFromTop (8);
        group.setBounds (box);
        auto in = box.reduced (12, 0).withTrimmedTop (20).withTrimmedBottom (8);
        empty.setBounds (in.withHeight (rowHeight));
        empty.setVisible (switches.empty());
        for (auto& s : switches)
            s->setBounds (in.removeFromTop (rowHeight));
    };
    layoutGroup (inputGroup, inputEmpty, inputs);
    layoutGroup (outputGroup, outputEmpty, outputs);

    // The message log takes all height left after the three groups.
    logGroup.setBounds (area);
    log.setBounds (area.reduced (10, 0).withTrimmedTop (20).withTrimmedBottom (8));
}

} // namespace pt
