#pragma once
// The ZezezEvav editor of one knob: the table of its twenty target envelopes with their
// switches (`ZezezEvavEnvelopesTableComponent`'s columns), the envelope editor of the
// selected target, and IMPORT, EXPORT and CLOSE. Every edit goes to the knob at once
// (published to the audio thread under the engine lock). Message thread only.

#include "engine/Engine.h"
#include "envelopes/ZezezEvav.h"
#include "ui/EnvComponent.h"
#include "ui/EnvelopeListComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class ZezezEvavEditorComponent final : public juce::Component
{
public:
    /** `knob` is 1 or 2. */
    ZezezEvavEditorComponent (Engine& engine, int deckIndex, int knob);

    /** "Deck A ZezezEvav #1 Editor" */
    static juce::String windowTitle (int deckIndex, int knob);

    EnvComponent& envelopeEditor() noexcept { return editor; }
    EnvelopeListComponent& table() noexcept { return list; }
    const ZezezEvavKnobSlots& shownSlots() const noexcept { return working; }

    bool importFrom (const juce::File& file);
    bool exportTo (const juce::File& file) const;

    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void publish();
    void showFlags();

    Engine& engine;
    const int deckIndex, knob;
    ZezezEvavKnobSlots working;
    EnvelopeListComponent list;
    juce::Viewport listView;
    EnvComponent editor { 4.0 };
    juce::TextButton importButton { "IMPORT" }, exportButton { "EXPORT" }, closeButton { "CLOSE" };
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
