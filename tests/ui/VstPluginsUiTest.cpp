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
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace pt
{
namespace
{

const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

IPCPluginScanner::Timing quick()
{
    IPCPluginScanner::Timing t;
    t.silentPollsForDead = 100;
    t.hangBoxAfterMs = 1000;
    t.waitAfterKillMs = 250;
    return t;
}

TEST (VstPluginsPreferencesPage, ScansAFolderShowsTheHangBoxAndKeepsTheList)
{
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    DeckRig rig;
    const auto folder = juce::File::createTempFile ("vst");
    folder.createDirectory();
    ASSERT_EQ (symlink ("/usr/lib/vst/3BandEQ-vst.so", folder.getChildFile ("3BandEQ-vst.so").getFullPathName().toRawUTF8()), 0);
    juce::File (PT_TEST_VST_DIR "/hang/libpt_test_vst_hang.so").copyFileTo (folder.getChildFile ("hang.so"));

    {
        VstPluginsPreferencesPage page (&rig.eng(), quick());
        page.setSize (624, 500);
        auto& scan = page.scanPanel();
        EXPECT_EQ (scan.scanButton().getButtonText(), "Scan & Verify");
        EXPECT_EQ (scan.cancelButton().getButtonText(), "Cancel");
        EXPECT_EQ (scan.folderBox().getItemText (scan.folderBox().getNumItems() - 1), "Choose plugin dir!");
        for (int i = 0; i < scan.folderBox().getNumItems(); ++i)
            EXPECT_FALSE (scan.folderBox().getItemText (i).contains ("__ZQX_CACHE__"));

        scan.folderBox().setText (folder.getFullPathName(), juce::dontSendNotification);
        scan.startScan();
        bool boxSeen = false;
        for (int i = 0; i < 300 && scan.isScanning(); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            scan.drainMessages();
            if (scan.isHangBoxVisible() && ! boxSeen)
            {
                boxSeen = true;
                scan.hangingBox().skipButton().onClick();   // the user presses "Skip"
            }
        }
        ASSERT_TRUE (scan.waitForScanToEnd (10000));
        scan.drainMessages();
        EXPECT_TRUE (boxSeen);
        EXPECT_FALSE (scan.isHangBoxVisible());
        EXPECT_EQ (scan.statusText(), "done");

        auto& table = scan.resultsTable();
        ASSERT_EQ (table.plugins().size(), 2u);
        juce::StringArray verified, names;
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
        EXPECT_EQ (table.table().getHeader().getColumnName (7), "Inputs/Outputs");

        // The routing switches move a slot to the master output.
        EXPECT_EQ (page.masterSwitch (2).getButtonText(), "Apply VST slot C to master output");
        page.masterSwitch (0).setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (rig.eng().vstSlot (0)->appliesToMaster());
    }

    // Written when the page closed; read when it opens again.
    VstPluginsPreferencesPage again (&rig.eng(), quick());
    EXPECT_EQ (again.scanPanel().resultsTable().plugins().size(), 2u);
    EXPECT_TRUE (rig.eng().knownPluginsFile().loadFileAsString().contains ("pluginList"));
    EXPECT_TRUE (again.masterSwitch (0).getToggleState());
    folder.deleteRecursively();
    unsetenv ("PLATTERAMA_SCANNER");
}

TEST (VstPluginsPreferencesPage, TakesItsPlaceInThePreferencesWindow)
{
    DeckRig rig;
    PreferencesWindow window (&rig.eng());
    ASSERT_TRUE (window.selectPage (juce::String ("- VST Plugins")));
    EXPECT_NE (dynamic_cast<VstPluginsPreferencesPage*> (window.currentPage()), nullptr);
}

TEST (DeckVstPanel, PutsAKnownPluginInTheSlotAndDrivesItsControls)
{
    DeckRig rig;
    juce::PluginDescription eq;
    juce::String error;
    ASSERT_TRUE (HostedPlugin::describeFile ("/usr/lib/vst/3BandEQ-vst.so", eq, error)) << error;
    KnownPlugins list { { eq, ScanState::Ok }, { eq, ScanState::Crashed } };
    list[1].description.name = "broken";
    rig.eng().setKnownPlugins (list);   // as a scan on the preferences page leaves it

    EXPECT_EQ (DeckContainerPanel::kindNames()[16], "VST");
    DeckVstPanel panel (rig.eng(), 0);
    panel.setSize (200, 160);
    EXPECT_EQ (panel.pluginBox().getNumItems(), 2) << "the empty slot and the one loadable plug-in";

    ASSERT_TRUE (panel.choosePlugin (1));
    auto* slot = rig.eng().vstSlot (0);
    EXPECT_TRUE (slot->hasPlugin());
    EXPECT_EQ (panel.parameterBox (0).getText(), "0: Low");
    EXPECT_EQ (panel.parameterBox (1).getText(), "1: Mid");

    panel.parameterBox (1).setSelectedId (4 + 2, juce::sendNotificationSync);   // "4: Low-Mid Freq"
    EXPECT_EQ (slot->mappedParameter (1), 4);
    panel.parameterKnob (1).setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (slot->getParameter (1), 1.0, 1.0e-6);
    panel.dryWetSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slot->getDryWet(), 0.25);
    panel.onButton().setToggleState (true, juce::sendNotificationSync);
    panel.onButton().onClick();
    EXPECT_EQ (slot->getOn(), 1.0);

    // A command from elsewhere shows on the panel.
    rig.set (CommandIndex::VstDryWet, 0.8f);
    rig.press (CommandIndex::VstRouting);
    panel.refreshFromEngine();
    EXPECT_NEAR (panel.dryWetSlider().getValue(), 0.8, 1.0e-6);
    EXPECT_TRUE (panel.sendButton().getToggleState());

    ASSERT_TRUE (panel.choosePlugin (0));
    EXPECT_FALSE (slot->hasPlugin());
    EXPECT_EQ (panel.parameterBox (0).getText(), "(none)");
}

} // namespace
} // namespace pt
