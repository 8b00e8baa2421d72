/*
 * Builds the panel that puts a hosted plug-in into the deck's slot and drives it. The plug-in menu
 * is filled from those of the engine's known plug-ins whose scan state is Ok. Choosing an entry
 * loads or unloads the plug-in in the slot, maps the two knobs to the first parameters and refills
 * the parameter menus. Knobs, dry/wet and switches send command indices through the base panel,
 * and refreshFromEngine mirrors those values back. The editor opens in a window owned by the
 * panel, and closing hands the window to deferred deletion on the message loop.
 */
#include "ui/DeckVstPanel.h"

namespace pt
{

namespace
{
    class EditorWindow final : public juce::DocumentWindow
    {
    public:
        // The close button does not delete the window itself; it reports to the owner through
        // onClosed.
        EditorWindow (const juce::String& name, std::shared_ptr<const HostedPlugin> p, std::function<void()> closed)
            : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton),
              plugin (std::move (p)), onClosed (std::move (closed))
        {
            setUsingNativeTitleBar (true);
            // If the plug-in yields no editor, the window opens with no content.
            if (auto* ed = plugin->plugin().createEditorIfNeeded())
                setContentOwned (ed, true);
        }
        // The content is owned, so clearing it here deletes the editor before the plug-in pointer
        // member is released.
        ~EditorWindow() override { clearContentComponent(); }
        void closeButtonPressed() override { if (onClosed) onClosed(); }

    private:
        std::shared_ptr<const HostedPlugin> plugin;   // outlives its editor
        std::function<void()> onClosed;
    };
} // namespace

DeckVstPanel::DeckVstPanel (Engine& e, int deck) : UtilityPanel (e, deck, "DeckVstPanel", "VST")
{
    dryWet.setSliderStyle (juce::Slider::LinearHorizontal);
    dryWet.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    dryWet.setRange (0.0, 1.0);
    dryWet.onValueChange = [this] { send (CommandIndex::VstDryWet, float (dryWet.getValue())); };
    // The command toggles, so it is sent only when the clicked state differs from the engine's;
    // sending otherwise would flip the engine away from the button.
    on.onClick = [this] { if (on.getToggleState() != (read (CommandIndex::VstOn) >= 0.5f)) send (CommandIndex::VstOn, 1.0f); };
    sendSwitch.onClick = [this]
    {
        if (sendSwitch.getToggleState() != (read (CommandIndex::VstRouting) >= 0.5f))
            UtilityPanel::send (CommandIndex::VstRouting, 1.0f);
    };
    // Menu id 1 is the empty entry, so id - 1 gives choosePlugin's index, where 0 means unload.
    plugins.onChange = [this] { choosePlugin (plugins.getSelectedId() - 1); };
    editor.onClick = [this] { openEditor(); };

    for (int k = 0; k < 2; ++k)
    {
        auto& knob = paramKnobs[size_t (k)];
        knob.setName (k == 0 ? "vstParam1" : "vstParam2");
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.onValueChange = [this, k]
        {
            // The captured k picks the command: knob 0 drives the first parameter command, knob 1
            // the second.
            UtilityPanel::send (k == 0 ? CommandIndex::VstParam1 : CommandIndex::VstParam2, float (paramKnobs[size_t (k)].getValue()));
        };
        auto& box = paramBoxes[size_t (k)];
        // Parameter menus put "(none)" at id 1 and parameter i at id i + 2, so id - 2 gives -1 for
        // none.
        box.onChange = [this, k] { chooseParameter (k, paramBoxes[size_t (k)].getSelectedId() - 2); };
        addAndMakeVisible (knob);
        addAndMakeVisible (box);
    }
    for (juce::Component* c : { (juce::Component*) &plugins, (juce::Component*) &dryWet, (juce::Component*) &on,
                                (juce::Component*) &sendSwitch, (juce::Component*) &editor })
        addAndMakeVisible (c);
    reloadKnownPlugins();
    refreshFromEngine();
}

// Hands any open editor window to deferred deletion.
DeckVstPanel::~DeckVstPanel() { closeEditor(); }

void DeckVstPanel::reloadKnownPlugins()
{
    const auto all = engine.knownPlugins();
    known.clear();
    // Only Ok entries enter known, kept in menu order, so known[i] appears as id i + 2.
    for (const auto& p : all)
        if (p.state == ScanState::Ok)
            known.push_back (p);

    plugins.clear (juce::dontSendNotification);
    plugins.addItem ("(empty)", 1);
    const auto* slot = engine.vstSlot (deckIndex);
    const auto loadedFile = slot != nullptr ? slot->pluginFile() : juce::String();
    const auto loadedName = slot != nullptr ? slot->pluginName() : juce::String();
    for (size_t i = 0; i < known.size(); ++i)
    {
        const auto& d = known[i].description;
        plugins.addItem (d.descriptiveName.isNotEmpty() ? d.descriptiveName : d.name, int (i) + 2);
        // The loaded plug-in is matched by file and name together; a match selects its entry
        // without firing onChange.
        if (d.fileOrIdentifier == loadedFile && d.name == loadedName)
            plugins.setSelectedId (int (i) + 2, juce::dontSendNotification);
    }
    // Id 0 means nothing matched, as with an empty slot or a loaded plug-in no longer listed, so
    // the empty entry is selected.
    if (plugins.getSelectedId() == 0)
        plugins.setSelectedId (1, juce::dontSendNotification);
    fillParameterBoxes();
}

bool DeckVstPanel::choosePlugin (int index)
{
    auto* slot = engine.vstSlot (deckIndex);
    if (slot == nullptr)
        return false;
    // Any open editor belongs to the plug-in about to be replaced, so it is closed first.
    closeEditor();
    bool ok = true;
    // Index 0, a negative index or one beyond the list empties the slot; index i loads known[i -
    // 1].
    if (index <= 0 || size_t (index - 1) >= known.size())
    {
        slot->unload();
    }
    else
    {
        juce::String error;
        ok = slot->load (known[size_t (index - 1)].description, error);
        // A plug-in that answers most DJs' first wish: two knobs on its first parameters.
        if (ok)
        {
            const int count = slot->parameterNames().size();
            // A plug-in with a single parameter maps knob 0 to it and leaves knob 1 unmapped at
            // -1.
            slot->mapParameter (0, count > 0 ? 0 : -1);
            slot->mapParameter (1, count > 1 ? 1 : -1);
        }
    }
    // The menu id is index + 1; a failed load falls back to the empty entry.
    plugins.setSelectedId (ok ? index + 1 : 1, juce::dontSendNotification);
    // Rebuilt because the parameter names and mappings have just changed.
    fillParameterBoxes();
    return ok;
}

void DeckVstPanel::chooseParameter (int knob, int parameterIndex)
{
    if (auto* slot = engine.vstSlot (deckIndex))
        slot->mapParameter (knob, parameterIndex);
}

void DeckVstPanel::fillParameterBoxes()
{
    const auto* slot = engine.vstSlot (deckIndex);
    const auto names = slot != nullptr ? slot->parameterNames() : juce::StringArray();
    for (int k = 0; k < 2; ++k)
    {
        auto& box = paramBoxes[size_t (k)];
        box.clear (juce::dontSendNotification);
        box.addItem ("(none)", 1);
        for (int i = 0; i < names.size(); ++i)
            box.addItem (juce::String (i) + ": " + names[i], i + 2);
        // A mapping of -1 selects "(none)" at id 1; parameter 3 selects id 5.
        box.setSelectedId ((slot != nullptr ? slot->mappedParameter (k) : -1) + 2, juce::dontSendNotification);
    }
}

void DeckVstPanel::openEditor()
{
    auto* slot = engine.vstSlot (deckIndex);
    auto plugin = slot != nullptr ? slot->currentPlugin() : nullptr;
    // Allows one editor window at a time; a plug-in without an editor opens nothing.
    if (plugin == nullptr || ! plugin->plugin().hasEditor() || editorWindow != nullptr)
        return;
    // The close callback leads back into closeEditor, which runs inside the window's own handler.
    editorWindow = std::make_unique<EditorWindow> (plugin->description().name, plugin, [this] { closeEditor(); });
    // Keeps at least 200 by 100 px, for example when the window has no content.
    editorWindow->centreWithSize (std::max (200, editorWindow->getWidth()), std::max (100, editorWindow->getHeight()));
    editorWindow->setVisible (true);
}

void DeckVstPanel::closeEditor()
{
    // Deleted later: this may run inside the window's own close button handler.
    if (editorWindow != nullptr)
        juce::MessageManager::callAsync ([w = std::shared_ptr<juce::DocumentWindow> (editorWindow.release())] {});
}

void DeckVstPanel::refreshFromEngine()
{
    show (dryWet, read (CommandIndex::VstDryWet));
    show (on, read (CommandIndex::VstOn) >= 0.5f);
    show (sendSwitch, read (CommandIndex::VstRouting) >= 0.5f);
    show (paramKnobs[0], read (CommandIndex::VstParam1));
    show (paramKnobs[1], read (CommandIndex::VstParam2));
    // The editor button is usable only while the slot holds a plug-in.
    editor.setEnabled (engine.vstSlot (deckIndex) != nullptr && engine.vstSlot (deckIndex)->hasPlugin());
}

void DeckVstPanel::resized()
{
    auto r = contentArea();
    plugins.setBounds (r.removeFromTop (20));
    r.removeFromTop (2);
    auto switches = r.removeFromTop (20);
    row (switches, { &on, &sendSwitch, &editor });
    r.removeFromTop (2);
    dryWet.setBounds (r.removeFromTop (18));
    auto knobs = r;
    for (int k = 0; k < 2; ++k)
    {
        // The left cell takes half the width and the right cell the rest, so an odd pixel goes to
        // the right.
        auto cell = k == 0 ? knobs.removeFromLeft (knobs.getWidth() / 2) : knobs;
        paramBoxes[size_t (k)].setBounds (cell.removeFromBottom (18).reduced (1, 0));
        paramKnobs[size_t (k)].setBounds (cell);
    }
}

} // namespace pt
