// The preferences window and its pages, driven through their controls without a display:
// what each control writes into the engine, the restoring of defaults behind its
// confirmation, and the slot counts reaching the deck panel.

#include "UiTestSupport.h"
#include "ui/AboutPreferencesPage.h"
#include "ui/DeckContainerPanel.h"
#include "ui/FileManagementPreferencesPage.h"
#include "ui/GlobalSettingsPreferencesPage.h"
#include "ui/HelpPreferencesPage.h"
#include "ui/LayoutPreferencesPage.h"
#include "ui/PreferencesWindow.h"

#include <cstring>
#include <vector>

namespace pt
{
namespace
{

// Registers the JUCE GUI environment with gtest, which takes ownership; the pointer only forces
// the call at static initialization.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

// Bundles a deck rig, a headless prompt built to answer yes, and a preferences window on the rig's
// engine.
struct PrefsRig
{
    DeckRig rig;
    HeadlessUserPrompt prompt { true };
    std::unique_ptr<PreferencesWindow> window;

    PrefsRig()
    {
        // The prompt is installed before the window is built, so every confirmation the window
        // asks reaches it.
        rig.eng().setUserPrompt (&prompt);
        window = std::make_unique<PreferencesWindow> (&rig.eng());
        window->setSize (624, 600);
    }
    // The window is destroyed first, then the engine's prompt pointer is cleared before the prompt
    // member itself is destroyed.
    ~PrefsRig()
    {
        window.reset();
        rig.eng().setUserPrompt (nullptr);
    }

    // Takes the page name without the "- " prefix shown in the list, and returns the selected page
    // cast to the requested type.
    template <typename Page>
    Page& show (const char* name)
    {
        EXPECT_TRUE (window->selectPage (juce::String (name)));
        auto* page = dynamic_cast<Page*> (window->currentPage());
        EXPECT_NE (page, nullptr) << name;
        return *page;
    }
    SettingsRecord& record() { return rig.eng().settingsRecord(); }
    // Copies the whole settings record (kSize bytes), so a test can show that not one byte
    // changed.
    std::vector<std::uint8_t> recordBytes() { return { record().data(), record().data() + SettingsRecord::kSize }; }
};

TEST (PreferencesWindow, ListsEveryPageInOrderShowsTheFirstAndReplacesThePageOnSelection)
{
    PrefsRig p;
    EXPECT_EQ (p.window->listTexts(),
               juce::StringArray ({ "- Global Settings", "- Layout", "- File Management", "- Timecode", "- Control CD Generator",
                                    "- Remote MIDI Control", "- MIDI Scripting", "- VST Plugins", "- About", "- Help" }));
    EXPECT_EQ (p.window->currentPageName(), "- Global Settings");
    ASSERT_NE (p.window->currentPage(), nullptr);
    EXPECT_EQ (p.window->currentPage()->getName(), "GlobalSettingsPreferencesPage");

    // Index 3 is Timecode, the fourth entry.
    p.window->selectPage (3);
    EXPECT_EQ (p.window->currentPage()->getName(), "TimecodePreferencesPage");
    // Four children means the previous page component was removed, not hidden.
    EXPECT_EQ (p.window->getNumChildComponents(), 4);   // list, page, two buttons: the old page is gone
    EXPECT_GT (p.window->currentPage()->getWidth(), 300);

    // A subsystem plugs its page in with one line; the entry keeps its place.
    PreferencesWindow::registerPage ("Remote MIDI Control", [] (Engine* e) {
        return std::make_unique<TitleOnlyPreferencesPage> ("PluggedPage", "Plugged", e);
    });
    EXPECT_EQ (PreferencesWindow::pageNames().indexOf ("Remote MIDI Control"), 5);
    EXPECT_TRUE (p.window->selectPage (juce::String ("- Remote MIDI Control")));
    EXPECT_EQ (p.window->currentPage()->getName(), "PluggedPage");
    // Registration belongs to the class, not the window, so the standard factory is put back to
    // keep later tests on it.
    PreferencesWindow::registerPage ("Remote MIDI Control", [] (Engine* e) {
        return std::make_unique<TitleOnlyPreferencesPage> ("RemoteControllerPreferencesPage", "Remote MIDI Control", e);
    });
}

TEST (PreferencesWindow, BuildingEveryPageWritesNothingAndAPageWithoutEngineChangesNothing)
{
    PrefsRig p;
    // A non-default tempo index makes it visible if any page writes its own value back while being
    // built.
    p.record().setTempoRangeIndex (9);          // a value the pages must read, not overwrite
    const auto before = p.recordBytes();
    // Every page is opened once; building pages must not touch the record.
    for (int i = 0; i < PreferencesWindow::pageNames().size(); ++i)
        p.window->selectPage (i);
    EXPECT_EQ (p.recordBytes(), before);

    // A page without an engine must take control changes and a restore without writing anywhere.
    GlobalSettingsPreferencesPage orphan (nullptr);
    orphan.tempoRange().setSelectedId (8, juce::sendNotificationSync);
    orphan.crossfaderCurvature().setToggleState (true, juce::sendNotificationSync);
    orphan.restoreDefaults();
    EXPECT_EQ (p.recordBytes(), before);
}

TEST (GlobalSettingsPreferencesPage, TempoRangeChoiceStoresItsIndexSpanAndReciprocal)
{
    PrefsRig p;
    auto& page = p.show<GlobalSettingsPreferencesPage> ("Global Settings");
    // Index is the choice's position, and span is twice the percentage: 2% gives 0.04, 16% gives
    // 0.32, 50% gives 1.0.
    struct Case { const char* text; int index; double span; };
    for (const auto& c : { Case { "16%", 7, 0.32 }, Case { "2%", 0, 0.04 }, Case { "8%", 3, 0.16 }, Case { "50%", 12, 1.0 } })
    {
        auto& box = page.tempoRange();
        int id = 0;
        // The item id is looked up by its text, so the case does not depend on how ids are
        // numbered.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == c.text)
                id = box.getItemId (i);
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (p.rig.eng().live().tempoRangeIndex.load(), c.index) << c.text;
        EXPECT_EQ (p.record().tempoRangeIndex(), c.index) << c.text;
        EXPECT_DOUBLE_EQ (p.rig.eng().pitchRange(), c.span) << c.text;
        EXPECT_DOUBLE_EQ (p.rig.eng().pitchRangeReciprocal(), 1.0 / c.span) << c.text;
    }
    // Id 8 gives a reciprocal of 3.125 = 1 / 0.32, the 16% span.
    page.tempoRange().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (p.rig.eng().pitchRangeReciprocal(), 3.125);
}

TEST (GlobalSettingsPreferencesPage, CurvatureToggleStoresTheInvertedFlagAndTheSliderTheCurve)
{
    PrefsRig p;
    auto& page = p.show<GlobalSettingsPreferencesPage> ("Global Settings");
    // The record stores the opposite of the toggle: on stores curvature-off as 0.
    page.crossfaderCurvature().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (p.record().crossfaderCurvatureOff(), 0);
    page.crossfaderCurvature().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (p.record().crossfaderCurvatureOff(), 1);

    // The slider value is divided by 100: 20 becomes 0.2 in both the live value and the record.
    page.curvature().setValue (20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (p.rig.eng().live().crossfaderCurve.load(), 0.2);
    EXPECT_DOUBLE_EQ (p.record().crossfaderCurve(), 0.2);
}

TEST (GlobalSettingsPreferencesPage, ConfirmedDefaultsRestoreEveryControlThroughItsHandler)
{
    PrefsRig p;
    auto& page = p.show<GlobalSettingsPreferencesPage> ("Global Settings");
    const auto send = juce::sendNotificationSync;
    // Every control is moved away from its default first, so each restored value below proves that
    // control's handler ran.
    page.tempoRange().setSelectedId (13, send);
    page.bpmThreshold().setSelectedId (4, send);
    page.crossfadeTime().setValue (80, send);
    page.lockPlayingDeck().setToggleState (true, send);
    page.spectralWaveform().setToggleState (false, send);
    page.crossfaderReverse().setToggleState (true, send);
    page.crossfaderCurvature().setToggleState (true, send);
    page.curvature().setValue (90, send);
    page.phoneSplit().setToggleState (true, send);

    // A declined confirmation must leave all values in place, checked here through the crossfade
    // time of 80.
    p.prompt.setAnswer (false);
    p.window->defaultSettingsClicked();
    EXPECT_EQ (p.record().automixCrossfadeSeconds(), 80) << "a cancelled question restores nothing";

    p.prompt.setAnswer (true);
    p.window->defaultSettingsClicked();
    // Each click asks once, so both clicks together make 2 questions.
    ASSERT_EQ (p.prompt.questionCount(), 2u);
    EXPECT_EQ (p.prompt.questions().back(), juce::String ("Confirm Restore\n") + PreferencesWindow::kRestoreQuestion);
    const auto& live = p.rig.eng().live();
    // Default index 3 is the 8% choice, which gives a span of 0.16.
    EXPECT_EQ (live.tempoRangeIndex.load(), 3);
    EXPECT_DOUBLE_EQ (p.rig.eng().pitchRange(), 0.16);
    EXPECT_EQ (live.bpmThresholdIndex.load(), 0);
    EXPECT_EQ (p.record().automixCrossfadeSeconds(), 15);
    EXPECT_EQ (live.lockPlayingDeck.load(), 0);
    EXPECT_EQ (p.record().spectralWaveform(), 1);
    EXPECT_EQ (p.record().crossfaderReverse(), 0);
    EXPECT_EQ (p.record().crossfaderCurvatureOff(), 1);
    EXPECT_DOUBLE_EQ (live.crossfaderCurve.load(), 0.5);
    EXPECT_EQ (live.monitorPhoneSplit.load(), 0);
}

TEST (FileManagementPreferencesPage, DefaultsResetTheSixPathsAndTheAboutPageRestoresNothing)
{
    PrefsRig p;
    auto& page = p.show<FileManagementPreferencesPage> ("File Management");
    using F = FileManagementPreferencesPage;
    // Each field gets a distinct path /elsewhere/fieldN. Field 0 is the music folder, 4 the
    // gatewarp folder and 5 the recording path.
    for (int f = 0; f < F::numFields; ++f)
        page.chosen (F::Field (f), juce::File ("/elsewhere/field" + juce::String (f)));
    // An empty File, as a cancelled chooser returns, leaves the audio path at field0.
    page.chosen (F::audio, juce::File());   // a cancelled chooser
    EXPECT_EQ (p.record().musicFolder(), "/elsewhere/field0");
    EXPECT_EQ (p.record().recordingPath(), "/elsewhere/field5");
    EXPECT_EQ (page.field (F::gatewarp).getText(), "/elsewhere/field4");

    // The prompt answers yes here, so all six paths return to the data folder's defaults.
    p.window->defaultSettingsClicked();
    const auto& folders = p.rig.eng().dataFolder();
    EXPECT_EQ (p.record().musicFolder(), folders.audio());
    EXPECT_EQ (p.record().samplesFolder(), folders.samples());
    // The iTunes file is the only default built from the data root rather than from a dataFolder
    // accessor.
    EXPECT_EQ (p.record().itunesLibraryFile(), p.rig.dataRoot() + "/iTunes/iTunes Music Library.xml");
    EXPECT_EQ (p.record().zezezevavFolder(), folders.zezezevavFiles());
    EXPECT_EQ (p.record().gatewarpFolder(), folders.gatewarpFiles());
    EXPECT_EQ (p.record().recordingPath(), folders.recordingFile());
    EXPECT_EQ (page.field (F::diskRecorder).getText().toStdString(), folders.recordingFile());

    // About has no defaults: no question, not a byte changed.
    page.chosen (F::samples, juce::File ("/elsewhere/again"));
    const auto before = p.recordBytes();
    const auto asked = p.prompt.questionCount();
    p.show<AboutPreferencesPage> ("About");
    p.window->defaultSettingsClicked();
    EXPECT_EQ (p.prompt.questionCount(), asked);
    EXPECT_EQ (p.recordBytes(), before);
}

TEST (LayoutPreferencesPage, SlotCountsReachTheDeckPanelOnlyWhenTheyChange)
{
    PrefsRig p;
    // Both counts start at 1 before the deck panel is built, so it opens with 2 slots.
    p.record().setLeftUtilityPanels (1);
    p.record().setRightUtilityPanels (1);
    DeckContainerPanel deckPanel (p.rig.eng(), 0);
    deckPanel.setSize (900, 400);
    int layouts = 0;
    // The callback counts layout changes and pushes the new counts into the panel.
    p.window->onLayoutChanged = [&] { ++layouts; deckPanel.syncSlotCounts(); };
    auto& page = p.show<LayoutPreferencesPage> ("Layout");
    const int builds = deckPanel.slotRebuildCount();

    // Combo ids are one above the counts they show: id 4 is "3". With 3 left and 1 right there are
    // 4 visible slots.
    page.leftPanels().setSelectedId (4, juce::sendNotificationSync);   // "3"
    EXPECT_EQ (p.record().leftUtilityPanels(), 3);
    EXPECT_EQ (layouts, 1);
    EXPECT_EQ (deckPanel.visibleSlotCount(), 4);
    EXPECT_EQ (deckPanel.slotRebuildCount(), builds + 1);

    // The same count again (the combo box fires, the value does not change): no layout.
    page.leftPanels().setSelectedId (4, juce::sendNotificationSync);
    page.leftPanels().onChange();
    EXPECT_EQ (layouts, 1);
    EXPECT_EQ (deckPanel.slotRebuildCount(), builds + 1);

    // Id 1 is "0", so 3 + 0 = 3 slots.
    page.rightPanels().setSelectedId (1, juce::sendNotificationSync);  // "0"
    EXPECT_EQ (p.record().rightUtilityPanels(), 0);
    EXPECT_EQ (deckPanel.visibleSlotCount(), 3);

    page.fontSize().setSelectedId (20, juce::sendNotificationSync);
    page.language().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.record().libraryFontSize(), 20);
    EXPECT_EQ (p.record().languageFileName(), "de.mo");

    // The restore resets both counts to 1, and the panel shrinks to 1 + 1 = 2 slots through
    // onLayoutChanged.
    p.window->defaultSettingsClicked();
    EXPECT_EQ (p.record().leftUtilityPanels(), 1);
    EXPECT_EQ (p.record().rightUtilityPanels(), 1);
    EXPECT_EQ (p.record().libraryFontSize(), 14);
    EXPECT_EQ (p.record().languageIndex(), 0);
    EXPECT_EQ (p.record().mixerOrderAbcd(), 1);
    EXPECT_EQ (deckPanel.visibleSlotCount(), 2);
}

TEST (HelpPreferencesPage, OpensAManualThatCoversEveryPanelAndPreferencesPage)
{
    PrefsRig p;
    auto& help = p.show<HelpPreferencesPage> ("Help");
    EXPECT_EQ (help.openButton().getButtonText(), "Open Platterama Reference Manual");
    const auto manual = HelpPreferencesPage::manualFile (&p.rig.eng());
    ASSERT_TRUE (manual.existsAsFile());
    const auto text = manual.loadFileAsString();
    // The manual is HTML, so each panel kind's "&" must appear as "&amp;". "Off" is not a panel
    // and is skipped.
    auto headings = DeckContainerPanel::kindNames();
    headings.removeString ("Off");
    for (auto& kind : headings)
        EXPECT_TRUE (text.contains (kind.replace ("&", "&amp;"))) << kind;
    for (const auto& page : PreferencesWindow::pageNames())
        EXPECT_TRUE (text.contains (page)) << page;
    for (const auto* topic : { "id=\"loading\"", "id=\"deck\"", "id=\"envelopes\"", "id=\"cli\"" })
        EXPECT_TRUE (text.contains (topic)) << topic;
    // Every picture it shows is there.
    for (auto at = text.indexOf ("src=\""); at >= 0; at = text.indexOf (at + 1, "src=\""))
    {
        const auto name = text.substring (at + 5).upToFirstOccurrenceOf ("\"", false, false);
        EXPECT_TRUE (manual.getParentDirectory().getChildFile (name).existsAsFile()) << name;
    }
}

} // namespace
} // namespace pt
