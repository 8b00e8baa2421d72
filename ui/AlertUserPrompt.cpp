/*
 * Implements the engine's prompt with JUCE alert boxes. Each request is posted through
 * MessageManager::callAsync, so any thread may call, and the box opens later on the message
 * thread. Titles, texts and callbacks are copied into the posted lambda. The box's modal callback
 * holds its own copy of the callback, so nothing refers back to this object once a call returns.
 */
#include "ui/AlertUserPrompt.h"

namespace pt
{

void AlertUserPrompt::askOkCancel (const juce::String& title, const juce::String& question,
                                   std::function<void (bool)> onAnswer)
{
    juce::MessageManager::callAsync ([title, question, onAnswer = std::move (onAnswer)] {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, question, "OK", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([onAnswer] (int result) {
                                                // An empty callback is skipped. A nonzero result
                                                // means OK; any other way of closing the box answers
                                                // false.
                                                if (onAnswer)
                                                    onAnswer (result != 0);
                                            }));
    });
}

void AlertUserPrompt::notify (const juce::String& title, const juce::String& text)
{
    juce::MessageManager::callAsync ([title, text] {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, text);
    });
}

void AlertUserPrompt::notifyWithIcon (const juce::String& title, const juce::String& text, Icon icon,
                                      std::function<void()> onClosed)
{
    juce::MessageManager::callAsync ([title, text, icon, onClosed = std::move (onClosed)] {
        // Any icon other than Info shows the warning icon.
        juce::AlertWindow::showMessageBoxAsync (icon == Icon::Info ? juce::MessageBoxIconType::InfoIcon
                                                                   : juce::MessageBoxIconType::WarningIcon,
                                                title, text, {}, nullptr,
                                                juce::ModalCallbackFunction::create ([onClosed] (int) {
                                                    // Runs whichever way the box was closed; an empty
                                                    // callback is skipped.
                                                    if (onClosed)
                                                        onClosed();
                                                }));
    });
}

} // namespace pt
