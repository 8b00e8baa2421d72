// The timecode controls of the editor: the DVS panel, the Timecode page with its scope,
// the Control CD Generator page, and the disk recorder's switch in the header.

#include "UiTestSupport.h"
#include "engine/CommandTable.h"
#include "timecode/ControlCDSignal.h"
#include "ui/CDControlGeneratorPreferencesPage.h"
#include "ui/DeckContainerPanel.h"
#include "ui/DeckDVSPanel.h"
#include "ui/HeaderMiniComponent.h"
#include "ui/TimecodePreferencesPage.h"
#include "tests/support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace pt
{
namespace
{

const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

/** Plays `seconds` of the control CD into the engine's input pair. */
void feedControlCd (DeckRig& rig, double seconds)
{
    const ControlCDSignal signal;
    std::vector<float> left (288), right (288);
    for (int frame = 0; frame < int (seconds * 44100 / 288); ++frame)
    {
        signal.writeFrame (std::uint32_t (frame + 100), left.data(), right.data());
        float* ch[2] = { left.data(), right.data() };
        rig.eng().processBlock (ch, 2, 288, 44100.0, rig.host);
    }
}

TEST (DeckDVSPanel, ModeButtonsSendTheirCommandsAndTheInputChoiceSetsThePair)
{
    DeckRig rig;
    DeckDVSPanel panel (rig.eng(), 0);
    panel.setSize (146, 380);
    EXPECT_TRUE (panel.internalButton().getToggleState());

    panel.absoluteButton().onClick();
    EXPECT_EQ (rig.eng().live().decks[0].timecodeMode.load(), 0);
    EXPECT_TRUE (panel.absoluteButton().getToggleState());
    EXPECT_FALSE (panel.internalButton().getToggleState());

    // A mode chosen elsewhere (a controller) shows after the read-back.
    rig.press (CommandIndex::DvsRelativeMode);
    panel.refreshFromEngine();
    EXPECT_TRUE (panel.relativeButton().getToggleState());
    EXPECT_FALSE (panel.absoluteButton().getToggleState());

    panel.inputBox().setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (rig.eng().live().decks[0].timecodeInputPair.load(), 2);
    EXPECT_EQ (panel.inputBox().getText(), "In.C");
}

TEST (TimecodePreferencesPage, ControlsWriteTheDecksSettingsAndDefaultsRestoreThem)
{
    DeckRig rig;
    TimecodePreferencesPage page (&rig.eng());
    page.setSize (600, 560);
    ASSERT_EQ (page.deckCount(), 1);
    auto& deck = page.deckComponent (0);
    auto& live = rig.eng().live().decks[0];

    for (juce::SettableTooltipClient* c : std::initializer_list<juce::SettableTooltipClient*> {
             &deck.brand(), &deck.inputPair(), &deck.gain(), &deck.rumble(), &deck.leadIn(), &deck.learn(), &deck.invertPhase() })
        EXPECT_TRUE (c->getTooltip().isNotEmpty());
    EXPECT_EQ (deck.gain().getTooltip(), "Control input gain. Double click to reset gain to +0.0 dB.");
    EXPECT_EQ (deck.brand().getNumItems(), 9);
    EXPECT_EQ (deck.brand().getItemText (0), "PT Control CD");
    EXPECT_DOUBLE_EQ (deck.rumble().getValue(), -32.0);
    EXPECT_DOUBLE_EQ (deck.leadIn().getValue(), 2.0);

    deck.gain().setValue (6.0, juce::sendNotificationSync);
    deck.rumble().setValue (-45.0, juce::sendNotificationSync);
    deck.leadIn().setValue (5.0, juce::sendNotificationSync);
    deck.brand().setSelectedItemIndex (7, juce::sendNotificationSync);
    deck.inputPair().setSelectedItemIndex (1, juce::sendNotificationSync);
    deck.invertPhase().setToggleState (true, juce::sendNotificationSync);
    live.timecodeCalibration = 1.2;
    EXPECT_NEAR (live.timecodeGain.load(), std::pow (10.0, 6.0 / 20.0), 1e-9);
    EXPECT_DOUBLE_EQ (live.timecodeRumbleDb.load(), -45.0);
    EXPECT_DOUBLE_EQ (live.timecodeLeadIn.load(), 5.0);
    EXPECT_EQ (live.timecodeBrand.load(), 7);
    EXPECT_EQ (live.timecodeInputPair.load(), 1);
    EXPECT_EQ (live.timecodeInvertPhase.load(), 1);

    page.restoreDefaults();
    EXPECT_DOUBLE_EQ (live.timecodeGain.load(), 1.0);
    EXPECT_DOUBLE_EQ (live.timecodeRumbleDb.load(), -32.0);
    EXPECT_DOUBLE_EQ (live.timecodeLeadIn.load(), 2.0);
    EXPECT_EQ (live.timecodeBrand.load(), 0);
    EXPECT_EQ (live.timecodeInputPair.load(), 0);
    EXPECT_EQ (live.timecodeInvertPhase.load(), 0);
    EXPECT_DOUBLE_EQ (live.timecodeCalibration.load(), 1.0);

    // A page without an engine shows its controls and changes nothing.
    TimecodePreferencesPage orphan (nullptr);
    orphan.deckComponent (0).gain().setValue (3.0, juce::sendNotificationSync);
    orphan.restoreDefaults();
}

TEST (TimecodePreferencesPage, LeadInIsGreyedWhereTheBrandGivesNoPositionsAndKeepsItsValue)
{
    // LEAD IN shifts decoded record positions. The control CD has no lead-in, and the other
    // brands are followed by their motion only: for none of them may the knob look live.
    DeckRig rig;
    TimecodePreferencesPage page (&rig.eng());
    page.setSize (600, 560);
    auto& deck = page.deckComponent (0);
    auto& live = rig.eng().live().decks[0];
    live.timecodeLeadIn = 7.0;
    for (int brand = 0; brand < deck.brand().getNumItems(); ++brand)
    {
        SCOPED_TRACE (deck.brand().getItemText (brand));
        deck.brand().setSelectedItemIndex (brand, juce::sendNotificationSync);
        EXPECT_FALSE (deck.leadIn().isEnabled());
        EXPECT_DOUBLE_EQ (live.timecodeLeadIn.load(), 7.0);
    }

    // A page opened on a deck set to a vinyl brand is greyed from the start, and says why.
    live.timecodeBrand = 7;
    TimecodePreferencesPage reopened (&rig.eng());
    EXPECT_FALSE (reopened.deckComponent (0).leadIn().isEnabled());
    EXPECT_TRUE (reopened.deckComponent (0).note().getText().contains ("LEAD IN"));
}

TEST (TimecodeCalibrationScope, ShowsTheInputPairAsTheAudioThreadDrewIt)
{
    DeckRig rig;
    rig.press (CommandIndex::DvsRelativeMode);
    TimecodeCalibrationScope scope (&rig.eng(), 0);
    scope.refresh();
    EXPECT_EQ (scope.image().getPixelAt (62, 62).getGreen(), 0);

    // Quiet enough to stay inside the picture: -12 dB of the control CD draws an ellipse
    // around the centre, never the centre itself.
    rig.eng().live().decks[0].timecodeGain = 0.25;
    feedControlCd (rig, 0.2);
    scope.refresh();
    int lit = 0;
    for (int y = 0; y < TimecodeScope::kSize; ++y)
        for (int x = 0; x < TimecodeScope::kSize; ++x)
            lit += scope.image().getPixelAt (x, y).getGreen() > 0 ? 1 : 0;
    EXPECT_GT (lit, 30);
    EXPECT_EQ (scope.image().getPixelAt (62, 62).getGreen(), 0);
}

TEST (CDControlGeneratorPreferencesPage, HoldsTheFileThePathDefaultsAndARunWritesIt)
{
    DeckRig rig;
    CDControlGeneratorPreferencesPage page (&rig.eng());
    const auto expected = juce::String (rig.eng().dataFolder().controlCdFile());
    EXPECT_EQ (page.fileEditor().getText(), expected);
    EXPECT_TRUE (expected.endsWith ("control_cd.wav"));

    page.fileEditor().setText ("/tmp/elsewhere.wav", false);
    page.fileEditor().onTextChange();   // as typing does
    EXPECT_EQ (rig.eng().settingsRecord().controlCdFile(), "/tmp/elsewhere.wav");
    page.restoreDefaults();
    EXPECT_EQ (page.fileEditor().getText(), expected);
    EXPECT_EQ (juce::String (rig.eng().settingsRecord().controlCdFile()), expected);

    // The progress window's content runs the generator and shows its line.
    test::TempFolder temp ("pt-cdgen-ui");
    const juce::File file (juce::String (temp.path()) + "/cd.wav");
    {
        CDControlGeneratorProgress progress (file, 300);
        ASSERT_TRUE (progress.generator().waitForEnd (20000));
        EXPECT_EQ (progress.generator().lastResult().frames, 300);
        // The bar shows where the run is at once: a bar that eases toward the value lagged
        // far behind the status line of a run that takes about a second.
        progress.refresh();
        EXPECT_GT (progress.generator().progress(), 0.5);
        EXPECT_DOUBLE_EQ (progress.shownProgress(), progress.generator().progress());
        EXPECT_EQ (progress.cancelButton().getButtonText(), "Cancel");
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 300 * 288);
}

TEST (HeaderMiniComponent, TheRecordSwitchStartsAndStopsTheRecorderAndShowsItRuns)
{
    DeckRig rig;
    HeaderMiniComponent header (rig.eng());
    header.setSize (700, 40);
    EXPECT_TRUE (header.recordingText().isEmpty());
    header.recordButton().onClick();
    EXPECT_TRUE (rig.eng().diskRecorder().isRecording());
    EXPECT_TRUE (header.recordButton().getToggleState());
    EXPECT_EQ (header.recordingText(), "REC");

    rig.press (CommandIndex::DiskRecorder);   // stopped elsewhere (a controller)
    header.refreshFromEngine();
    EXPECT_FALSE (header.recordButton().getToggleState());
    EXPECT_TRUE (header.recordingText().isEmpty());
}

} // namespace
} // namespace pt
