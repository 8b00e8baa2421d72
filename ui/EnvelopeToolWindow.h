#pragma once
// A floating window that holds one envelope tool editor (a Gatewarp pad's or a ZezezEvav
// knob's). Closing it, by its title-bar button or the editor's CLOSE, calls `onClosed`
// later on the message thread, where the owner drops it. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class EnvelopeToolWindow final : public juce::DocumentWindow
{
public:
    EnvelopeToolWindow (const juce::String& title, std::unique_ptr<juce::Component> content);

    std::function<void()> onClosed;
    void closeButtonPressed() override;
};

} // namespace pt
