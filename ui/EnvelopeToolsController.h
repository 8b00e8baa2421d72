#pragma once
// What a deck's Gatewarp pads and ZezezEvav knobs do behind their popup menus: showing
// the menus, carrying out a choice, the rename box, the import and export choosers, and
// the one editor window open at a time. The deck panel owns it and wires the panels'
// menu requests to it. Message thread only.

#include "engine/Engine.h"
#include "ui/EnvelopeToolWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace pt
{

class EnvelopeToolsController
{
public:
    EnvelopeToolsController (Engine& engine, int deckIndex);
    ~EnvelopeToolsController();

    void showPadMenu (int pad, juce::Component& target);
    void padMenuChosen (int pad, int id);
    void showKnobMenu (int knob, juce::Component& target);
    void knobMenuChosen (int knob, int id);

    void openGatewarpEditor (int pad);
    void openZezezEvavEditor (int knob);
    /** The editor window open now, or nullptr. */
    EnvelopeToolWindow* editorWindow() const noexcept { return window.get(); }
    void closeEditor();

private:
    void open (const juce::String& title, std::unique_ptr<juce::Component> content);
    void chooseFile (const juce::String& title, const juce::String& folder, bool save,
                     std::function<void (const juce::File&)> chosen);

    Engine& engine;
    const int deckIndex;
    std::unique_ptr<EnvelopeToolWindow> window;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace pt
