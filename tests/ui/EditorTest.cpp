// The editor's header, deck panel, utility slots and frame, driven like a user would and
// read back like the timers do, without a display.

#include "UiTestSupport.h"
#include "engine/CommandTable.h"
#include "ui/CPlatteramaVstMiniEditor.h"

#include <thread>

namespace pt
{
namespace
{

// Google Test takes ownership of the environment and sets it up before any test runs. The pointer
// is kept only so that registration happens while static variables are initialised.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

TEST (HeaderMiniComponent, MasterVolumeKnobFollowsTheEngineOnlyForChangesOfAtLeastOneHundredth)
{
    DeckRig rig;
    HeaderMiniComponent header (rig.eng());
    header.setSize (512, 40);

    auto& knob = header.masterVolumeSlider();
    // Synchronous notification runs the knob's callback before the next line, so the engine
    // already holds the value.
    knob.setValue (0.5, juce::sendNotificationSync);                                   // the user turns the knob
    EXPECT_DOUBLE_EQ (rig.eng().master().volume(), 0.5);

    struct Case { double engineValue; double shown; };
    // The knob follows the engine only when the engine's value differs from the knob's by at least
    // 0.01. 0.509 and 0.491 are 0.009 from 0.5, so the knob stays put. 0.51 is exactly 0.01 away,
    // so it moves. 0.2099 is 0.0099 from 0.2, so it stays.
    for (const auto& c : { Case { 0.509, 0.5 }, Case { 0.491, 0.5 }, Case { 0.51, 0.51 }, Case { 0.2, 0.2 }, Case { 0.2099, 0.2 } })
    {
        rig.eng().setMasterVolume (c.engineValue);            // a controller moves it
        header.refreshFromEngine();
        EXPECT_DOUBLE_EQ (knob.getValue(), c.shown) << c.engineValue;
        EXPECT_DOUBLE_EQ (rig.eng().master().volume(), c.engineValue) << "mirroring must not write back";
    }
}

TEST (HeaderMiniComponent, SnapButtonTogglesTheCommandAndShowsTheDeckFlag)
{
    DeckRig rig;
    HeaderMiniComponent header (rig.eng());
    EXPECT_FALSE (header.snapButton().getToggleState());
    // A click sets deck 0's quantise flag, and the button's toggle shows that flag.
    header.snapButton().onClick();
    EXPECT_EQ (rig.eng().live().decks[0].quantise.load(), 1);
    EXPECT_TRUE (header.snapButton().getToggleState());

    // Setting the Snap command again, as MIDI would, turns the flag off. After the refresh the
    // button shows the deck flag rather than the command's value.
    rig.eng().commands().set (CommandIndex::Snap, 1.0f);    // from MIDI
    header.refreshFromEngine();
    EXPECT_FALSE (header.snapButton().getToggleState());

    EXPECT_EQ (header.snapButton().getTooltip(),
               "Snap & Quant:\n-Snaps to the closest beat for cues and loops.\n-Skips seamlessly among cues (quantized jump).\n-Trigger envelopes quantized.");
}

TEST (HeaderMiniComponent, CancelledChooserLoadsNothing)
{
    DeckRig rig;
    HeaderMiniComponent header (rig.eng());
    // A default File is what a cancelled chooser gives. The deck must hold no frames and keep an
    // empty path.
    header.fileChosen (juce::File());
    EXPECT_FALSE (rig.deck().holdsFrames());
    EXPECT_EQ (rig.deck().trackInfo().path, "");
}

TEST (DeckComponent, TransportPitchAndNudgeControlsSendTheirCommands)
{
    DeckRig rig;
    // A 10-second test signal is installed so that play has something to play.
    rig.install ([] (int i) { return 0.3 * std::sin (i * 0.05); }, 44100 * 10);
    DeckComponent deck (rig.eng(), 0);
    deck.setSize (480, 300);

    deck.playButton().onClick();
    EXPECT_EQ (rig.deck().playing.load(), 1);
    deck.refreshFromEngine();
    EXPECT_TRUE (deck.playButton().getToggleState());
    deck.playButton().onClick();
    EXPECT_EQ (rig.deck().playing.load(), 0);

    // The fader sends the command value; the deck keeps it inverted (the fader's top is slower).
    deck.pitchSlider().setValue (0.8, juce::sendNotificationSync);
    // The stored value is 1 - 0.8.
    EXPECT_NEAR (rig.deck().pitchSlider.load(), 0.2, 1e-6);
    // Reset puts both the deck and the fader back to the centre, 0.5.
    deck.pitchSlider().onReset();                            // double click
    EXPECT_NEAR (rig.deck().pitchSlider.load(), 0.5, 1e-6);
    EXPECT_NEAR (deck.pitchSlider().getValue(), 0.5, 1e-6);

    rig.eng().commands().set (CommandIndex::Pitch, 0.25f);   // moved elsewhere: the fader follows
    deck.refreshFromEngine();
    EXPECT_NEAR (deck.pitchSlider().getValue(), 0.25, 1e-6);

    // The nudge button is found by its component ID. A press sets pitchBend to 1 for as long as it
    // is held, and a release sets it back to 0.
    auto* nudge = dynamic_cast<PTImageButton*> (deck.findChildWithID ("_nudgePlusButton"));
    ASSERT_NE (nudge, nullptr);
    nudge->onPressChange (true);
    EXPECT_EQ (rig.deck().pitchBend.load(), 1);
    nudge->onPressChange (false);
    EXPECT_EQ (rig.deck().pitchBend.load(), 0);

    EXPECT_EQ (deck.pitchSlider().getTooltip(), "Move the Pitch slider up or down to slow down or speed up the tempo of the song. "
                                                "Double-click resets the original speed of the song.");
}

TEST (DeckComponent, DeckMessagesShowTheirLinesForTwoSeconds)
{
    DeckRig rig;
    DeckComponent deck (rig.eng(), 0);
    deck.setSize (480, 300);
    // '|' splits a notice into the lines that are shown.
    rig.eng().notifyNotice (0, "*** Load Error ***|File not found|or DRM protected");
    EXPECT_EQ (deck.shownMessage(), juce::StringArray ({ "*** Load Error ***", "File not found", "or DRM protected" }));
    // A notice for deck 1 leaves deck 0's message as it was.
    rig.eng().notifyNotice (1, "other deck");
    EXPECT_EQ (deck.shownMessage().size(), 3);

    // Sleeps 50 ms past the message time so that the message has surely cleared.
    std::this_thread::sleep_for (std::chrono::milliseconds (DeckComponent::kMessageMs + 50));
    EXPECT_TRUE (deck.shownMessage().isEmpty());
}

TEST (DeckComponent, OnlySupportedAudioFilesAreAcceptedForDropping)
{
    DeckRig rig;
    DeckComponent deck (rig.eng(), 0);
    test::TempFolder folder;
    auto file = [&] (const char* name) {
        const auto f = juce::File (juce::String (folder.path())).getChildFile (name);
        f.replaceWithText ("x");
        return f.getFullPathName();
    };
    // One supported file is enough to accept the whole drag, and the extension matches in any
    // case. The content "x" is not audio, so the check goes by name.
    EXPECT_TRUE (deck.isInterestedInFileDrag ({ file ("a.txt"), file ("b.FLAC") }));
    EXPECT_FALSE (deck.isInterestedInFileDrag ({ file ("a.txt"), file ("cover.jpg") }));
    // The file was never created, so a supported extension alone is refused.
    EXPECT_FALSE (deck.isInterestedInFileDrag ({ folder.path() + "/missing.mp3" }));
}

struct PanelRig
{
    DeckRig rig;
    std::unique_ptr<DeckContainerPanel> panel;
    PanelRig (int left, int right)
    {
        // The counts are stored before the panel is built, so it opens with those slots.
        rig.eng().settingsRecord().setLeftUtilityPanels (std::uint8_t (left));
        rig.eng().settingsRecord().setRightUtilityPanels (std::uint8_t (right));
        panel = std::make_unique<DeckContainerPanel> (rig.eng(), 0);
        panel->setSize (900, 400);
    }
};

TEST (DeckContainerPanel, SlotCountMenuSetsTheCountsAndRelaysTheDeckOut)
{
    PanelRig p (2, 1);
    // The visible slot count is the left count plus the right count, here 2 + 1.
    EXPECT_EQ (p.panel->visibleSlotCount(), 3);
    const auto deckBefore = p.panel->deck().getBounds();

    // Base plus n sets that side's count to n. Dropping the left slots moves the deck left and
    // makes it wider.
    p.panel->menuChosen (0, DeckContainerPanel::kLeftCountMenuBase + 0);
    EXPECT_EQ (p.rig.eng().settingsRecord().leftUtilityPanels(), 0);
    EXPECT_EQ (p.panel->visibleSlotCount(), 1);
    EXPECT_GT (p.panel->deck().getWidth(), deckBefore.getWidth());
    EXPECT_LT (p.panel->deck().getX(), deckBefore.getX());

    p.panel->menuChosen (4, DeckContainerPanel::kRightCountMenuBase + 4);
    EXPECT_EQ (p.panel->visibleSlotCount(), 4);
    EXPECT_EQ (p.rig.eng().settingsRecord().rightUtilityPanels(), 4);

    // The count already ticked changes nothing: the same slot objects stay.
    const auto* firstSlot = p.panel->getChildComponent (1);
    p.panel->menuChosen (4, DeckContainerPanel::kRightCountMenuBase + 4);
    EXPECT_EQ (p.panel->getChildComponent (1), firstSlot);
}

TEST (DeckContainerPanel, SelectionMenuListsTheKindsTicksTheCurrentOneAndOffEmptiesTheSlot)
{
    PanelRig p (1, 1);
    const auto menu = p.panel->selectionMenu (0);
    juce::StringArray names;
    int ticked = -1;
    bool countsFound = false;
    // Items with nonzero IDs are the kinds, each with ID = kind + 1. The one submenu holds the
    // left and right sides, each listing counts 0 to 4 as IDs 101 to 105 and 111 to 115. Count 1
    // (102 and 112) is ticked, since each side was built with one slot.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            countsFound = item.text == "Number Of Panels:";
            juce::StringArray sides;
            for (juce::PopupMenu::MenuItemIterator side (*item.subMenu); side.next();)
            {
                sides.add (side.getItem().text);
                juce::StringArray ids;
                for (juce::PopupMenu::MenuItemIterator n (*side.getItem().subMenu); n.next();)
                    ids.add (juce::String (n.getItem().itemID) + (n.getItem().isTicked ? "*" : ""));
                EXPECT_EQ (ids.joinIntoString (","), side.getItem().text == "Left Side" ? "101,102*,103,104,105" : "111,112*,113,114,115");
            }
            EXPECT_EQ (sides, juce::StringArray ({ "Left Side", "Right Side" }));
        }
        else if (item.itemID != 0)
        {
            names.add (item.text);
            // Turns the menu ID back into a kind index.
            if (item.isTicked)
                ticked = item.itemID - 1;
        }
    }
    EXPECT_EQ (names, DeckContainerPanel::kindNames());
    EXPECT_EQ (names[0], "Loop");
    EXPECT_EQ (names[17], "Off");
    EXPECT_EQ (ticked, p.panel->kindOfSlot (0));
    EXPECT_TRUE (countsFound);

    // The Off kind has ID kOff + 1, and choosing it empties the slot.
    p.panel->menuChosen (0, DeckContainerPanel::kOff + 1);
    EXPECT_EQ (p.panel->kindOfSlot (0), DeckContainerPanel::kOff);
    // ID 8 selects kind 7.
    p.panel->menuChosen (0, 8);   // "EQ"
    EXPECT_EQ (p.panel->kindOfSlot (0), 7);
}

class EditorFrame : public ::testing::Test
{
protected:
    // Points the data folder at a temporary root, so the remembered editor size and other settings
    // stay out of the user's data. The last argument overwrites any value already set.
    void SetUp() override { setenv ("PLATTERAMA_DATA_DIR", root.path().c_str(), 1); }
    void TearDown() override { unsetenv ("PLATTERAMA_DATA_DIR"); }
    TempDataRoot root;
};

TEST_F (EditorFrame, OpensAtTheRememberedSizeWithinItsLimitsAndRendersTheDeck)
{
    CPlatterama processor;
    // A size of zero means no size is remembered, so the editor opens at its first size.
    processor.engine().setEditorSize (0, 0);
    {
        CPlatteramaVstMiniEditor editor (processor);
        // The first size shows the deck with one utility panel on each side.
        EXPECT_EQ (editor.getWidth(), 740);
        EXPECT_EQ (editor.getHeight(), 780);   // with the library browser below the deck
        EXPECT_EQ (editor.deckPanel().visibleSlotCount(), 2);
        EXPECT_FALSE (editor.showsTooltips()) << "tooltips are off until the Layout page turns them on";
        processor.engine().settingsRecord().setShowTooltips (1);
        editor.header().onLayoutChanged();                     // what the page's change does
        EXPECT_TRUE (editor.showsTooltips());
        processor.engine().settingsRecord().setShowTooltips (0);
        editor.header().onLayoutChanged();
        // Opening the editor has cleared the first-run state.
        EXPECT_FALSE (processor.engine().isFirstRun());
        auto* limits = editor.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), editor.deckPanel().minimumWidth());
        EXPECT_GT (limits->getMinimumWidth(), 512);
        EXPECT_EQ (limits->getMinimumHeight(), 416);
        EXPECT_EQ (limits->getMaximumWidth(), 2560);
        EXPECT_EQ (limits->getMaximumHeight(), 2560);

        editor.setSize (900, 600);
        const auto shot = editor.createComponentSnapshot (editor.getLocalBounds());
        // Header on top, then the deck's waveform: not one flat colour.
        auto& wave = editor.deckPanel().deck().waveform();
        const auto inWave = editor.getLocalPoint (&wave, wave.getLocalBounds().getCentre());
        // The header's pixel and the waveform's centre pixel must differ, which shows that both
        // were drawn.
        EXPECT_NE (shot.getPixelAt (450, 20).getARGB(), shot.getPixelAt (inWave.x, inWave.y).getARGB());
        EXPECT_GE (editor.deckPanel().deck().waveform().getWidth(), 200);
    }
    // The first editor was destroyed at the end of the block above. The new one must open at the
    // 900 x 600 size set before that.
    CPlatteramaVstMiniEditor again (processor);
    EXPECT_EQ (again.getWidth(), 900);
    EXPECT_EQ (again.getHeight(), 600);
}

} // namespace
} // namespace pt
