// The MIDI learn editor and the remote MIDI control page, driven headless the way a user
// would: rows shown and rendered, learn released when a message is captured, the keys,
// the control-type box, Clear All's question, and the port switches.

#include "TempDataRoot.h"
#include "UiTestSupport.h"

#include "engine/CommandTable.h"
#include "engine/ControllerSupport.h"
#include "midi/VirtualMidiPortSystem.h"
#include "ui/MidiMappingComponent.h"
#include "ui/RemoteControllerPreferencesPage.h"

#include <set>

namespace pt
{
namespace
{

// Checks the MIDI learn editor and the remote controller page against an Engine built on virtual
// MIDI ports inside a temporary data root. The MidiUi fixture creates the engine only in start, so
// a test adds its ports before calling it. A headless prompt answers the engine's questions. Tests
// act on the components the way clicks and keys would, then read results from the engine's
// mapping, devices and controllers. Threads are only enabled where a message has to travel from a
// port to the mapping.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

// Fixture holding the data root, virtual ports and headless prompt that each test's engine uses.
// TearDown clears the engine's prompt pointer.
struct MidiUi : ::testing::Test
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    HeadlessUserPrompt prompt;
    std::unique_ptr<Engine> engine;

    // Ports are attached to the options before the Engine is constructed, so ports added
    // afterwards are not part of its start.
    void start (bool threads = true)
    {
        auto o = root.options (threads);
        o.midiPorts = &ports;
        engine = std::make_unique<Engine> (o);
        engine->setUserPrompt (&prompt);
    }

    void TearDown() override
    {
        if (engine != nullptr)
            engine->setUserPrompt (nullptr);
    }

    // Filter box ids are one more than the category's index. An unknown name gives id 0.
    static void showCategory (MidiMappingComponent& editor, const char* name)
    {
        editor.filterBox().setSelectedId (MidiMapping::categoryNames().indexOf (name) + 1, juce::sendNotificationSync);
    }
};

TEST_F (MidiUi, TheEditorShowsAMappedRowAndReleasesLearnWhenAMessageIsCaptured)
{
    ports.addInput ("Pads");
    start();
    engine->midiDevices().enableInput ("Pads", true);
    // The row holds status 0xB0, data 7 and control type Encoder. The editor shows it as "CH 1 -
    // CC 7".
    engine->midiMapping().setRow (CommandIndex::EqHigh, { 0xB0, 7, int (ControlType::Encoder), 0 });

    MidiMappingComponent editor (*engine);
    editor.setSize (640, 480);
    showCategory (editor, "Mixer");
    auto& table = editor.table();
    // rowOf gives the row within the current category filter, or -1 when the command is not listed
    // there.
    const int row = table.rowOf (CommandIndex::EqHigh);
    ASSERT_GE (row, 0);
    EXPECT_EQ (table.cellText (row, MidiMappingTableComponent::CommandColumn), "EQ High A");
    EXPECT_EQ (table.cellText (row, MidiMappingTableComponent::MessageColumn), "CH 1 - CC 7");
    EXPECT_EQ (table.cellText (row + 1, MidiMappingTableComponent::MessageColumn), "");
    EXPECT_EQ (table.rowOf (CommandIndex::PlayPause), -1);   // a deck command is not a mixer one

    // Rendered: the table's rows are drawn (not one flat colour) and the box shows the type.
    table.table().scrollToEnsureRowIsOnscreen (row);
    // Sampling every third pixel and finding more than four distinct colours shows the rows were
    // drawn rather than a flat background.
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
    std::set<juce::uint32> colours;
    for (int y = 40; y < shot.getHeight() - 10; y += 3)
        for (int x = 10; x < 480; x += 3)
            colours.insert (pixels.getPixelColour (x, y).getARGB());
    EXPECT_GT (colours.size(), 4u);
    auto* box = table.controlTypeBox (row);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "Encoder");
    EXPECT_EQ (box->getTooltip(), "Select control type.");
    // Box ids are one more than the stored control type, so id 2 stores 1.
    box->setSelectedId (2, juce::sendNotificationSync);                 // "Invert"
    EXPECT_EQ (engine->midiMapping().row (CommandIndex::EqHigh).controlType, 1);

    // Double click and Return select and arm in one step; the next message is learned.
    editor.learnCommand (CommandIndex::EqHigh);
    EXPECT_TRUE (editor.learnButton().getToggleState());
    EXPECT_TRUE (engine->midiMapping().isLearnArmed());
    // A refresh with nothing captured keeps the learn button on.
    editor.refreshFromEngine();
    EXPECT_TRUE (editor.learnButton().getToggleState());   // nothing captured yet

    ports.play (0, { 0x91, 48, 100 });
    // The capture happens on the engine's threads, so the loop waits up to 2500 × 2 ms until learn
    // disarms.
    for (int i = 0; i < 2500 && engine->midiMapping().isLearnArmed(); ++i)
        juce::Thread::sleep (2);
    editor.refreshFromEngine();
    EXPECT_FALSE (editor.learnButton().getToggleState());
    // The learned message replaces the old one, and the control type goes back to "Default".
    EXPECT_EQ (table.cellText (row, MidiMappingTableComponent::MessageColumn), "CH 2 - NN 48");
    EXPECT_EQ (table.cellText (row, MidiMappingTableComponent::ControlTypeColumn), "Default");

    // Return arms learn for the selected row; Delete forgets it.
    table.selectCommand (CommandIndex::EqHigh + 1);
    // Return arms learn for the selected row, which is the command after EqHigh.
    table.table().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (editor.learnButton().getToggleState());
    EXPECT_EQ (engine->midiMapping().learnIndex(), CommandIndex::EqHigh + 1);
    editor.setLearning (false);
    EXPECT_FALSE (engine->midiMapping().isLearnArmed());

    table.selectCommand (CommandIndex::EqHigh);
    // Delete sets the row's status to 0, which the table shows as an empty message.
    table.table().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (engine->midiMapping().row (CommandIndex::EqHigh).status, 0);
    EXPECT_EQ (table.cellText (row, MidiMappingTableComponent::MessageColumn), "");
}

TEST_F (MidiUi, ButtonsCarryTheirTooltipsClearAllAsksAndCloseSaves)
{
    // No threads are needed, since nothing here waits for incoming MIDI.
    start (false);
    engine->midiMapping().setRow (5, { 0x90, 1, 0, 0 });
    MidiMappingComponent editor (*engine);

    EXPECT_EQ (editor.filterBox().getTooltip(), "Select area of commands to map.");
    EXPECT_EQ (editor.filterBox().getNumItems(), 12);
    EXPECT_EQ (editor.forgetButton().getTooltip(), MidiMappingComponent::kForgetTooltip);
    EXPECT_EQ (editor.loadButton().getTooltip(), "Loads a controller setup from disk.");
    EXPECT_EQ (editor.clearAllButton().getTooltip(), "Clear all the mapped functions in the list.");
    EXPECT_EQ (editor.saveButton().getTooltip(), "Saves a controller setup to disk.");
    EXPECT_EQ (editor.exportButton().getTooltip(), "Exports controller setup to a script file.");
    EXPECT_TRUE (editor.learnButton().getTooltip().startsWith ("Activates MIDI learn function"));

    // Learn with nothing selected arms nothing.
    editor.learnButton().setToggleState (true, juce::dontSendNotification);   // as a click toggles it
    editor.learnButton().onClick();
    EXPECT_FALSE (engine->midiMapping().isLearnArmed());
    EXPECT_FALSE (editor.learnButton().getToggleState());

    // A "no" answer leaves the mapping untouched, and the question text is recorded exactly once.
    prompt.setAnswer (false);
    editor.askToClearAll();
    ASSERT_EQ (prompt.questions().size(), 1u);
    EXPECT_EQ (prompt.questions()[0], "Confirm Clear All\nAre you sure you want to clear all midi assigns?");
    EXPECT_EQ (engine->midiMapping().row (5).status, 0x90);
    prompt.setAnswer (true);
    editor.askToClearAll();
    EXPECT_TRUE (engine->midiMapping().isEmpty());

    // This row is added after the clear, so the saved file can only contain it if the save happens
    // at close.
    engine->midiMapping().setRow (9, { 0xB0, 3, 2, 0 });
    bool closed = false;
    editor.onClose = [&closed] { closed = true; };
    editor.closeEditor();
    EXPECT_TRUE (closed);
    MidiMapping saved;
    ASSERT_TRUE (saved.load (engine->defaultMidiMappingFile()));
    EXPECT_EQ (saved.row (9), (MidiMapping::Row { 0xB0, 3, 2, 0 }));
}

TEST_F (MidiUi, ThePageSwitchesPortsSavesTheListAndOpensTheEditor)
{
    // Two inputs share a name, so only the port index can tell them apart.
    ports.addInput ("Pads");
    ports.addInput ("Pads");
    ports.addOutput ("Pads Lights");
    start (false);
    RemoteControllerPreferencesPage page (*engine);
    page.setSize (520, 420);

    ASSERT_EQ (page.inputSwitches().size(), 2u);
    ASSERT_EQ (page.outputSwitches().size(), 1u);
    EXPECT_EQ (page.inputNotice(), "");
    EXPECT_EQ (page.inputSwitches()[1]->getButtonText(), "Pads");

    // Opening input switch 1 opens port 1 only and writes a device list with one entry.
    page.inputSwitches()[1]->setToggleState (true, juce::dontSendNotification);
    page.inputSwitches()[1]->onClick();
    EXPECT_TRUE (engine->midiDevices().isInputOpen (1));
    EXPECT_FALSE (engine->midiDevices().isInputOpen (0));   // the switch names its own port
    auto list = juce::parseXML (engine->midiDeviceListFile());
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getNumChildElements(), 1);

    page.outputSwitches()[0]->setToggleState (true, juce::dontSendNotification);
    page.outputSwitches()[0]->onClick();
    EXPECT_TRUE (engine->midiDevices().isOutputOpen (0));

    EXPECT_EQ (page.learnEditor(), nullptr);
    // The learn editor is created only when its button is clicked.
    page.learnEditorButton().onClick();
    ASSERT_NE (page.learnEditor(), nullptr);
    EXPECT_EQ (page.learnEditorButton().getButtonText(), "MIDI Learn Editor");
}

TEST_F (MidiUi, TheRemoteControllerGroupSelectsScansLinksAndAssignsTheControllerDeck)
{
    ports.addInput ("Xponent MIDI 1");
    ports.addOutput ("Xponent MIDI 1");
    start (false);
    // A "yes" answer accepts the question autoscan asks before switching the ports on.
    prompt.setAnswer (true);
    RemoteControllerPreferencesPage page (*engine);
    page.setSize (520, 520);
    auto& controllers = engine->controllers();

    // Fifty profiles, grouped under the makers' headings, the generic entry selected.
    auto& list = page.controllerList();
    EXPECT_EQ (list.getNumItems(), 50);
    // List ids are one more than profile indices, so id 18 is profile 17.
    EXPECT_EQ (list.getSelectedId(), 1);
    EXPECT_EQ (list.getItemText (list.indexOfItemId (18)), "M-AUDIO XPONENT");
    EXPECT_TRUE (page.supportNote().contains ("MIDI Learn and scripts"));

    // Autoscan finds the Xponent, asks, switches its ports on and selects it.
    page.autoscanButton().onClick();
    // Autoscan matches the virtual port names, selects profile 17, opens input 0 and ticks that
    // input's switch.
    EXPECT_EQ (controllers.selectedProfile(), 17);
    EXPECT_EQ (list.getSelectedId(), 18);
    EXPECT_TRUE (engine->midiDevices().isInputOpen (0));
    ASSERT_FALSE (page.inputSwitches().empty());
    EXPECT_TRUE (page.inputSwitches()[0]->getToggleState());
    EXPECT_TRUE (page.supportNote().contains ("Built-in support"));
    EXPECT_EQ (page.moreInfoLink().getButtonText(), "Click here for more info.");
    EXPECT_TRUE (page.moreInfoUrl().toString (true).endsWith ("#controller-17")) << page.moreInfoUrl().toString (true);
    ASSERT_TRUE (page.moreInfoLink().target != nullptr);
    EXPECT_TRUE (page.moreInfoLink().target().toString (true).endsWith ("#controller-17"));

    // Choosing in the list selects at once; a profile without facts says who serves it.
    list.setSelectedId (14, juce::sendNotificationSync);   // profile 13, VESTAX VCM-100
    EXPECT_EQ (controllers.selectedProfile(), 13);
    EXPECT_TRUE (page.supportNote().contains ("served by MIDI Learn and scripts"));
    list.setSelectedId (22, juce::sendNotificationSync);   // EKS OTUS: HID
    EXPECT_TRUE (page.supportNote().contains ("not reachable through MIDI"));

    // The controller deck: deck 1 by default.
    EXPECT_EQ (page.controllerDeckList().getSelectedId(), 1);
    // Deck ids are one more than the deck number, so id 2 sets deck 1 and deck 3 shows as id 4.
    page.controllerDeckList().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (controllers.controllerDeck(), 1);
    controllers.setControllerDeck (3);
    page.refreshController();
    EXPECT_EQ (page.controllerDeckList().getSelectedId(), 4);
}

TEST_F (MidiUi, WithoutAMidiSystemThePageSaysSo)
{
    // Built with false, the port system has no MIDI system at all. This Engine is made directly
    // and no prompt is set on it.
    VirtualMidiPortSystem none (false);
    auto o = root.options (false);
    o.midiPorts = &none;
    Engine quiet (o);
    RemoteControllerPreferencesPage page (quiet);
    EXPECT_TRUE (page.inputSwitches().empty());
    EXPECT_TRUE (page.outputSwitches().empty());
    EXPECT_TRUE (page.inputNotice().contains ("No MIDI system"));
    EXPECT_TRUE (page.inputNotice().contains ("(No MIDI Inputs available)"));
    EXPECT_TRUE (page.outputNotice().contains ("(No MIDI Output available)"));

    // A MIDI system with no ports lists none and says only that.
    start (false);
    RemoteControllerPreferencesPage empty (*engine);
    EXPECT_EQ (empty.inputNotice(), "(No MIDI Inputs available)");
    EXPECT_EQ (empty.outputNotice(), "(No MIDI Output available)");
}

} // namespace
} // namespace pt
