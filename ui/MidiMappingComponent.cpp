/*
 * Builds the MIDI mapping editor around a MidiMappingTableComponent. The filter combo sets the
 * table's category. The buttons and the table's learn and forget callbacks call setLearning,
 * forgetCommand and the file operations, each of which acts on the engine's MidiMapping and then
 * refreshes the table. Learning works in two steps: setLearning stores the selected command with
 * setLearnIndex and arms the mapping, then a 100 ms timer runs refreshFromEngine, which releases
 * the Learn toggle once the mapping reports it is no longer armed. The file buttons go through
 * chooseFile, which keeps one FileChooser in a member while it runs asynchronously and passes only
 * a non-empty result on.
 */
#include "ui/MidiMappingComponent.h"

#include "midi/MidiScriptExport.h"

namespace pt
{

// Both the mapping reference and the table bind to the same engine midiMapping(), so edits made
// here and edits made through the table's combo boxes land in one object.
MidiMappingComponent::MidiMappingComponent (Engine& e)
    : engine (e), mapping (e.midiMapping()), mappingTable (e.midiMapping(), e.mappedCommands())
{
    addAndMakeVisible (mappingTable);

    filterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (filterLabel);
    const auto& categories = MidiMapping::categoryNames();
    // ComboBox ids must be non-zero, so category i gets id i + 1 and onChange subtracts 1 to get
    // it back: id 1 is category 0.
    for (int i = 0; i < categories.size(); ++i)
        filter.addItem (categories[i], i + 1);
    // Selecting without notification matches the table, whose constructor already shows category
    // 0, so no second setCategory runs.
    filter.setSelectedId (1, juce::dontSendNotification);
    filter.setTooltip (kFilterTooltip);
    filter.onChange = [this] { mappingTable.setCategory (filter.getSelectedId() - 1); };
    addAndMakeVisible (filter);

    // Learn is a toggle, and onClick reads the state after the click, so clicking an armed button
    // disarms it.
    learn.setClickingTogglesState (true);
    learn.onClick = [this] { setLearning (learn.getToggleState()); };
    forget.onClick = [this] { forgetCommand (mappingTable.selectedCommand()); };
    load.onClick = [this]
    {
        // loadMapping runs only after a file is picked; a cancelled dialog calls nothing.
        chooseFile ("Select a midi mapping file...", setupFolder(), "*.xml", false,
                    [this] (const juce::File& f) { loadMapping (f); });
    };
    clearAll.onClick = [this] { askToClearAll(); };
    save.onClick = [this]
    {
        // Save mode asks before overwriting; the suggested name sits in the setup folder.
        chooseFile ("Save the midi mapping file...", setupFolder().getChildFile ("default_midi_mapping.xml"), "*.xml", true,
                    [this] (const juce::File& f) { saveMapping (f); });
    };
    exportScript.onClick = [this]
    {
        // The export starts in the engine's script folder; exportScriptTo creates that folder if
        // it does not exist.
        const juce::File scripts (juce::String (engine.dataFolder().scriptFiles()));
        chooseFile ("Export the midi script file...", scripts.getChildFile ("midi_script.c"), "*.c", true,
                    [this] (const juce::File& f) { exportScriptTo (f); });
    };
    close.onClick = [this] { closeEditor(); };

    // Tooltips go to six buttons; Close has none.
    const std::pair<juce::TextButton*, const char*> tips[] = {
        { &learn, kLearnTooltip }, { &forget, kForgetTooltip }, { &load, kLoadTooltip }, { &clearAll, kClearAllTooltip },
        { &save, kSaveTooltip }, { &exportScript, kExportTooltip },
    };
    for (const auto& [button, tip] : tips)
        button->setTooltip (tip);
    for (auto* b : { &learn, &forget, &load, &clearAll, &save, &exportScript, &close })
        addAndMakeVisible (b);

    // Double click, Return and Delete in the table reach the same code paths as the Learn and
    // Forget buttons.
    mappingTable.onLearnRequested = [this] (int command) { learnCommand (command); };
    mappingTable.onForgetRequested = [this] (int command) { forgetCommand (command); };

    setSize (640, 480);
    // Nothing notifies this editor when a binding is captured, so polling is how a learned message
    // shows up.
    startTimer (100);
}

MidiMappingComponent::~MidiMappingComponent()
{
    // The timer stops before learn is disarmed, so refreshFromEngine cannot run during teardown
    // and no armed request outlives the editor.
    stopTimer();
    mapping.armLearn (false);
}

juce::File MidiMappingComponent::setupFolder() const
{
    return juce::File (juce::String (engine.dataFolder().setup()));
}

void MidiMappingComponent::setLearning (bool on)
{
    // selectedCommand() is 0 with no selected row, so arming then falls back to off and the toggle
    // is pushed back up.
    const int command = mappingTable.selectedCommand();
    if (on && command == 0)
        on = false;   // nothing to learn into
    // The index is written before arming, so the request has its target before it is live;
    // disarming leaves the index untouched.
    if (on)
        mapping.setLearnIndex (command);
    mapping.armLearn (on);
    // Without notification, so setting the toggle does not run onClick again.
    learn.setToggleState (on, juce::dontSendNotification);
}

void MidiMappingComponent::learnCommand (int command)
{
    // Selection must come first because setLearning reads its target from the table. If the
    // command is not in the shown category, selectCommand does nothing and whatever row was
    // selected (or none) is used.
    mappingTable.selectCommand (command);
    setLearning (true);
}

void MidiMappingComponent::forgetCommand (int command)
{
    // 0 is the table's value for no command.
    if (command == 0)
        return;
    mapping.forget (command);
    mappingTable.refresh();
}

void MidiMappingComponent::loadMapping (const juce::File& file)
{
    mapping.load (file);   // an unreadable file changes nothing and says nothing
    mappingTable.refresh();
}

bool MidiMappingComponent::saveMapping (const juce::File& file)
{
    return mapping.save (file);
}

bool MidiMappingComponent::exportScriptTo (const juce::File& file)
{
    // The parent folder is created before writing, but only the write's result is returned.
    file.getParentDirectory().createDirectory();
    return MidiScriptExport::write (file, mapping, engine.mappedCommands());
}

void MidiMappingComponent::askToClearAll()
{
    // The answer can arrive after this editor is deleted. The SafePointer guards the redraw, and
    // the mapping is reached through a raw pointer to the engine's object, which is not part of
    // this component.
    juce::Component::SafePointer<MidiMappingComponent> self (this);
    auto* m = &mapping;
    engine.userPrompt().askOkCancel ("Confirm Clear All", "Are you sure you want to clear all midi assigns?",
                                     [self, m] (bool ok)
    {
        if (! ok)
            return;
        // The mapping is cleared even if the editor is gone; only the table redraw needs the
        // editor.
        m->clearAll();
        // The answer may come on another thread; the table is redrawn on the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (self != nullptr)
                self->mappingTable.refresh();
        }
        else
        {
            juce::MessageManager::callAsync ([self] { if (self != nullptr) self->mappingTable.refresh(); });
        }
    });
}

void MidiMappingComponent::closeEditor()
{
    mapping.armLearn (false);
    learn.setToggleState (false, juce::dontSendNotification);
    // Each close writes the working mapping to the default file in the setup folder; the save's
    // result is not checked.
    mapping.save (setupFolder().getChildFile (MidiMapping::kDefaultFileName));
    if (onClose)
        onClose();
}

void MidiMappingComponent::refreshFromEngine()
{
    // The mapping disarms itself after capturing a message, so a pressed button over a disarmed
    // mapping means learning finished and the button is released. The table refreshes on every
    // tick to show the new binding.
    if (learn.getToggleState() && ! mapping.isLearnArmed())
        learn.setToggleState (false, juce::dontSendNotification);
    mappingTable.refresh();
}

void MidiMappingComponent::chooseFile (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                       bool saving, std::function<void (const juce::File&)> then)
{
    // launchAsync needs the chooser to stay alive, so it is held in a member; a later call
    // replaces the previous chooser.
    chooser = std::make_unique<juce::FileChooser> (title, start, pattern);
    const int chooserFlags = (saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode)
                    | juce::FileBrowserComponent::canSelectFiles;
    // A cancelled dialog gives an empty File, which the check filters out so `then` never sees it.
    chooser->launchAsync (chooserFlags, [then] (const juce::FileChooser& fc)
    {
        if (const auto file = fc.getResult(); file != juce::File())
            then (file);
    });
}

void MidiMappingComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void MidiMappingComponent::resized()
{
    // Worked layout at 640x480: an 8 px margin, a 26 px filter row and a 6 px gap, then a 120 px
    // button column of six 26 px buttons each followed by 6 px, with Close pinned to the column's
    // bottom. The table gets 640 - 16 - 120 - 8 = 496 px by 480 - 16 - 26 - 6 = 432 px.
    auto area = getLocalBounds().reduced (8);
    auto top = area.removeFromTop (26);
    filterLabel.setBounds (top.removeFromLeft (60));
    filter.setBounds (top.removeFromLeft (180));
    area.removeFromTop (6);

    auto buttons = area.removeFromRight (120);
    for (auto* b : { &learn, &forget, &load, &clearAll, &save, &exportScript })
    {
        b->setBounds (buttons.removeFromTop (26));
        buttons.removeFromTop (6);
    }
    close.setBounds (buttons.removeFromBottom (26));
    area.removeFromRight (8);
    mappingTable.setBounds (area);
}

} // namespace pt
