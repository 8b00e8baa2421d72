// The MIDI Scripting page, headless: the script's port switches open its own ports and
// write the setup, choosing a file starts the script, the log shows what the script said,
// and the page renders.

#include "TempDataRoot.h"
#include "UiTestSupport.h"

#include "midi/VirtualMidiPortSystem.h"
#include "ui/MidiScriptingPreferencesPage.h"
#include "ui/PreferencesWindow.h"

#include <fstream>
#include <set>

namespace pt
{
namespace
{

// Checks the MIDI Scripting preferences page headless against an Engine with one virtual input and
// one virtual output. The page's switches open the script engine's ports, not the mapping's. An
// echo script written into the root's script_files folder is started from the page, logs a line
// and sends received messages back out. The test checks the setup file and a render. The page
// lives in its own scope, and a PreferencesWindow then reopens it and shows the script file
// already chosen.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

TEST (MidiScriptingPageUi, SwitchesPortsStartsTheChosenScriptShowsItsLogAndRenders)
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    ports.addInput ("Pads In");
    ports.addOutput ("Pads Out");
    auto options = root.options();
    options.midiPorts = &ports;
    Engine engine (options);
    HeadlessUserPrompt prompt;
    engine.setUserPrompt (&prompt);

    {
        MidiScriptingPreferencesPage page (engine);
        EXPECT_EQ (page.statusText(), "Stopped");
        EXPECT_EQ (page.fileText(), MidiScriptingPreferencesPage::kNoFile);
        ASSERT_EQ (page.inputSwitches().size(), 1u);
        ASSERT_EQ (page.outputSwitches().size(), 1u);
        EXPECT_FALSE (page.stopButton().isEnabled());

        page.inputSwitches()[0]->setToggleState (true, juce::dontSendNotification);
        page.inputSwitches()[0]->onClick();
        page.outputSwitches()[0]->setToggleState (true, juce::dontSendNotification);
        page.outputSwitches()[0]->onClick();
        EXPECT_TRUE (engine.scriptEngine().isInputOpen (0));
        EXPECT_TRUE (engine.scriptEngine().isOutputOpen (0));
        // The mapping's device list stays empty, so the switches only reached the script engine.
        EXPECT_EQ (engine.midiDevices().openInputs().size(), 0u);   // the script's ports, not the mapping's

        const juce::File script (juce::String (root.path()) + "/script_files/echo.c");
        std::ofstream (script.getFullPathName().toStdString())
            << "void OnMidiMessageReceived(const string &in name, int status, int data, int value) { sendMidiMessage(status, data, value); }\n"
               "void OnTimerCallback() {}\nvoid OnStart() { log(\"hello from the script\"); }\nvoid OnStop() {}\n";
        // Choosing the file starts the script at once, and OnStart's log call appears with the
        // page's log prefix.
        page.useScriptFile (script);
        EXPECT_EQ (page.statusText(), "Running");
        EXPECT_EQ (page.fileText(), script.getFullPathName());
        EXPECT_TRUE (page.stopButton().isEnabled());
        EXPECT_TRUE (page.logText().contains ("Midi Scripting Log Message: hello from the script")) << page.logText();

        ports.play (0, { 0x90, 36, 127 });
        // The echo is sent from another thread, so the loop polls up to 5 seconds for output port
        // 0.
        for (int i = 0; i < 2500 && ports.sentTo (0).empty(); ++i)
            juce::Thread::sleep (2);
        EXPECT_EQ (ports.sentTo (0), (std::vector<std::vector<std::uint8_t>> { { 0x90, 36, 127 } }));
        page.refreshState();

        // The setup file records both port names and the script's full path.
        const auto setup = juce::parseXML (engine.scriptSetupFile());
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getChildByName ("MIDIINPUT")->getStringAttribute ("name"), "Pads In");
        EXPECT_EQ (setup->getChildByName ("MIDIOUTPUT")->getStringAttribute ("name"), "Pads Out");
        EXPECT_EQ (setup->getChildByName ("script")->getStringAttribute ("file"), script.getFullPathName());

        // The page is sized before the snapshot, and more than four distinct colours show that it
        // drew.
        page.setSize (520, 520);
        const auto shot = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
        std::set<juce::uint32> colours;
        for (int y = 0; y < shot.getHeight(); y += 3)
            for (int x = 0; x < shot.getWidth(); x += 3)
                colours.insert (pixels.getPixelColour (x, y).getARGB());
        EXPECT_GT (colours.size(), 4u);

        page.stopButton().onClick();
        EXPECT_EQ (page.statusText(), "Stopped");
    }
    {
        // Its place in the preferences window, showing the script chosen above.
        PreferencesWindow window (&engine);
        // Pages are selected by their title text in the window's list.
        ASSERT_TRUE (window.selectPage (juce::String ("- MIDI Scripting")));
        auto* page = dynamic_cast<MidiScriptingPreferencesPage*> (window.currentPage());
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getName(), "MidiScriptingPreferencesPage");
        EXPECT_TRUE (page->fileText().endsWith ("echo.c"));
    }
    // prompt is declared after engine, so it is destroyed first. Clearing the pointer keeps the
    // engine from holding it while the engine is destroyed.
    engine.setUserPrompt (nullptr);
}

} // namespace
} // namespace pt
