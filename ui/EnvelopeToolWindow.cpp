#include "ui/EnvelopeToolWindow.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

EnvelopeToolWindow::EnvelopeToolWindow (const juce::String& title, std::unique_ptr<juce::Component> content)
    : juce::DocumentWindow (title, juce::Colour (PTLookAndFeel::kPanel), juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setContentOwned (content.release(), true);
    setResizable (true, false);
}

void EnvelopeToolWindow::closeButtonPressed()
{
    // The window is deleted by its owner, after this call has returned.
    juce::Component::SafePointer<EnvelopeToolWindow> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr && safe->onClosed)
            safe->onClosed();
    });
}

} // namespace pt
