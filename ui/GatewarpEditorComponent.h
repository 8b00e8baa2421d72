#pragma once
// The Gatewarp editor of one pad: the table of its two envelopes (time, volume) with
// their switches, the envelope editor for the selected one, and IMPORT, EXPORT and CLOSE.
//
// Every edit is given to the deck's Gatewarp at once (under the engine lock, which
// publishes a new pad bank to the audio thread), so a playing pad is heard changing
// while the user drags. Message thread only.

#include "engine/Engine.h"
#include "ui/EnvComponent.h"
#include "ui/EnvelopeListComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class GatewarpEditorComponent final : public juce::Component
{
public:
    GatewarpEditorComponent (Engine& engine, int deckIndex, int pad);

    /** "Gatewarp Editor for pad A.1" */
    static juce::String windowTitle (int deckIndex, int pad);

    EnvComponent& envelopeEditor() noexcept { return editor; }
    EnvelopeListComponent& table() noexcept { return list; }
    const GatewarpPad& shownPad() const noexcept { return working; }

    /** What IMPORT and EXPORT do once a file is chosen. */
    bool importFrom (const juce::File& file);
    bool exportTo (const juce::File& file) const;

    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showRow (int row);
    void publish();

    Engine& engine;
    const int deckIndex, pad;
    GatewarpPad working;
    EnvelopeListComponent list;
    EnvComponent editor { 4.0 };
    juce::TextButton importButton { "IMPORT" }, exportButton { "EXPORT" }, closeButton { "CLOSE" };
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
