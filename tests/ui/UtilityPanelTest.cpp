// The deck's utility panels, built by the deck panel as a user's choice builds them and
// driven through their controls: each control reaches its command, and a command sent
// from elsewhere (MIDI, a script, the host) shows on the control after the read-back.

#include "UiTestSupport.h"
#include "effects/BeatLength.h"
#include "engine/CommandTable.h"
#include "ui/DeckContainerPanel.h"
#include "ui/DeckCuePanel.h"
#include "ui/DeckFxPanel.h"
#include "ui/DeckGatewarpPanel.h"
#include "ui/DeckGridPanel.h"
#include "ui/DeckKeyPanel.h"
#include "ui/DeckLoopPanel.h"
#include "ui/DeckTempoPanel.h"
#include "ui/PTLookAndFeel.h"
#include "ui/SlotKindsFile.h"

#include <cmath>

namespace pt
{
namespace
{

// Registered during static initialisation so the GUI runtime exists before any test builds a
// component; Google Test owns and deletes the environment it is given.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

// Returns the kind's position in the container's list of kind names, or -1 if the name is absent;
// the tests pass it where the container expects a kind number.
int kindIndex (const char* name) { return DeckContainerPanel::kindNames().indexOf (name); }

// One deck engine with a 20-second track, plus a deck container for deck 0, shared by each test
// below that builds panels.
struct PanelsRig
{
    DeckRig rig;
    std::unique_ptr<DeckContainerPanel> container;

    // The arguments are the number of utility panels on the left and on the right of the deck; the
    // defaults give one on each side.
    explicit PanelsRig (int left = 1, int right = 1)
    {
        // A sine of amplitude 0.3 lasting 20 seconds at 44100 frames per second, so that position,
        // loop and cue changes have audio to land in.
        rig.install ([] (int i) { return 0.3 * std::sin (i * 0.05); }, 44100 * 20);
        // The panel counts are written to the settings before the container is constructed, so
        // that it is built with these counts.
        rig.eng().settingsRecord().setLeftUtilityPanels (std::uint8_t (left));
        rig.eng().settingsRecord().setRightUtilityPanels (std::uint8_t (right));
        container = std::make_unique<DeckContainerPanel> (rig.eng(), 0);
        // The container is given a size so that its slots have bounds before any panel is looked
        // at or drawn.
        container->setSize (1000, 420);
    }

    /** A panel of `kind`, as a slot would hold it, sized like one. */
    std::unique_ptr<UtilityPanel> make (const char* kind)
    {
        // The kind number picks the panel class; an unknown name gives -1, and the EXPECT below
        // reports it with the kind's name.
        auto panel = container->makePanel (kindIndex (kind));
        EXPECT_NE (panel, nullptr) << kind;
        // Only a real panel is sized; a null one is returned as it is, so that the caller's own
        // check fails with context.
        if (panel != nullptr)
            panel->setSize (146, 380);
        return panel;
    }
    CommandSet& commands() { return rig.eng().commands(); }
};

// Finds the named control, or the nth control of that name when a panel has several, and casts it
// to the widget type the caller expects.
template <typename T>
T& control (UtilityPanel& panel, const char* name, int occurrence = 0)
{
    auto* c = dynamic_cast<T*> (panel.findControl (name, occurrence));
    // Throwing instead of asserting lets a helper that returns a reference bail out; Google Test
    // reports the uncaught exception as a failure of the running test, naming the control and the
    // panel.
    if (c == nullptr)
        throw std::runtime_error (std::string ("no control ") + name + " in " + panel.getName().toStdString());
    return *c;
}

// For each kind, checks the class built, its title, and that every listed control exists, takes a
// tooltip and has a non-empty one; choosing Off must build nothing.
TEST (UtilityPanels, EveryKindHasItsNamedControlsWithTooltips)
{
    PanelsRig p;
    struct Case { const char* kind; const char* className; std::vector<const char*> controls; };
    const std::vector<Case> cases {
        { "Loop", "DeckLoopPanel", { "_ghostComboBox", "_moveLeftButton", "_moveRightButton", "_halfButton", "_doubleButton", "_loopButton", "_leapButton" } },
        { "Cue", "DeckCuePanel", { "_hotCue1Button", "_hotCue8Button", "_deleteButton", "_cueButton" } },
        { "Grid", "DeckGridPanel", { "_autoGridButton", "_gridMoveLeftButton", "_gridMoveRightButton", "_rescanButton", "_downbeatButton" } },
        { "DVS", "DeckDVSPanel", { "_ghostComboBox", "_absoluteButton", "_relativeButton", "_internalButton" } },
        { "Key", "DeckKeyPanel", { "_keyLockButton", "_keySlider" } },
        { "ZezezEvav", "DeckZezezEvavPanel", { "_keySlider", "_popupButton1", "_popupButton2" } },
        { "Tempo", "DeckTempoPanel", { "_bpmLabel", "_tapButton", "_halfBpmButton", "_doubleBpmButton" } },
        { "EQ", "DeckEqPanel", { "_highSlider", "_midSlider", "_lowSlider" } },
        { "Gain&Filter", "DeckGainFilterPanel", { "_gainSlider", "_filterSlider" } },
        { "Volume", "DeckVolumePanel", { "_volumeSlider" } },
        { "Mix&Isolator", "DeckIsolatorPanel", { "_dryWetSlider", "_lowButton", "_midButton", "_highButton" } },
        { "FX 2", "DeckFxPanel", { "_ghostComboBox", "_fxSlider", "_fxButton" } },
        { "Gatewarp 2", "DeckGatewarpPanel", { "GatewarpPad" } },
    };
    for (const auto& c : cases)
    {
        auto panel = p.make (c.kind);
        ASSERT_NE (panel, nullptr);
        // getName carries the class name and title carries the menu's kind name, so both are
        // checked.
        EXPECT_EQ (panel->getName(), c.className);
        EXPECT_EQ (panel->title(), c.kind);
        for (const auto* name : c.controls)
        {
            auto* found = panel->findControl (name);
            ASSERT_NE (found, nullptr) << c.kind << " " << name;
            // A control without SettableTooltipClient fails here instead of crashing on the
            // tooltip read.
            auto* tip = dynamic_cast<juce::SettableTooltipClient*> (found);
            ASSERT_NE (tip, nullptr) << name;
            EXPECT_TRUE (tip->getTooltip().isNotEmpty()) << c.kind << " " << name;
        }
    }
    // Off is a menu choice, but it empties the slot, so makePanel returns no panel for it.
    EXPECT_EQ (p.container->makePanel (DeckContainerPanel::kOff), nullptr);
}

// For each knob, a turn by the user writes the command. A command write shows only after
// refreshFromEngine, and showing it does not write back. A double-click reset restores the listed
// default.
TEST (UtilityPanels, KnobsSendTheirCommandsFollowCommandsFromElsewhereAndResetOnDoubleClick)
{
    PanelsRig p;
    using namespace CommandIndex;
    // occurrence picks the second of two controls with the same name; a reset value below zero
    // means the case has no reset to check.
    struct Case { const char* kind; const char* name; int occurrence; int command; double reset; };
    const Case cases[] {
        { "EQ", "_highSlider", 0, EqHigh, 0.5 },
        { "EQ", "_midSlider", 0, EqMid, 0.5 },
        { "EQ", "_lowSlider", 0, EqLow, 0.5 },
        { "Gain&Filter", "_gainSlider", 0, Gain, 0.5 },
        { "Gain&Filter", "_filterSlider", 0, Filter, 0.5 },
        { "Volume", "_volumeSlider", 0, Volume, 1.0 },
        { "Mix&Isolator", "_dryWetSlider", 0, FxDryWet, 0.0 },
        { "Key", "_keySlider", 0, KeyTuning, 0.5 },
        { "ZezezEvav", "_keySlider", 0, zezezevavIndex (1, 0), 0.0 },
        { "ZezezEvav", "_keySlider", 1, zezezevavIndex (2, 0), 0.0 },
        { "FX 3", "_fxSlider", 0, effectParamIndex (3, 0), -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.kind) + " " + c.name);
        auto panel = p.make (c.kind);
        auto& knob = control<juce::Slider> (*panel, c.name, c.occurrence);

        // The notification is synchronous, so the slider's listener writes the command before the
        // next line reads it.
        knob.setValue (0.25, juce::sendNotificationSync);            // the user turns it
        EXPECT_NEAR (p.commands().get (c.command), 0.25, 1e-6);

        p.commands().set (c.command, 0.75f);                         // a controller turns it
        // The panel is refreshed by polling, so until refreshFromEngine the knob keeps the user's
        // 0.25.
        EXPECT_NEAR (knob.getValue(), 0.25, 1e-6) << "only the read-back moves it";
        panel->refreshFromEngine();
        EXPECT_NEAR (knob.getValue(), 0.75, 1e-6);
        EXPECT_NEAR (p.commands().get (c.command), 0.75, 1e-6) << "showing must not write back";

        // Skipped for the FX knob, whose reset value is -1.
        if (c.reset >= 0.0)
        {
            // A knob may be a rotary slider or a linear one; whichever cast succeeds supplies
            // onReset, the callback that a double click fires.
            auto* resettable = dynamic_cast<PTImageRotarySlider*> (&knob);
            auto* fader = dynamic_cast<PTImageLinearSlider*> (&knob);
            ASSERT_TRUE (resettable != nullptr || fader != nullptr);
            (resettable != nullptr ? resettable->onReset : fader->onReset)();   // the double click
            EXPECT_NEAR (p.commands().get (c.command), c.reset, 1e-6);
            EXPECT_NEAR (knob.getValue(), c.reset, 1e-6);
        }
    }
}

// Each switch starts out showing its command's state. A click flips both the command and the
// light, and a write from elsewhere shows after the refresh.
TEST (UtilityPanels, SwitchesSendTheirCommandsAndLightFromTheEngine)
{
    PanelsRig p;
    using namespace CommandIndex;
    struct Case { const char* kind; const char* name; int command; };
    for (const auto& c : { Case { "Key", "_keyLockButton", KeyLock }, Case { "Mix&Isolator", "_lowButton", FxLowBand },
                           Case { "Mix&Isolator", "_midButton", FxMidBand }, Case { "Mix&Isolator", "_highButton", FxHighBand },
                           Case { "FX 1", "_fxButton", effectOnIndex (1, 0) }, Case { "ZezezEvav", "_onButton2", zezezevavOnIndex (2, 0) } })
    {
        SCOPED_TRACE (std::string (c.kind) + " " + c.name);
        auto panel = p.make (c.kind);
        auto& button = control<juce::Button> (*panel, c.name);
        // Commands are floats; a value above 0.5 counts as on.
        const bool before = p.commands().get (c.command) > 0.5f;
        EXPECT_EQ (button.getToggleState(), before);
        // onClick is called directly, which runs the panel's handler without a mouse event.
        button.onClick();
        EXPECT_EQ (p.commands().get (c.command) > 0.5f, ! before);
        EXPECT_EQ (button.getToggleState(), ! before);
        // The test expects the switch back at its first state after this write, so a 1.0 written
        // to a switch command acts as another press, not as a plain on.
        p.commands().set (c.command, 1.0f);                      // toggled from elsewhere
        panel->refreshFromEngine();
        EXPECT_EQ (button.getToggleState(), before);
    }
}

// The panel for FX unit 2 lists ten effect types. Picking one writes only unit 2's select command,
// and a select value written elsewhere shows as its type after the refresh.
TEST (UtilityPanels, EffectTypeChoiceSelectsTheUnitsTypeAndShowsATypeSelectedElsewhere)
{
    PanelsRig p;
    auto panel = p.make ("FX 2");
    auto& fx = dynamic_cast<DeckFxPanel&> (*panel);
    EXPECT_EQ (fx.unitNumber(), 2);
    juce::StringArray types;
    for (int i = 0; i < fx.typeBox().getNumItems(); ++i)
        types.add (fx.typeBox().getItemText (i));
    EXPECT_EQ (types, juce::StringArray ({ "Delay", "Flanger", "Phaser", "LowPass", "HighPass", "Auto Pan", "Trans", "BitCrusher",
                                           "Distortion", "Reverb" }));

    // Unit 1's value is kept to prove that a choice on unit 2's panel leaves unit 1 alone.
    const auto unit1 = p.commands().get (CommandIndex::effectSelectIndex (1, 0));
    // Item ids start at 1, so id 4 is the fourth type in the list.
    fx.typeBox().setSelectedId (4, juce::sendNotificationSync);   // "LowPass"
    const int select = CommandIndex::effectSelectIndex (2, 0);
    // The command holds a number, not an enum; typeForSelectValue maps the number back to a type.
    EXPECT_EQ (BeatLength::typeForSelectValue (p.commands().get (select)), EffectType::LowPass);
    EXPECT_EQ (p.commands().get (CommandIndex::effectSelectIndex (1, 0)), unit1) << "unit 1 is another panel's";

    // 0.95, near the top of the range, maps to the last of the ten types.
    p.commands().set (select, 0.95f);
    fx.refreshFromEngine();
    EXPECT_EQ (fx.typeBox().getText(), "Reverb");
}

// Loop and move lengths chosen in their boxes, the double button and an encoder step all reach the
// deck's indices. The loop and leap buttons act only while held, and a move shifts the position.
TEST (DeckLoopPanel, SizesMovesAndTheHeldLoopReachTheDeck)
{
    PanelsRig p;
    auto panel = p.make ("Loop");
    auto& loop = dynamic_cast<DeckLoopPanel&> (*panel);
    auto& deck = p.rig.deck();
    // The defaults shown are a loop of 4 and a move of 1.
    EXPECT_EQ (loop.loopLength().getText(), "4");
    EXPECT_EQ (loop.moveLength().getText(), "1");

    // Box ids are one above the deck's index: id 3 gives loopLengthIndex 2, and id 11 gives
    // moveLengthIndex 10.
    loop.loopLength().setSelectedId (3, juce::sendNotificationSync);   // "1/8"
    EXPECT_EQ (deck.loopLengthIndex.load(), 2);
    loop.moveLength().setSelectedId (11, juce::sendNotificationSync);  // "32"
    EXPECT_EQ (deck.moveLengthIndex.load(), 10);
    // Doubling steps the index up by one, from 2 to 3, and the box shows "1/4" without a refresh.
    control<juce::Button> (loop, "_doubleButton").onClick();
    EXPECT_EQ (deck.loopLengthIndex.load(), 3);
    EXPECT_EQ (loop.loopLength().getText(), "1/4");

    // A value of 100 acts as one step up from the current size, so index 3 ("1/4") reads back as
    // "1/2".
    p.commands().set (CommandIndex::LoopSize, 100.0f);                // a controller's encoder steps it up
    loop.refreshFromEngine();
    EXPECT_EQ (loop.loopLength().getText(), "1/2");

    deck.position = 44100.0;
    // onPressChange runs the held-button handler, with true on press and false on release, so the
    // loop lasts only while the button is held.
    loop.loopButton().onPressChange (true);
    EXPECT_EQ (deck.loopMode.load(), 1);
    EXPECT_TRUE (loop.loopButton().getToggleState());
    loop.loopButton().onPressChange (false);
    EXPECT_EQ (deck.loopMode.load(), 0);

    // Leap lights its own button while the loop button stays dark, and the release below leaves
    // loopMode at 0.
    loop.leapButton().onPressChange (true);
    EXPECT_EQ (deck.leap.load(), 1);
    EXPECT_TRUE (loop.leapButton().getToggleState());
    EXPECT_FALSE (loop.loopButton().getToggleState());
    loop.leapButton().onPressChange (false);
    EXPECT_EQ (deck.loopMode.load(), 0);

    // Only a change of position is checked, not the size of the step.
    const double before = deck.position.load();
    control<juce::Button> (loop, "_moveRightButton").onClick();
    EXPECT_NE (deck.position.load(), before);
}

// A hot cue press stores the position and lights its button, which is checked on drawn pixels too.
// A cue written by a controller lights after the refresh. With the delete switch on, a press
// clears only the pressed cue.
TEST (DeckCuePanel, HotCuesSetLightDeleteAndFollowCuesSetElsewhere)
{
    PanelsRig p;
    auto panel = p.make ("Cue");
    auto& cue = dynamic_cast<DeckCuePanel&> (*panel);
    auto& deck = p.rig.deck();
    // The look-and-feel is set so that the snapshots draw the buttons with it; it is detached
    // below, before the local object is destroyed at the end of the test.
    PTLookAndFeel look;
    cue.setLookAndFeel (&look);
    const auto dark = cue.createComponentSnapshot (cue.getLocalBounds());

    deck.position = 22050.0;
    // Hot cue 3 lands in cues[2] because the deck's array is zero-based.
    cue.hotCue (3).onClick();
    EXPECT_NEAR (deck.cues[2].load(), 22050.0, 1.0);
    EXPECT_TRUE (cue.hotCue (3).getToggleState());
    const auto lit = cue.createComponentSnapshot (cue.getLocalBounds());
    // A point 5 pixels in from the button's left edge at its vertical centre: inside the button,
    // away from the middle of it.
    const auto inside = cue.hotCue (3).getBounds().getCentre().withX (cue.hotCue (3).getX() + 5);
    EXPECT_NE (dark.getPixelAt (inside.x, inside.y).getARGB(), lit.getPixelAt (inside.x, inside.y).getARGB())
        << "a set cue is drawn lit";
    cue.setLookAndFeel (nullptr);

    p.commands().set (CommandIndex::hotCueIndex (6, 0), 1.0f);        // from a controller
    cue.refreshFromEngine();
    EXPECT_TRUE (cue.hotCue (6).getToggleState());

    // The delete button must latch, or setting its state below would not stand for a click that
    // stays on.
    ASSERT_TRUE (cue.deleteButton().getClickingTogglesState());
    cue.deleteButton().setToggleState (true, juce::sendNotificationSync);   // the delete switch, clicked on
    cue.hotCue (3).onClick();
    // A negative value marks the cue as cleared, while cue 6, set from the controller, keeps its
    // position.
    EXPECT_LT (deck.cues[2].load(), 0.0);
    EXPECT_FALSE (cue.hotCue (3).getToggleState());
    EXPECT_GE (deck.cues[5].load(), 0.0);
}

// In auto grid mode the move buttons leave the downbeat alone. After switching to manual, two
// moves right and one left make one net step, 512 frames here.
TEST (DeckGridPanel, ManualGridMovesByItsStepAndAutoDoesNot)
{
    PanelsRig p;
    auto panel = p.make ("Grid");
    auto& grid = dynamic_cast<DeckGridPanel&> (*panel);
    auto& deck = p.rig.deck();
    deck.downbeatPosition = 4096;
    EXPECT_TRUE (grid.autoGridButton().getToggleState());
    grid.moveRightButton().onClick();
    EXPECT_EQ (deck.downbeatPosition.load(), 4096) << "auto grid stays";

    // The click toggles auto grid off and sets gridMode to 1.
    grid.autoGridButton().onClick();
    EXPECT_EQ (deck.gridMode.load(), 1);
    EXPECT_FALSE (grid.autoGridButton().getToggleState());
    grid.moveRightButton().onClick();
    grid.moveRightButton().onClick();
    grid.moveLeftButton().onClick();
    // 4096 + 2 × 512 − 512 = 4096 + 512.
    EXPECT_EQ (deck.downbeatPosition.load(), 4096 + 512);
    EXPECT_EQ (grid.rescanButton().getTooltip(), DeckGridPanel::kRescanTooltip);
}

// Typed tempos are clamped to 32–256 BPM, and an empty entry keeps the last value. Halve and
// double act on the current tempo, and a tempo changed on the deck shows after the refresh.
TEST (DeckTempoPanel, TypedTappedHalvedAndDoubledTempoReachTheDeck)
{
    PanelsRig p;
    auto panel = p.make ("Tempo");
    auto& tempo = dynamic_cast<DeckTempoPanel&> (*panel);
    auto& deck = p.rig.deck();
    struct Case { const char* typed; double bpm; };
    // "999" clamps to 256, "12" clamps to 32, and "" keeps the 32 from the case before it; "120"
    // then sets the base for halving and doubling.
    for (const auto& c : { Case { "128.5", 128.5 }, Case { "999", 256.0 }, Case { "12", 32.0 }, Case { "", 32.0 }, Case { "120", 120.0 } })
    {
        tempo.tempoTyped (c.typed);
        EXPECT_DOUBLE_EQ (deck.tempo.load(), c.bpm) << c.typed;
    }
    tempo.halfButton().onClick();
    EXPECT_DOUBLE_EQ (deck.tempo.load(), 60.0);
    tempo.doubleButton().onClick();
    EXPECT_DOUBLE_EQ (deck.tempo.load(), 120.0);
    deck.tempo = 97.25;                                              // a rescan found another tempo
    // Frames are published so the deck counts as loaded; the label then shows the 97.25 set on the
    // deck.
    deck.publishFrames (44100 * 20);
    tempo.refreshFromEngine();
    EXPECT_EQ (tempo.bpmLabel().getText(), "97.25");
}

// The key line shows the track key, and with key lock on also the key the shift makes, in the
// engine's notation; an unknown key shows "Key --".
TEST (DeckKeyPanel, ShowsTheTrackKeyAndTheKeyTheShiftMakesInTheChosenNotation)
{
    PanelsRig p;
    auto panel = p.make ("Key");
    auto& key = dynamic_cast<DeckKeyPanel&> (*panel);
    auto& deck = p.rig.deck();
    deck.publishFrames (44100 * 20);
    deck.trackKey = musicalkey::parse ("A minor");
    deck.keyLock = 1;
    deck.keyTuning = 0.0;
    key.refreshFromEngine();
    EXPECT_EQ (key.keyLine(), "A minor");

    // A tuning of 2.0 moves A minor up two semitones to B minor, shown as "from > to".
    deck.keyTuning = 2.0;
    key.refreshFromEngine();
    EXPECT_EQ (key.keyLine(), "A minor > B minor");
    // The notation is an engine setting, so the next refresh shows the same two keys as 8A > 10A.
    p.rig.eng().setKeyNotation (musicalkey::Notation::wheel);
    key.refreshFromEngine();
    EXPECT_EQ (key.keyLine(), "8A > 10A");

    deck.keyLock = 0;   // without key lock the shift is not heard
    key.refreshFromEngine();
    EXPECT_EQ (key.keyLine(), "8A");
    // -1 means that no key is known.
    deck.trackKey = -1;
    key.refreshFromEngine();
    EXPECT_EQ (key.keyLine(), "Key --");
}

// Pads are numbered from 1, and pad 5 starts as "Empty". A pad renamed in the engine shows its new
// name, and a pad pressed while playing lights only itself.
TEST (DeckGatewarpPanel, PadsPlayLightWhilePlayingAndShowTheirPresetNames)
{
    PanelsRig p;
    auto panel = p.make ("Gatewarp 2");
    auto& pads = dynamic_cast<DeckGatewarpPanel&> (*panel);
    // There is no pad 0.
    EXPECT_EQ (pads.padButton (0), nullptr);
    ASSERT_NE (pads.padButton (5), nullptr);
    EXPECT_EQ (pads.padButton (5)->getButtonText(), "Empty");

    auto named = GatewarpPad::empty();
    named.name = "2 Beat Rpt";
    {
        // The pad is replaced while the engine's lock is held; the lock is released at the end of
        // the block, before the panel reads the pad.
        const juce::ScopedLock sl (p.rig.eng().lock());
        p.rig.eng().gatewarp (0)->setPad (5, named);
    }
    pads.refreshFromEngine();
    EXPECT_EQ (pads.padButton (5)->getButtonText(), "2 Beat Rpt");

    // The deck needs published frames and play on before a pad press has audio to act on.
    p.rig.deck().publishFrames (44100 * 20);
    p.commands().set (CommandIndex::PlayPause, 1.0f);
    pads.padButton (5)->onClick();
    // One render of 1024 frames lets the engine take up the press before the panel reads the state
    // back.
    p.rig.render (1024);
    pads.refreshFromEngine();
    EXPECT_TRUE (p.rig.eng().gatewarp (0)->isActive());
    EXPECT_TRUE (pads.padButton (5)->getToggleState());
    EXPECT_FALSE (pads.padButton (4)->getToggleState());
}

// With two panels on the left and one on the right, choosing Off empties a slot and other choices
// build their panels. A new container for the same deck reads the choices back.
TEST (DeckContainerPanel, OffEmptiesASlotAndChosenKindsComeBackWithTheNextEditor)
{
    PanelsRig p (2, 1);
    EXPECT_EQ (p.container->panelInSlot (0)->title(), "Cue");
    EXPECT_EQ (p.container->panelInSlot (4)->title(), "FX 1");

    // Menu item ids are the kind number plus one, so kOff + 1 picks Off.
    p.container->menuChosen (0, DeckContainerPanel::kOff + 1);
    EXPECT_EQ (p.container->panelInSlot (0), nullptr);
    p.container->menuChosen (1, kindIndex ("Gatewarp 1") + 1);
    p.container->menuChosen (4, kindIndex ("Volume") + 1);
    EXPECT_EQ (p.container->panelInSlot (1)->getName(), "DeckGatewarpPanel");
    EXPECT_EQ (p.container->panelInSlot (4)->getName(), "DeckVolumePanel");
    // The new panel is laid out at a usable width, not left at zero size.
    EXPECT_GT (p.container->panelInSlot (4)->getWidth(), 90);

    // The first container is destroyed first, so the second one can only read what was saved.
    p.container.reset();
    DeckContainerPanel again (p.rig.eng(), 0);
    EXPECT_EQ (again.kindOfSlot (0), DeckContainerPanel::kOff);
    EXPECT_EQ (again.kindOfSlot (1), kindIndex ("Gatewarp 1"));
    EXPECT_EQ (again.kindOfSlot (4), kindIndex ("Volume"));
    // Slot 2 was never chosen, so it keeps its default kind.
    EXPECT_EQ (again.kindOfSlot (2), DeckContainerPanel::firstKinds()[2]);
}

// A kinds file with an unexpected root element is ignored when loading, which leaves the defaults,
// and later choices do not overwrite it.
TEST (DeckContainerPanel, AnUnreadableKindsFileIsKeptAndNotOverwritten)
{
    PanelsRig p;
    const auto file = SlotKindsFile::fileIn (p.rig.eng().dataFolder());
    // Well-formed XML that names EQ for slot 0 under a root the panel does not accept, so slot 0
    // must not become EQ.
    ASSERT_TRUE (file.replaceWithText ("<somethingElse><slot index=\"0\" kind=\"EQ\"/></somethingElse>"));
    DeckContainerPanel panel (p.rig.eng(), 0);
    EXPECT_EQ (panel.kindOfSlot (0), DeckContainerPanel::firstKinds()[0]);
    // The choice still takes effect in the panel; only the file is left untouched.
    panel.menuChosen (0, kindIndex ("Tempo") + 1);
    EXPECT_EQ (panel.kindOfSlot (0), kindIndex ("Tempo"));
    EXPECT_EQ (file.loadFileAsString(), "<somethingElse><slot index=\"0\" kind=\"EQ\"/></somethingElse>");
}

// With four panels on each side, all eight slots hold panels, a refresh writes no command, and the
// snapshot shows drawn content in a slot.
TEST (DeckContainerPanel, FourPanelsASideRenderAndRefreshWithoutTouchingTheEngine)
{
    PanelsRig p (4, 4);
    // Widened so that all eight slots are counted as visible.
    p.container->setSize (1400, 480);
    EXPECT_EQ (p.container->visibleSlotCount(), 8);
    for (int slot : { 0, 1, 2, 3, 4, 5, 6, 7 })
        EXPECT_NE (p.container->panelInSlot (slot), nullptr) << slot;
    // EQ high is one command that a panel shows and could write back.
    const auto before = p.rig.eng().commands().get (CommandIndex::EqHigh);
    p.container->refreshPanels();
    EXPECT_EQ (p.rig.eng().commands().get (CommandIndex::EqHigh), before);
    const auto shot = p.container->createComponentSnapshot (p.container->getLocalBounds());
    // The slot is the panel's parent, and its bounds are in the container's coordinates, as the
    // snapshot's pixels are.
    const auto* slot = p.container->panelInSlot (0)->getParentComponent();
    const auto inSlot = slot->getBounds().getCentre();
    // The slot's centre must differ from the pixel at (2, 2), which shows that something was drawn
    // there.
    EXPECT_NE (shot.getPixelAt (inSlot.x, inSlot.y).getARGB(), shot.getPixelAt (2, 2).getARGB());
}

} // namespace
} // namespace pt
