/*
 * Carries out the popup menus of one deck's Gatewarp pads and ZezezEvav knobs. Each menu is built
 * and shown asynchronously, and its choice goes first to the menu class's apply; only the ids that
 * need a window or a file chooser reach the code here. Every asynchronous callback holds a weak
 * copy of a shared flag that the destructor clears, so a callback that arrives after the
 * controller is gone does nothing. The controller holds at most one editor window and one file
 * chooser, and opening a new one replaces the old.
 */
#include "ui/EnvelopeToolsController.h"

#include "ui/GatewarpEditorComponent.h"
#include "ui/GatewarpPadMenu.h"
#include "ui/ZezezEvavEditorComponent.h"
#include "ui/ZezezEvavKnobMenu.h"

namespace pt
{

EnvelopeToolsController::EnvelopeToolsController (Engine& e, int index) : engine (e), deckIndex (index) {}

EnvelopeToolsController::~EnvelopeToolsController()
{
    *alive = false;
}

void EnvelopeToolsController::showPadMenu (int pad, juce::Component& target)
{
    // The copy is weak so the pending menu does not keep the flag alive; an expired or false flag
    // means the controller is gone.
    std::weak_ptr<bool> guard = alive;
    GatewarpPadMenu::build (engine, deckIndex, pad)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [this, guard, pad] (int id) {
            // JUCE passes id 0 when the menu is dismissed without a choice.
            if (auto a = guard.lock(); a && *a && id != 0)
                padMenuChosen (pad, id);
        });
}

void EnvelopeToolsController::padMenuChosen (int pad, int id)
{
    // Presets, user files, play modes, advance and clear are finished by apply, so only edit,
    // rename, import and export reach the switch.
    if (GatewarpPadMenu::apply (engine, deckIndex, pad, id))
        return;
    // The settings record stores the Gatewarp folder as UTF-8 text; it is the starting folder for
    // both the import and the export chooser.
    const auto folder = juce::String (juce::CharPointer_UTF8 (engine.settingsRecord().gatewarpFolder().c_str()));
    switch (id)
    {
        case GatewarpPadMenu::kEdit:
            openGatewarpEditor (pad);
            break;
        case GatewarpPadMenu::kRename:
        {
            // This is a raw pointer because enterModalState is called with deleteWhenDismissed
            // true, so the modal manager deletes the box after the callback has read the name from
            // it.
            auto* box = new juce::AlertWindow (GatewarpPadMenu::kRenameTitle, GatewarpPadMenu::kRenameQuestion,
                                               juce::MessageBoxIconType::NoIcon);
            box->addTextEditor ("name", {});
            box->addButton ("ok", 1, juce::KeyPress (juce::KeyPress::returnKey));
            box->addButton ("cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            std::weak_ptr<bool> guard = alive;
            box->enterModalState (true, juce::ModalCallbackFunction::create ([this, guard, box, pad] (int result) {
                // Result 1 is the ok button or Return. Cancel and Escape give 0, which leaves the
                // pad's name unchanged.
                if (auto a = guard.lock(); a && *a && result == 1)
                    GatewarpPadMenu::rename (engine, deckIndex, pad, box->getTextEditorContents ("name"));
            }), true);
            break;
        }
        case GatewarpPadMenu::kImport:
            // Open mode. The chosen file goes through the same loadFile that a "User files" entry
            // uses.
            chooseFile ("Select a gatewarp preset file...", folder, false,
                        [this, pad] (const juce::File& f) { GatewarpPadMenu::loadFile (engine, deckIndex, pad, f); });
            break;
        case GatewarpPadMenu::kExport:
            chooseFile ("Save the gatewarp preset...", folder, true, [this, pad] (const juce::File& f) {
                // The .xml extension is forced onto any name the user gives; for example, "mine"
                // or "mine.txt" both become "mine.xml".
                GatewarpPadMenu::exportPad (engine, deckIndex, pad, f.withFileExtension (".xml"));
            });
            break;
        default:
            break;
    }
}

void EnvelopeToolsController::showKnobMenu (int knob, juce::Component& target)
{
    std::weak_ptr<bool> guard = alive;
    ZezezEvavKnobMenu::build (engine, deckIndex, knob)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [this, guard, knob] (int id) {
            if (auto a = guard.lock(); a && *a && id != 0)
                knobMenuChosen (knob, id);
        });
}

void EnvelopeToolsController::knobMenuChosen (int knob, int id)
{
    // Same split as padMenuChosen: apply handles the simple choices, and only edit, import and
    // export fall through to this method.
    if (ZezezEvavKnobMenu::apply (engine, deckIndex, knob, id))
        return;
    const auto folder = juce::String (juce::CharPointer_UTF8 (engine.settingsRecord().zezezevavFolder().c_str()));
    if (id == ZezezEvavKnobMenu::kEdit)
        openZezezEvavEditor (knob);
    else if (id == ZezezEvavKnobMenu::kImport)
        chooseFile ("Select a smart knob preset file...", folder, false,
                    [this, knob] (const juce::File& f) { ZezezEvavKnobMenu::loadFile (engine, deckIndex, knob, f); });
    else if (id == ZezezEvavKnobMenu::kExport)
        chooseFile ("Save the smart knob preset...", folder, true, [this, knob] (const juce::File& f) {
            ZezezEvavKnobMenu::exportKnob (engine, deckIndex, knob, f.withFileExtension (".xml"));
        });
}

void EnvelopeToolsController::chooseFile (const juce::String& title, const juce::String& folder, bool save,
                                          std::function<void (const juce::File&)> chosen)
{
    // Replacing the member drops any earlier chooser. Keeping the chooser as a member keeps it
    // alive while launchAsync is running.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File (folder), "*.xml");
    const int flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                      | juce::FileBrowserComponent::canSelectFiles;
    std::weak_ptr<bool> guard = alive;
    // An empty File result means the user cancelled, and then nothing is called. The guard keeps
    // chosen from running after the controller is gone.
    chooser->launchAsync (flags, [guard, chosen = std::move (chosen)] (const juce::FileChooser& fc) {
        if (auto a = guard.lock(); a && *a && fc.getResult() != juce::File())
            chosen (fc.getResult());
    });
}

void EnvelopeToolsController::openGatewarpEditor (int pad)
{
    auto editor = std::make_unique<GatewarpEditorComponent> (engine, deckIndex, pad);
    // CLOSE goes through closeEditor rather than resetting the window directly, because the editor
    // sits inside the window that would be destroyed.
    editor->onClose = [this] { closeEditor(); };
    open (GatewarpEditorComponent::windowTitle (deckIndex, pad), std::move (editor));
}

void EnvelopeToolsController::openZezezEvavEditor (int knob)
{
    auto editor = std::make_unique<ZezezEvavEditorComponent> (engine, deckIndex, knob);
    editor->onClose = [this] { closeEditor(); };
    open (ZezezEvavEditorComponent::windowTitle (deckIndex, knob), std::move (editor));
}

void EnvelopeToolsController::open (const juce::String& title, std::unique_ptr<juce::Component> content)
{
    // The old editor window is destroyed before the new one is made, so this controller has at
    // most one editor open.
    window.reset();
    window = std::make_unique<EnvelopeToolWindow> (title, std::move (content));
    // After the window closes itself, editorWindow() returns nullptr.
    window->onClosed = [this] { window.reset(); };
    // The window is centred at the size it already has.
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->toFront (true);
}

void EnvelopeToolsController::closeEditor()
{
    // CLOSE is pressed inside the window: it goes once the click has been handled.
    std::weak_ptr<bool> guard = alive;
    // The guard matters here because the controller can be destroyed between posting this call and
    // its running.
    juce::MessageManager::callAsync ([this, guard] {
        if (auto a = guard.lock(); a && *a)
            window.reset();
    });
}

} // namespace pt
