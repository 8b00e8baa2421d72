/*
 * Edits one knob's ZezezEvav slots on a private copy, `working`, read from the deck's mix stage
 * under the engine lock and written back whole by `publish` after every change. The table and the
 * envelope editor are joined by callbacks: selecting a row loads that slot's envelope into the
 * editor, and flag or envelope edits update `working` and then publish. Import replaces the whole
 * copy from a preset file, refreshes the table flags and the editor, then publishes; export writes
 * the copy as it stands. When the deck has no mix stage, `working` keeps its default value and
 * nothing is ever published.
 */
#include "ui/ZezezEvavEditorComponent.h"

#include "envelopes/ZezezEvavPresetFile.h"
#include "ui/PTLookAndFeel.h"

namespace pt
{

juce::String ZezezEvavEditorComponent::windowTitle (int deckIndex, int knob)
{
    // deckIndex 0 gives the letter A and 1 gives B, and the knob number is printed as given, so
    // (1, 2) yields "Deck B ZezezEvav #2 Editor".
    return "Deck " + juce::String::charToString (juce::juce_wchar ('A' + deckIndex)) + " ZezezEvav #" + juce::String (knob) + " Editor";
}

ZezezEvavEditorComponent::ZezezEvavEditorComponent (Engine& e, int deck, int knobNumber)
    : engine (e), deckIndex (deck), knob (knobNumber)
{
    setName ("ZezezEvavEditorComponent");
    list.setName ("ZezezEvavEnvelopesTableComponent");
    if (auto* stage = engine.mixStage (deckIndex))
    {
        const juce::ScopedLock sl (engine.lock());
        // Knob numbers are 1-based and the stage's slot sets 0-based, hence knob - 1; the copy is
        // taken under the same engine lock that publish holds when writing back.
        working = stage->zezezEvav().slots (knob - 1);
    }
    juce::StringArray names;
    for (int s = 0; s < ZezezEvavKnobSlots::kNumSlots; ++s)
        names.add (ZezezEvavKnobSlots::label (s));
    // Rows are added in slot order, so a row index is also an index into working.slots.
    list.setRows (names);
    showFlags();
    // Selecting only shows the envelope; nothing is published until an edit arrives.
    list.onSelect = [this] (int row) { editor.setEnvelope (working.slots[std::size_t (row)].envelope); };
    list.onFlagsChanged = [this] (int row, bool visible, bool enabled) {
        working.slots[std::size_t (row)].visible = visible;
        working.slots[std::size_t (row)].enabled = enabled;
        publish();
    };
    editor.onChange = [this] (const Env& env) {
        // The edit goes to whichever row is selected at that moment, so the editor must always
        // hold the selected row's envelope, which onSelect and importFrom keep true.
        working.slots[std::size_t (list.selected())].envelope = env;
        publish();
    };

    // The folder is captured by value here, so both buttons open the folder the settings held when
    // this editor was built.
    const auto folder = juce::File (juce::String (engine.settingsRecord().zezezevavFolder()));
    importButton.onClick = [this, folder] {
        // Only one chooser is kept; assigning a new one destroys any previous chooser.
        chooser = std::make_unique<juce::FileChooser> ("Select a smart knob preset file...", folder, "*.xml");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<ZezezEvavEditorComponent> (this)] (const juce::FileChooser& fc) {
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                      safe->importFrom (fc.getResult());
                              });
    };
    exportButton.onClick = [this, folder] {
        chooser = std::make_unique<juce::FileChooser> ("Save the smart knob preset...", folder, "*.xml");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<ZezezEvavEditorComponent> (this)] (const juce::FileChooser& fc) {
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                      safe->exportTo (fc.getResult().withFileExtension (".xml"));
                              });
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    // The viewport does not own the list, which is a member of this component.
    listView.setViewedComponent (&list, false);
    listView.setScrollBarsShown (true, false);
    for (auto* c : std::initializer_list<juce::Component*> { &listView, &editor, &importButton, &exportButton, &closeButton })
        addAndMakeVisible (c);
    // Open at the first envelope the knob drives, where there is one.
    int first = 0;
    // The loop stops at the last index so it never runs past the array; e.g. slots 0 and 1
    // disabled and 2 enabled selects row 2, while no enabled slot at all ends on the last slot,
    // which is disabled, so row 0 is chosen.
    while (first < ZezezEvavKnobSlots::kNumSlots - 1 && ! working.slots[std::size_t (first)].enabled)
        ++first;
    list.select (working.slots[std::size_t (first)].enabled ? first : 0);
    setSize (700, 420);
}

// The table does not read `working` itself, so this must run after every replacement of the whole
// set, as in the constructor and importFrom.
void ZezezEvavEditorComponent::showFlags()
{
    for (int s = 0; s < ZezezEvavKnobSlots::kNumSlots; ++s)
        list.setFlags (s, working.slots[std::size_t (s)].visible, working.slots[std::size_t (s)].enabled);
}

// Writes the complete working set, not only the changed slot; with no mix stage the edit stays in
// the editor alone.
void ZezezEvavEditorComponent::publish()
{
    if (auto* stage = engine.mixStage (deckIndex))
    {
        const juce::ScopedLock sl (engine.lock());
        stage->zezezEvav().setSlots (knob - 1, working);
    }
}

// On a file that cannot be read the user is told and `working` is left unchanged; on success the
// current row stays selected and the editor is reloaded from the new set.
bool ZezezEvavEditorComponent::importFrom (const juce::File& file)
{
    auto read = ZezezEvavPresetFile::importFrom (file);
    if (! read)
    {
        engine.notifyUser ("ZezezEvav", "The file is not a smart knob preset: " + file.getFileName());
        return false;
    }
    working = std::move (*read);
    showFlags();
    editor.setEnvelope (working.slots[std::size_t (list.selected())].envelope);
    publish();
    return true;
}

bool ZezezEvavEditorComponent::exportTo (const juce::File& file) const
{
    // Returns the writer's result; unlike import, no notice is given on failure.
    return ZezezEvavPresetFile::exportTo (file, working);
}

void ZezezEvavEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kPanel));
}

void ZezezEvavEditorComponent::resized()
{
    auto r = getLocalBounds().reduced (8);
    auto buttons = r.removeFromBottom (30);
    // Buttons are placed right to left: CLOSE at the edge, then EXPORT and IMPORT, each 90 px wide
    // with 6 px gaps.
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (6);
    exportButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (6);
    importButton.setBounds (buttons.removeFromRight (90));
    r.removeFromBottom (6);
    listView.setBounds (r.removeFromLeft (220));
    // Width leaves room for the vertical scroll bar, and height is one row more than the row count
    // (n rows give n + 1 row heights), so the viewport scrolls vertically only.
    list.setSize (listView.getWidth() - listView.getScrollBarThickness(),
                  EnvelopeListComponent::kRowHeight * (list.rowCount() + 1));
    r.removeFromLeft (6);
    editor.setBounds (r);
}

} // namespace pt
