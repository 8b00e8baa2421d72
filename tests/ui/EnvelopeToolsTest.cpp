// The Gatewarp pad and ZezezEvav knob menus and the envelope editors, driven without a
// display: presets by submenu, user files, modes, and an envelope edited in the editor
// that is heard on the deck at once and survives export and import.

#include "UiTestSupport.h"
#include "envelopes/FactoryGatewarp.h"
#include "envelopes/ZezezEvavPresetFile.h"
#include "ui/EnvComponent.h"
#include "ui/GatewarpEditorComponent.h"
#include "ui/GatewarpPadMenu.h"
#include "ui/ZezezEvavEditorComponent.h"
#include "ui/ZezezEvavKnobMenu.h"

#include <cmath>

namespace pt
{
namespace
{

// Checks the Gatewarp pad menu, the ZezezEvav knob menu and the envelope editor components without
// a display, each driven by calling its methods directly rather than through mouse events. The two
// helpers flatten a popup menu into its item texts and find a submenu by its exact text. ToneRig
// supplies a deck already playing a tone and measures the output level while a pad sounds. Menu
// tests build a menu, apply an item id made from a base constant plus an offset, and read the
// result back under the engine's lock. The editor tests then check that an edit is audible and
// survives a file round trip.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

/** Texts of a menu's entries, submenus marked with their own entries' count. */
juce::StringArray entries (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    // Items whose text is empty are left out, so sizes and comparisons cover labelled items only.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().text.isEmpty())
            texts.add (it.getItem().text);
    return texts;
}

// Returns the submenu of the first item whose text matches exactly, or null when no item matches
// or the matching item has no submenu.
const juce::PopupMenu* submenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

/** A deck playing a steady tone at 120 BPM, key lock off (the plain path). */
struct ToneRig : DeckRig
{
    // Installs 30 seconds of a 440 Hz sine at 44100 frames per second, presses KeyLock once and
    // then PlayPause, and renders 12000 frames so every test starts with the deck already
    // sounding.
    ToneRig()
    {
        install ([] (int i) { return sine (i, 440.0); }, 44100 * 30);
        press (CommandIndex::KeyLock);
        press (CommandIndex::PlayPause);
        render (12000, 256);
    }
    GatewarpEngine& gatewarp() { return *eng().gatewarp (0); }

    /** RMS of the output over `frames` after pressing pad `pad` (1..8), skipping the ramp. */
    double levelWhilePadPlays (int pad, int frames = 22050)
    {
        press (CommandIndex::gatewarpPadIndex (0, pad));
        const auto out = render (frames, 256);
        double sum = 0.0;
        int n = 0;
        // The first 2048 frames are skipped. With 22050 rendered frames this sums 20002 samples of
        // the left channel.
        for (int k = 2048; k < out.size(); ++k, ++n)
            sum += double (out.left[size_t (k)]) * out.left[size_t (k)];
        press (CommandIndex::gatewarpPadIndex (0, pad));      // stop it again
        render (4096, 256);
        // std::max keeps the divisor at least 1 when no more than 2048 frames come back.
        return std::sqrt (sum / std::max (n, 1));
    }
};

TEST (GatewarpPadMenu, ListsFactoryPresetsBySubmenuUserFilesAndTheModes)
{
    ToneRig rig;
    const auto folder = juce::File (juce::String (rig.eng().settingsRecord().gatewarpFolder()));
    folder.createDirectory();
    // Two files are exported in reverse alphabetical order, so the later check shows that the user
    // list is sorted and drops the extension.
    ASSERT_TRUE (GatewarpPadMenu::exportPad (rig.eng(), 0, 0, folder.getChildFile ("b mine.xml")));
    ASSERT_TRUE (GatewarpPadMenu::exportPad (rig.eng(), 0, 0, folder.getChildFile ("a mine.xml")));

    const auto menu = GatewarpPadMenu::build (rig.eng(), 0, 2);
    const auto* presets = submenu (menu, "Presets:");
    ASSERT_NE (presets, nullptr);
    juce::StringArray submenus;
    int presetCount = 0;
    // Summing the entries of every preset group gives the factory list's size, so the menu neither
    // drops nor repeats a preset.
    for (juce::PopupMenu::MenuItemIterator it (*presets); it.next();)
    {
        submenus.add (it.getItem().text);
        presetCount += entries (*it.getItem().subMenu).size();
    }
    EXPECT_EQ (submenus, juce::StringArray ({ "Turntablist", "Momentary", "Stutter", "Patterns", "Gates", "Dj Patterns", "Dj Gates",
                                              "Dj Scratch", "Factory" }));
    EXPECT_EQ (presetCount, int (factoryGatewarpPresets().size()));
    EXPECT_TRUE (entries (*submenu (*presets, juce::String (factoryGatewarpPresets().front().submenu)))
                     .contains (juce::String (factoryGatewarpPresets().front().name)));
    ASSERT_NE (submenu (menu, "User files"), nullptr);
    EXPECT_EQ (entries (*submenu (menu, "User files")), juce::StringArray ({ "a mine", "b mine" }));
    for (const auto* text : { "Rolling / March", "Edit...", "Rename...", "Clear", "Import...", "Export..." })
        EXPECT_TRUE (entries (menu).contains (text)) << text;

    // A factory preset arrives with its name and leaves the pad's modes as they were.
    EXPECT_TRUE (GatewarpPadMenu::apply (rig.eng(), 0, 2, GatewarpPadMenu::kPlayModeBase + 2));
    const auto& preset = factoryGatewarpPresets()[5];
    // Factory items are addressed by the preset's id, not by its index in the list.
    EXPECT_TRUE (GatewarpPadMenu::apply (rig.eng(), 0, 2, GatewarpPadMenu::kFactoryBase + preset.id));
    {
        // Pad state is read under the engine's lock, because rendering also reads it.
        const juce::ScopedLock sl (rig.eng().lock());
        EXPECT_EQ (rig.gatewarp().pad (2).name, preset.name);
        EXPECT_EQ (rig.gatewarp().pad (2).playMode, 2);
        EXPECT_EQ (rig.gatewarp().pad (2).time.toText(), factoryGatewarpPad (preset.id)->time.toText());
    }
    // Play mode 2 shows as "Loop", and it must be the only ticked entry in the rebuilt menu.
    const auto ticked = GatewarpPadMenu::build (rig.eng(), 0, 2);
    for (juce::PopupMenu::MenuItemIterator it (*submenu (ticked, "Play Mode")); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().text == "Loop") << it.getItem().text;

    EXPECT_TRUE (GatewarpPadMenu::apply (rig.eng(), 0, 2, GatewarpPadMenu::kAdvance));
    // The surrounding spaces are trimmed, as the later check for "Mine" shows.
    GatewarpPadMenu::rename (rig.eng(), 0, 2, "  Mine ");
    // User items are indexed in sorted order, so offset 1 is "b mine". It is loaded into pad 3
    // while pad 2 keeps its new name.
    EXPECT_TRUE (GatewarpPadMenu::apply (rig.eng(), 0, 3, GatewarpPadMenu::kUserBase + 1));   // "b mine"
    {
        const juce::ScopedLock sl (rig.eng().lock());
        EXPECT_EQ (rig.gatewarp().pad (2).advanceMode, 1);
        EXPECT_EQ (rig.gatewarp().pad (2).name, "Mine");
        EXPECT_EQ (rig.gatewarp().pad (3).name, "b mine");
    }
    EXPECT_TRUE (GatewarpPadMenu::apply (rig.eng(), 0, 2, GatewarpPadMenu::kClear));
    // kEdit is not handled by apply. A false result tells the caller to open the editor itself.
    EXPECT_FALSE (GatewarpPadMenu::apply (rig.eng(), 0, 2, GatewarpPadMenu::kEdit)) << "the caller opens the editor";
    const juce::ScopedLock sl (rig.eng().lock());
    // Clearing the pad renames it "Empty".
    EXPECT_EQ (rig.gatewarp().pad (2).name, "Empty");
}

TEST (ZezezEvavKnobMenu, ListsTheThreeGroupsAndLoadsAPresetIntoTheKnob)
{
    ToneRig rig;
    const auto menu = ZezezEvavKnobMenu::build (rig.eng(), 0, 2);
    const auto* presets = submenu (menu, "Presets:");
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (entries (*presets), juce::StringArray ({ "Fx & Mix", "Basic", "Macro" }));
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (*presets); it.next();)
        count += entries (*it.getItem().subMenu).size();
    // The three groups hold 52 presets in total.
    EXPECT_EQ (count, 52);

    const auto& all = factoryZezezEvavPresets();
    int withEnabledSlot = -1;
    // Finds the first factory preset whose slot set has at least one enabled slot. The outer
    // condition stops the search once one is found, so loading it gives more than an all-off
    // comparison.
    for (int i = 0; i < int (all.size()) && withEnabledSlot < 0; ++i)
        if (const auto slots = factoryZezezEvavSlots (all[std::size_t (i)].name))
            for (const auto& s : slots->slots)
                if (s.enabled)
                    withEnabledSlot = i;
    ASSERT_GE (withEnabledSlot, 0);
    // Unlike the pad menu, factory items here are offset by the index into the list.
    EXPECT_TRUE (ZezezEvavKnobMenu::apply (rig.eng(), 0, 2, ZezezEvavKnobMenu::kFactoryBase + withEnabledSlot));
    const auto expected = factoryZezezEvavSlots (all[std::size_t (withEnabledSlot)].name);
    const juce::ScopedLock sl (rig.eng().lock());
    // The knob passed to the menu as 2 is read back through slots (1).
    const auto loaded = rig.eng().mixStage (0)->zezezEvav().slots (1);
    for (int s = 0; s < ZezezEvavKnobSlots::kNumSlots; ++s)
    {
        EXPECT_EQ (loaded.slots[std::size_t (s)].enabled, expected->slots[std::size_t (s)].enabled) << s;
        EXPECT_EQ (loaded.slots[std::size_t (s)].envelope.toText(), expected->slots[std::size_t (s)].envelope.toText()) << s;
    }
}

TEST (EnvComponent, PointsAddMoveAndDeleteKeepingTheOthersInPlace)
{
    // The editor spans x from 0 to 4. setSize gives it the screen area that the coordinate mapping
    // uses.
    EnvComponent editor (4.0);
    editor.setSize (400, 214);
    Env env;
    env.addPoint (0.0, 1.0, SegmentType::Hold);
    env.addPoint (2.0, 0.5, SegmentType::Hold);
    env.addPoint (4.0, 1.0, SegmentType::Hold);
    env.markerB = 2;
    editor.setEnvelope (env);
    int changes = 0;
    editor.onChange = [&] (const Env&) { ++changes; };

    // The new point is inserted in x order at index 1. markerB stores an index, so it moves from 2
    // to 3 to stay on the point at x 4.
    const int added = editor.addPointAt (1.0, 0.25);
    EXPECT_EQ (added, 1);
    const auto& e = editor.envelope();
    ASSERT_EQ (e.pointCount(), 4);
    EXPECT_DOUBLE_EQ (e.pointX (1), 1.0);
    EXPECT_DOUBLE_EQ (e.pointX (2), 2.0);
    EXPECT_DOUBLE_EQ (e.pointX (3), 4.0);
    EXPECT_EQ (e.markerB, 3) << "the marker follows its point";

    // x is held at the right neighbour's 2.0 and y at the top value 1.0.
    editor.movePoint (1, 3.5, 2.0);              // past its right neighbour, above the top
    EXPECT_DOUBLE_EQ (e.pointX (1), 2.0);
    EXPECT_FLOAT_EQ (e.points()[1].y, 1.0f);
    EXPECT_DOUBLE_EQ (e.pointX (3), 4.0);

    // Shape items are kMenuTypeBase plus the SegmentType value.
    editor.pointMenuChosen (2, EnvComponent::kMenuTypeBase + int (SegmentType::Pulse));
    EXPECT_EQ (e.points()[2].type, std::uint8_t (SegmentType::Pulse));
    // Copies point 3's y of 1.0, and pasting it onto point 0 sets that point to 1.0.
    editor.pointMenuChosen (3, EnvComponent::kMenuCopy);
    editor.pointMenuChosen (0, EnvComponent::kMenuPaste);
    EXPECT_FLOAT_EQ (e.points()[0].y, 1.0f);
    // A tension of 3.0 is limited to 1.0.
    editor.setTension (2, 3.0);
    EXPECT_FLOAT_EQ (e.points()[2].tension, 1.0f);
    editor.pointMenuChosen (1, EnvComponent::kMenuDelete);
    EXPECT_EQ (e.pointCount(), 3);
    EXPECT_DOUBLE_EQ (e.pointX (2), 4.0);
    // Six edits fire onChange: add, move, shape, paste, tension and delete. The copy does not fire
    // it.
    EXPECT_EQ (changes, 6);

    // The point menu: its header, the eleven shapes with the current one ticked.
    juce::StringArray texts;
    juce::String ticked;
    // After the delete, index 1 holds the point that became Pulse, so "Pulse" is the ticked entry.
    // The header numbers points from 1, which gives "Point 2".
    const auto pointMenu = editor.pointMenu (1);
    for (juce::PopupMenu::MenuItemIterator it (pointMenu); it.next();)
    {
        texts.add (it.getItem().text);
        if (it.getItem().isTicked)
            ticked = it.getItem().text;
    }
    EXPECT_EQ (texts[0], "Point 2");
    EXPECT_TRUE (texts.contains ("Delete Point"));
    EXPECT_TRUE (texts.contains ("Smooth Stairs"));
    EXPECT_TRUE (texts.contains ("Paste Value 1.000"));
    EXPECT_EQ (ticked, "Pulse");

    // Screen and envelope coordinates agree, and the read-out names the place.
    const auto p = editor.toScreen (2.0, 0.5);
    // toScreen and xAt/yAt invert each other. The read-out shows both values with two decimals,
    // separated by two spaces.
    EXPECT_NEAR (editor.xAt (p.x), 2.0, 1e-6);
    EXPECT_NEAR (editor.yAt (p.y), 0.5, 1e-6);
    EXPECT_EQ (editor.readOut (p), "x: 2.00  y: 0.50");
}

TEST (EnvComponent, EditorMenuFlipsNormalizesSnapsSlidesAndKeepsStates)
{
    EnvComponent editor (4.0);
    editor.setSize (400, 214);
    Env env;
    env.addPoint (0.0, 0.25, SegmentType::Hold);
    env.addPoint (1.0, 0.5, SegmentType::SingleCurve, 0.3);
    env.addPoint (3.0, 0.75, SegmentType::Hold);
    editor.setEnvelope (env);
    const auto original = editor.envelope().toText();

    juce::StringArray texts;
    const auto menu = editor.editorMenu();
    // Items with id 0, such as headers and separators, are skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "Open State File (Loopforge)", "Save State File (Loopforge)", "Copy State", "Paste State",
                                           "Flip vertically", "Normalize levels", "Snap X", "Snap Y", "Sliding Point Move" }));

    // The state copied here, before the flip, is what kPasteState restores below.
    editor.editorMenuChosen (EnvComponent::kCopyState);
    // Flipping maps y to 1 - y: 0.25 becomes 0.75, 0.5 stays and 0.75 becomes 0.25.
    editor.editorMenuChosen (EnvComponent::kFlip);
    EXPECT_FLOAT_EQ (editor.envelope().points()[0].y, 0.75f);
    EXPECT_FLOAT_EQ (editor.envelope().points()[2].y, 0.25f);
    // Normalizing stretches the range 0.25 to 0.75 onto 0 to 1: (y - 0.25) / 0.5 gives 1, 0.5 and
    // 0.
    editor.editorMenuChosen (EnvComponent::kNormalize);
    EXPECT_FLOAT_EQ (editor.envelope().points()[0].y, 1.0f);
    EXPECT_FLOAT_EQ (editor.envelope().points()[1].y, 0.5f);
    EXPECT_FLOAT_EQ (editor.envelope().points()[2].y, 0.0f);
    editor.editorMenuChosen (EnvComponent::kPasteState);
    EXPECT_EQ (editor.envelope().toText(), original);

    editor.editorMenuChosen (EnvComponent::kSnapX);
    editor.editorMenuChosen (EnvComponent::kSnapY);
    // With both snaps on, the requested (1.62, 0.33) lands on (1.5, 0.375).
    editor.movePoint (1, 1.62, 0.33);
    EXPECT_DOUBLE_EQ (editor.envelope().pointX (1), 1.5);
    EXPECT_FLOAT_EQ (editor.envelope().points()[1].y, 0.375f);
    editor.editorMenuChosen (EnvComponent::kSliding);
    // Sliding moves the later points by the same offset: point 1 goes from 1.5 to 1.0, so point 2
    // goes from 3.0 to 2.5.
    editor.movePoint (1, 1.0, 0.5);                        // the later point slides along
    EXPECT_DOUBLE_EQ (editor.envelope().pointX (1), 1.0);
    EXPECT_DOUBLE_EQ (editor.envelope().pointX (2), 2.5);
    // A shift of 2.9 would put point 2 past the span, so it stops at 4.0.
    editor.movePoint (1, 3.9, 0.5);                        // the tail stays inside the span
    EXPECT_DOUBLE_EQ (editor.envelope().pointX (2), 4.0);

    const TempDataRoot folder;
    const auto file = juce::File (juce::String (folder.path())).getChildFile ("state.evx");
    ASSERT_TRUE (editor.saveStateFile (file));
    const auto saved = editor.envelope().toText();
    // Resetting the envelope first makes the open visibly restore the saved state.
    editor.setEnvelope (env);
    ASSERT_TRUE (editor.openStateFile (file));
    EXPECT_EQ (editor.envelope().toText(), saved);
    // A file with another root element must be rejected and leave the envelope as it was.
    ASSERT_TRUE (file.replaceWithText ("<somethingElse/>"));
    EXPECT_FALSE (editor.openStateFile (file));
    EXPECT_EQ (editor.envelope().toText(), saved) << "an unreadable file changes nothing";
}

TEST (GatewarpEditorComponent, AnEditedVolumeEnvelopeIsHeardAtOnceAndSurvivesExportAndImport)
{
    ToneRig rig;
    // Pad 1 here is pad index 0, the one the editor below is opened on.
    const double untouched = rig.levelWhilePadPlays (1);
    ASSERT_GT (untouched, 0.1);

    GatewarpEditorComponent editor (rig.eng(), 0, 0);
    editor.setSize (640, 360);
    EXPECT_EQ (GatewarpEditorComponent::windowTitle (0, 0), "Gatewarp Editor for pad A.1");
    // Row 1 is the volume envelope, which starts with two points.
    editor.table().select (1);                                    // "Volume"
    auto& env = editor.envelopeEditor();
    ASSERT_EQ (env.envelope().pointCount(), 2);
    env.movePoint (0, 0.0, 0.0);
    // Both points are moved to y 0, so the pad silences the deck for the whole span.
    env.movePoint (1, 4.0, 0.0);                                 // a pad that mutes the deck

    // The editor writes into the live pad, so the next play is already below 2% of the untouched
    // level.
    EXPECT_LT (rig.levelWhilePadPlays (1), untouched * 0.02) << "the edit is heard without reopening anything";

    const TempDataRoot elsewhere;
    const auto file = juce::File (juce::String (elsewhere.path())).getChildFile ("muted.xml");
    ASSERT_TRUE (editor.exportTo (file));

    ToneRig fresh;
    const double before = fresh.levelWhilePadPlays (4);
    // The file goes into pad index 3 of a new rig, which is played as pad 4. The pad's name comes
    // from the file name without its extension.
    ASSERT_TRUE (GatewarpPadMenu::loadFile (fresh.eng(), 0, 3, file));
    {
        const juce::ScopedLock sl (fresh.eng().lock());
        EXPECT_EQ (fresh.gatewarp().pad (3).volume.toText(), env.envelope().toText());
        EXPECT_EQ (fresh.gatewarp().pad (3).name, "muted");
    }
    EXPECT_GT (before, 0.1);
    EXPECT_LT (fresh.levelWhilePadPlays (4), before * 0.02);

    // Switching the volume envelope off in the table makes the pad play at full level again.
    editor.table().enabledSwitch (1).setToggleState (false, juce::sendNotificationSync);
    EXPECT_GT (rig.levelWhilePadPlays (1), untouched * 0.9);
}

TEST (ZezezEvavEditorComponent, EditsReachTheKnobAndRoundTripThroughAFile)
{
    ToneRig rig;
    ZezezEvavEditorComponent editor (rig.eng(), 0, 1);
    editor.setSize (700, 420);
    EXPECT_EQ (ZezezEvavEditorComponent::windowTitle (0, 1), "Deck A ZezezEvav #1 Editor");
    // The knob's table has 20 rows, and row 15 is volume.
    EXPECT_EQ (editor.table().rowCount(), 20);

    editor.table().select (15);                                   // "Volume"
    auto& env = editor.envelopeEditor();
    Env ramp;
    ramp.addPoint (0.0, 1.0, SegmentType::SingleCurve, 0.0);
    ramp.addPoint (4.0, 0.0, SegmentType::SingleCurve, 0.0);
    env.setEnvelope (ramp);
    // The ramp's end point is raised from 0 to 0.2, so the knob's full position should give 0.2.
    env.movePoint (1, 4.0, 0.2);
    // The row is switched on so the edited envelope takes part.
    editor.table().enabledSwitch (15).setToggleState (true, juce::sendNotificationSync);

    rig.press (CommandIndex::zezezevavOnIndex (1, 0));
    // Sets the knob fully open. After one render the volume command follows the curve to its end
    // value.
    rig.eng().commands().set (CommandIndex::zezezevavIndex (1, 0), 1.0f);
    rig.render (1024, 256);
    EXPECT_NEAR (rig.eng().commands().get (CommandIndex::Volume), 0.2, 1e-3) << "the knob drives the fader along the edited curve";

    const TempDataRoot elsewhere;
    const auto file = juce::File (juce::String (elsewhere.path())).getChildFile ("knob.xml");
    ASSERT_TRUE (editor.exportTo (file));
    ZezezEvavEditorComponent other (rig.eng(), 0, 2);
    // Importing into the editor of another knob must reproduce row 15's enabled flag and envelope
    // text.
    ASSERT_TRUE (other.importFrom (file));
    EXPECT_TRUE (other.shownSlots().slots[15].enabled);
    EXPECT_EQ (other.shownSlots().slots[15].envelope.toText(), editor.shownSlots().slots[15].envelope.toText());
}

} // namespace
} // namespace pt
