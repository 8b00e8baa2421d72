/*
 * Edits a working copy of one pad's Gatewarp data, taken under the engine lock when the component
 * is built. The list chooses the time or the volume row, and the envelope editor shows that row's
 * envelope. Each flag change, envelope edit or imported file writes the whole working pad back
 * through publish. Import and export use asynchronous choosers guarded by a SafePointer, and CLOSE
 * only calls onClose, leaving the owner to remove the window.
 */
#include "ui/GatewarpEditorComponent.h"

#include "envelopes/GatewarpPresetFile.h"
#include "ui/PTLookAndFeel.h"

namespace pt
{

juce::String GatewarpEditorComponent::windowTitle (int deckIndex, int pad)
{
    // Deck 0 gives the letter A and pads are counted from 1; for example, deck 1 and pad 2 give
    // "Gatewarp Editor for pad B.3".
    return "Gatewarp Editor for pad " + juce::String::charToString (juce::juce_wchar ('A' + deckIndex)) + "." + juce::String (pad + 1);
}

GatewarpEditorComponent::GatewarpEditorComponent (Engine& e, int deck, int padIndex)
    : engine (e), deckIndex (deck), pad (padIndex)
{
    setName ("GatewarpEditorComponent");
    // If the deck has no Gatewarp, working keeps its default value and publish later writes
    // nothing.
    if (auto* gatewarp = engine.gatewarp (deckIndex))
    {
        // The copy is taken under the same engine lock that publish uses to write the pad back.
        const juce::ScopedLock sl (engine.lock());
        working = gatewarp->pad (pad);
    }
    list.setRows ({ "Time", "Volume" });
    list.setFlags (0, working.timeVisible, working.timeEnabled);
    list.setFlags (1, working.volumeVisible, working.volumeEnabled);
    list.onSelect = [this] (int row) { showRow (row); };
    // Row 0 is Time and row 1 is Volume, in the order setRows gave them.
    list.onFlagsChanged = [this] (int row, bool visible, bool enabled) {
        (row == 0 ? working.timeVisible : working.volumeVisible) = visible;
        (row == 0 ? working.timeEnabled : working.volumeEnabled) = enabled;
        publish();
    };
    editor.onChange = [this] (const Env& env) {
        (list.selected() == 0 ? working.time : working.volume) = env;
        publish();
    };

    importButton.onClick = [this] {
        chooser = std::make_unique<juce::FileChooser> ("Select a gatewarp preset file...",
                                                       juce::File (juce::String (engine.settingsRecord().gatewarpFolder())), "*.xml");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<GatewarpEditorComponent> (this)] (const juce::FileChooser& fc) {
                                  // An empty result means the chooser was cancelled, and then
                                  // nothing is imported.
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                      safe->importFrom (fc.getResult());
                              });
    };
    exportButton.onClick = [this] {
        chooser = std::make_unique<juce::FileChooser> ("Save the gatewarp preset...",
                                                       juce::File (juce::String (engine.settingsRecord().gatewarpFolder())), "*.xml");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<GatewarpEditorComponent> (this)] (const juce::FileChooser& fc) {
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                      safe->exportTo (fc.getResult().withFileExtension (".xml"));
                              });
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &list, &editor, &importButton, &exportButton, &closeButton })
        addAndMakeVisible (c);
    list.select (0);
    setSize (640, 360);
}

void GatewarpEditorComponent::showRow (int row)
{
    editor.setEnvelope (row == 0 ? working.time : working.volume);
}

void GatewarpEditorComponent::publish()
{
    if (auto* gatewarp = engine.gatewarp (deckIndex))
    {
        const juce::ScopedLock sl (engine.lock());
        gatewarp->setPad (pad, working);
    }
}

bool GatewarpEditorComponent::importFrom (const juce::File& file)
{
    auto read = GatewarpPresetFile::importFrom (file);
    // A file that does not parse leaves both the working pad and the engine unchanged; only the
    // message is shown.
    if (! read)
    {
        engine.notifyUser ("Gatewarp", "The file is not a Gatewarp preset: " + file.getFileName());
        return false;
    }
    // The whole pad is replaced, flags included, so the list's switches and the shown envelope are
    // refreshed before it is published.
    working = std::move (*read);
    list.setFlags (0, working.timeVisible, working.timeEnabled);
    list.setFlags (1, working.volumeVisible, working.volumeEnabled);
    // The same row stays selected; only what it shows changes.
    showRow (list.selected());
    publish();
    return true;
}

bool GatewarpEditorComponent::exportTo (const juce::File& file) const
{
    // Exports the editor's working copy, not a fresh read from the engine.
    return GatewarpPresetFile::exportTo (file, working);
}

void GatewarpEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kPanel));
}

void GatewarpEditorComponent::resized()
{
    auto r = getLocalBounds().reduced (8);
    // A 30-pixel strip at the bottom holds CLOSE, EXPORT and IMPORT, laid out right to left, each
    // 90 wide with 6-pixel gaps.
    auto buttons = r.removeFromBottom (30);
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (6);
    exportButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (6);
    importButton.setBounds (buttons.removeFromRight (90));
    r.removeFromBottom (6);
    // The list takes a 190-pixel column on the left; the envelope editor gets the rest.
    list.setBounds (r.removeFromLeft (190));
    r.removeFromLeft (6);
    editor.setBounds (r);
}

} // namespace pt
