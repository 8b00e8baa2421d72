// The VST Plugins page and the deck's "VST" panel, driven through their controls without a
// display: a scan that meets a good plug-in and a hanging one, the list kept across
// openings of the page, the master-output switches, and a plug-in chosen for the slot.

#include "UiTestSupport.h"
#include "plugins/HostedPlugin.h"
#include "ui/DeckContainerPanel.h"
#include "ui/DeckVstPanel.h"
#include "ui/PreferencesWindow.h"
#include "ui/VstPluginsPreferencesPage.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace pt
{
namespace
{

// The same GUI runtime registration as in the panel tests, so the pages and their timers have a
// message manager.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

// Short scanner timings, so that a hanging plug-in brings up its box after one second and the
// tests do not wait out the default timings.
IPCPluginScanner::Timing quick()
{
    IPCPluginScanner::Timing t;
    t.silentPollsForDead = 100;
    t.hangBoxAfterMs = 1000;
    t.waitAfterKillMs = 250;
    return t;
}

// A real scan of a folder with one working plug-in and one that hangs. The hang box appears, Skip
// marks the hanging one CRASHED, and both fill the table. A master switch routes slot A, and both
// the list and the switch survive reopening the page.
TEST (VstPluginsPreferencesPage, ScansAFolderShowsTheHangBoxAndKeepsTheList)
{
    // The scanner program is found through this variable; it is overwritten (third argument 1) and
    // removed at the end of the test.
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    DeckRig rig;
    // createTempFile only returns an unused name; the next line makes the directory.
    const auto folder = juce::File::createTempFile ("vst");
    folder.createDirectory();
    // An installed plug-in is linked in, and the link is checked because the test needs it; the
    // hanging test plug-in is copied instead.
    ASSERT_EQ (symlink ("/usr/lib/vst/3BandEQ-vst.so", folder.getChildFile ("3BandEQ-vst.so").getFullPathName().toRawUTF8()), 0);
    juce::File (PT_TEST_VST_DIR "/hang/libpt_test_vst_hang.so").copyFileTo (folder.getChildFile ("hang.so"));

    {
        VstPluginsPreferencesPage page (&rig.eng(), quick());
        page.setSize (624, 500);
        auto& scan = page.scanPanel();
        EXPECT_EQ (scan.scanButton().getButtonText(), "Scan & Verify");
        EXPECT_EQ (scan.cancelButton().getButtonText(), "Cancel");
        EXPECT_EQ (scan.folderBox().getItemText (scan.folderBox().getNumItems() - 1), "Choose plugin dir!");
        // No entry in the folder box may show this marker name.
        for (int i = 0; i < scan.folderBox().getNumItems(); ++i)
            EXPECT_FALSE (scan.folderBox().getItemText (i).contains ("__ZQX_CACHE__"));

        // dontSendNotification sets the text without running the box's handler; startScan then
        // reads the path from the box.
        scan.folderBox().setText (folder.getFullPathName(), juce::dontSendNotification);
        scan.startScan();
        bool boxSeen = false;
        // Polls for up to 300 × 20 ms = 6 s; drainMessages delivers the scanner's messages on this
        // thread, since no message loop runs in the test.
        for (int i = 0; i < 300 && scan.isScanning(); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            scan.drainMessages();
            // Skip is pressed only the first time the box shows.
            if (scan.isHangBoxVisible() && ! boxSeen)
            {
                boxSeen = true;
                scan.hangingBox().skipButton().onClick();   // the user presses "Skip"
            }
        }
        // Allows up to 10 s more for the scan to finish after the skip.
        ASSERT_TRUE (scan.waitForScanToEnd (10000));
        scan.drainMessages();
        EXPECT_TRUE (boxSeen);
        EXPECT_FALSE (scan.isHangBoxVisible());
        EXPECT_EQ (scan.statusText(), "done");

        auto& table = scan.resultsTable();
        ASSERT_EQ (table.plugins().size(), 2u);
        juce::StringArray verified, names;
        // Rows are looked up by name below, not by position.
        for (int row = 0; row < 2; ++row)
        {
            names.add (table.cellText (row, 0));
            verified.add (table.cellText (row, 2));
            EXPECT_EQ (table.cellText (row, 1), "VST");
            EXPECT_EQ (table.cellText (row, 5), "FX");
        }
        EXPECT_TRUE (names.contains ("3 Band EQ")) << names.joinIntoString (",");
        EXPECT_EQ (verified[names.indexOf ("3 Band EQ")], "OK");
        EXPECT_EQ (verified[names.indexOf ("hang")], "CRASHED");
        // Columns count from 0: name, format, verification, then kind at 5 and inputs/outputs at
        // 7.
        EXPECT_EQ (table.table().getHeader().getColumnName (7), "Inputs/Outputs");

        // The routing switches move a slot to the master output.
        EXPECT_EQ (page.masterSwitch (2).getButtonText(), "Apply VST slot C to master output");
        // Switches count from 0 and are labelled by letter, so index 2 is slot C and index 0 here
        // is slot A.
        page.masterSwitch (0).setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (rig.eng().vstSlot (0)->appliesToMaster());
    }

    // Written when the page closed; read when it opens again.
    VstPluginsPreferencesPage again (&rig.eng(), quick());
    // This page reads what the first page wrote on closing: both plug-ins and slot A's switch.
    EXPECT_EQ (again.scanPanel().resultsTable().plugins().size(), 2u);
    EXPECT_TRUE (rig.eng().knownPluginsFile().loadFileAsString().contains ("pluginList"));
    EXPECT_TRUE (again.masterSwitch (0).getToggleState());
    // The folder and the variable are cleaned up only if no ASSERT above ended the test early.
    folder.deleteRecursively();
    unsetenv ("PLATTERAMA_SCANNER");
}

/** A folder holding links to the named plug-ins of /usr/lib/vst. */
juce::File folderWith (std::initializer_list<const char*> names)
{
    // The links are not checked, so a plug-in missing from /usr/lib/vst leaves a dangling link in
    // the folder.
    const auto folder = juce::File::createTempFile ("vst");
    folder.createDirectory();
    for (const auto* name : names)
        symlink ((std::string ("/usr/lib/vst/") + name).c_str(), folder.getChildFile (name).getFullPathName().toRawUTF8());
    return folder;
}

// Waits up to 60 s; since this ASSERT sits in a helper, a timeout returns only from scanToEnd and
// the calling test goes on.
void scanToEnd (PluginScannerComponent& scan, const juce::File& folder)
{
    scan.folderBox().setText (folder.getFullPathName(), juce::dontSendNotification);
    scan.startScan();
    ASSERT_TRUE (scan.waitForScanToEnd (60000));
    // Delivers the end-of-scan messages so that the table and the status are current.
    scan.drainMessages();
}

/** The list file's rows as "name=verified", sorted and joined by commas. */
juce::String namesIn (const juce::File& listFile)
{
    // Reads the file into a fresh list, apart from any engine's copy of it.
    KnownPlugins list;
    KnownPluginsFile::read (listFile, list);
    juce::StringArray names;
    for (const auto& p : list)
        names.add (p.description.name + "=" + verifiedText (p.state));
    // Sorted so that the result does not depend on the file's row order.
    names.sort (true);
    return names.joinIntoString (",");
}

// Options for a second engine on the rig's data root, so both engines use one known-plugins file;
// MIDI threads stay off.
Engine::Options sameRootAs (DeckRig& rig)
{
    Engine::Options o;
    o.dataRoot = juce::String (rig.dataRoot());
    o.userMusicFolder = juce::String (rig.dataRoot());
    o.startMidiThreads = false;
    return o;
}

// Two engines share one data root. Whichever page closes first, the file ends with every plug-in
// either scan found and the switch set on the other page.
TEST (VstPluginsPreferencesPage, TwoInstancesClosingTheirPagesKeepEachOthersScans)
{
    // Two decks in one host share the data folder. Each opens its page; one scans, the
    // other only looks (or moves a switch), and they close in either order.
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    const auto eqFolder = folderWith ({ "3BandEQ-vst.so" });
    const auto reverbFolder = folderWith ({ "MVerb-vst.so" });
    DeckRig rig;
    Engine other (sameRootAs (rig));
    const auto listFile = rig.eng().knownPluginsFile();

    {
        auto looking = std::make_unique<VstPluginsPreferencesPage> (&other, quick());
        auto scanning = std::make_unique<VstPluginsPreferencesPage> (&rig.eng(), quick());
        // Only one page scans; the other keeps the list it read when it opened.
        scanToEnd (scanning->scanPanel(), eqFolder);
        scanning.reset();   // the scan's instance closes first
        looking.reset();    // then the one that changed nothing
    }
    // The page that changed nothing closed last and did not wipe the EQ.
    EXPECT_EQ (namesIn (listFile), juce::String ("3BandEQ-vst=OK"));

    {
        // The other order, with a switch moved by the instance that closes last; it read
        // the list before the reverb was scanned.
        auto switching = std::make_unique<VstPluginsPreferencesPage> (&other, quick());
        auto scanning = std::make_unique<VstPluginsPreferencesPage> (&rig.eng(), quick());
        // Set before the reverb scan, on a page whose list lacks the reverb.
        switching->masterSwitch (1).setToggleState (true, juce::sendNotificationSync);
        scanToEnd (scanning->scanPanel(), reverbFolder);
        scanning.reset();
        switching.reset();
    }
    // The switching page closed last and kept the reverb that the other page added.
    EXPECT_EQ (namesIn (listFile), juce::String ("3BandEQ-vst=OK,MVerb-vst=OK"));
    KnownPlugins list;
    MasterRouting switches {};
    KnownPluginsFile::read (listFile, list, &switches);
    // Only slot B's switch, index 1, is on.
    EXPECT_EQ (switches, (MasterRouting { false, true, false, false }));
    EXPECT_EQ (other.knownPlugins().size(), 2u) << "the instance that wrote last knows the merged list";

    eqFolder.deleteRecursively();
    reverbFolder.deleteRecursively();
    unsetenv ("PLATTERAMA_SCANNER");
}

// After a good scan, a rescan with the scanner path pointing nowhere keeps both rows as OK and
// leaves the file and the engine's list unchanged. The user is told why through the prompt.
TEST (VstPluginsPreferencesPage, ARescanWithoutTheScannerKeepsTheListAndSaysWhy)
{
    // The list knows the EQ as OK; the scanner is gone when the user rescans.
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    const auto folder = folderWith ({ "3BandEQ-vst.so", "MVerb-vst.so" });
    DeckRig rig;
    // A prompt that records its notices instead of showing them, so the test can read the message.
    HeadlessUserPrompt prompt;
    rig.eng().setUserPrompt (&prompt);
    {
        VstPluginsPreferencesPage page (&rig.eng(), quick());
        scanToEnd (page.scanPanel(), folder);
    }
    const auto before = namesIn (rig.eng().knownPluginsFile());
    ASSERT_EQ (before, juce::String ("3BandEQ-vst=OK,MVerb-vst=OK"));

    // A path with no program at it, so starting the scanner fails.
    setenv ("PLATTERAMA_SCANNER", "/nonexistent/CX-plugin-scanner", 1);
    {
        VstPluginsPreferencesPage page (&rig.eng(), quick());
        auto& scan = page.scanPanel();
        scanToEnd (scan, folder);
        // The status names the failure; the streamed text shows the actual status when it does
        // not.
        EXPECT_TRUE (scan.statusText().contains ("scanner missing")) << scan.statusText();
        ASSERT_EQ (scan.resultsTable().plugins().size(), 2u);
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ (scan.resultsTable().cellText (row, 2), "OK") << "row " << row;
    }
    EXPECT_EQ (namesIn (rig.eng().knownPluginsFile()), before);
    EXPECT_EQ (rig.eng().knownPlugins().size(), 2u) << "the slots still offer both";
    ASSERT_FALSE (prompt.notices().empty());
    EXPECT_TRUE (prompt.notices().back().contains ("scanner is missing")) << prompt.notices().back();

    // The prompt is unset before the local object is destroyed at the end of the test.
    rig.eng().setUserPrompt (nullptr);
    folder.deleteRecursively();
    unsetenv ("PLATTERAMA_SCANNER");
}

// Closing the page while a plug-in hangs, with no one pressing Skip, must return without waiting
// for the scan and must end the scanner process.
TEST (VstPluginsPreferencesPage, ClosingDuringAHangingScanStopsAndKillsTheScanner)
{
    // A plug-in that hangs keeps the scanner pinging; nobody presses "Skip" and the user
    // closes the page.
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    DeckRig rig;
    const auto folder = juce::File::createTempFile ("vst");
    folder.createDirectory();
    juce::File (PT_TEST_VST_DIR "/hang/libpt_test_vst_hang.so").copyFileTo (folder.getChildFile ("hang.so"));

    auto page = std::make_unique<VstPluginsPreferencesPage> (&rig.eng(), quick());
    auto& scan = page->scanPanel();
    scan.folderBox().setText (folder.getFullPathName(), juce::dontSendNotification);
    scan.startScan();
    // Waits up to 1000 × 20 ms = 20 s for the hang box.
    for (int i = 0; i < 1000 && ! scan.isHangBoxVisible(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        scan.drainMessages();
    }
    ASSERT_TRUE (scan.isHangBoxVisible()) << "the hanging plug-in did not show the box";
    // The scanner's process id is read now, because the page and its scanner go away below.
    const pid_t child = scan.scannerProcess();
    ASSERT_GT (child, 0);

    // Only a hang detector: if closing waits for the scan, press "Skip" after a minute so
    // that the test ends, and fail.
    std::mutex watch;
    std::condition_variable closedSignal;
    bool closed = false, skipNeeded = false;
    // A copy of the Skip handler, taken before the page is destroyed.
    auto skip = scan.hangingBox().onSkip;
    // Waits up to 60 s for the close to be signalled; on timeout it presses Skip and records that
    // it had to.
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (watch);
        if (! closedSignal.wait_for (lock, std::chrono::seconds (60), [&] { return closed; }))
        {
            skipNeeded = true;
            skip();
        }
    });
    // Times only the destruction of the page; the time is printed below.
    const auto started = std::chrono::steady_clock::now();
    page.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    {
        // Set under the mutex so that the watchdog's predicate sees it.
        std::lock_guard<std::mutex> lock (watch);
        closed = true;
    }
    closedSignal.notify_all();
    watchdog.join();

    EXPECT_FALSE (skipNeeded) << "closing the page waited for the hanging scan";
    // kill with signal 0 sends nothing; it fails once no process with that id exists.
    EXPECT_NE (kill (child, 0), 0) << "the scanner child lives on";
    std::cout << "closing the page during a hanging scan took "
              << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms\n";
    folder.deleteRecursively();
    unsetenv ("PLATTERAMA_SCANNER");
}

// The preferences window finds the VST page by its title, and selecting it shows a
// VstPluginsPreferencesPage.
TEST (VstPluginsPreferencesPage, TakesItsPlaceInThePreferencesWindow)
{
    DeckRig rig;
    PreferencesWindow window (&rig.eng());
    ASSERT_TRUE (window.selectPage (juce::String ("- VST Plugins")));
    EXPECT_NE (dynamic_cast<VstPluginsPreferencesPage*> (window.currentPage()), nullptr);
}

// The list holds one OK plug-in and one crashed one, and the panel offers only the loadable one.
// It loads that plug-in into slot A, remaps a parameter box and drives the knob, dry/wet and on
// switch. It also follows commands from elsewhere and empties the slot.
TEST (DeckVstPanel, PutsAKnownPluginInTheSlotAndDrivesItsControls)
{
    DeckRig rig;
    juce::PluginDescription eq;
    juce::String error;
    // Reads the plug-in's description straight from the file, without a scan.
    ASSERT_TRUE (HostedPlugin::describeFile ("/usr/lib/vst/3BandEQ-vst.so", eq, error)) << error;
    KnownPlugins list { { eq, ScanState::Ok }, { eq, ScanState::Crashed } };
    // The second entry is the same plug-in under another name, in the Crashed state.
    list[1].description.name = "broken";
    rig.eng().setKnownPlugins (list);   // as a scan on the preferences page leaves it

    // Kind 16 in the container's menu is the VST panel.
    EXPECT_EQ (DeckContainerPanel::kindNames()[16], "VST");
    DeckVstPanel panel (rig.eng(), 0);
    panel.setSize (200, 160);
    EXPECT_EQ (panel.pluginBox().getNumItems(), 2) << "the empty slot and the one loadable plug-in";

    // Item 1 is the first plug-in, after the empty slot at item 0.
    ASSERT_TRUE (panel.choosePlugin (1));
    auto* slot = rig.eng().vstSlot (0);
    EXPECT_TRUE (slot->hasPlugin());
    // Each box shows "index: name"; a newly loaded plug-in maps box 0 to parameter 0 and box 1 to
    // parameter 1.
    EXPECT_EQ (panel.parameterBox (0).getText(), "0: Low");
    EXPECT_EQ (panel.parameterBox (1).getText(), "1: Mid");

    // Ids are the parameter index plus 2, so id 6 picks parameter 4.
    panel.parameterBox (1).setSelectedId (4 + 2, juce::sendNotificationSync);   // "4: Low-Mid Freq"
    EXPECT_EQ (slot->mappedParameter (1), 4);
    panel.parameterKnob (1).setValue (1.0, juce::sendNotificationSync);
    // getParameter is read by knob number, 1, which now drives parameter 4.
    EXPECT_NEAR (slot->getParameter (1), 1.0, 1.0e-6);
    panel.dryWetSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slot->getDryWet(), 0.25);
    // The toggle state is set first, then onClick runs the handler that passes it on to the slot.
    panel.onButton().setToggleState (true, juce::sendNotificationSync);
    panel.onButton().onClick();
    EXPECT_EQ (slot->getOn(), 1.0);

    // A command from elsewhere shows on the panel.
    rig.set (CommandIndex::VstDryWet, 0.8f);
    // rig.set writes the dry/wet command and rig.press presses the routing switch, both without
    // going through the panel.
    rig.press (CommandIndex::VstRouting);
    panel.refreshFromEngine();
    EXPECT_NEAR (panel.dryWetSlider().getValue(), 0.8, 1.0e-6);
    // The routing press lights the send button after the refresh.
    EXPECT_TRUE (panel.sendButton().getToggleState());

    // Item 0 is the empty slot; choosing it unloads the plug-in and resets the parameter boxes.
    ASSERT_TRUE (panel.choosePlugin (0));
    EXPECT_FALSE (slot->hasPlugin());
    EXPECT_EQ (panel.parameterBox (0).getText(), "(none)");
}

} // namespace
} // namespace pt
