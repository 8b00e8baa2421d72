#pragma once
// The editor's answerer of the engine's questions and notices: asynchronous alert boxes
// on the message thread. Asking never blocks; a question asked from another thread is
// handed to the message thread. The answer arrives later on the message thread.
//
// The editor installs it while it is open and gives the headless prompt back when it
// closes; boxes still open then answer "Cancel" into nothing.

#include "engine/UserPrompt.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class AlertUserPrompt final : public UserPrompt
{
public:
    /** One stateless instance for the process: a control thread that fetched the prompt
        just before an editor closed still calls a live object. */
    static AlertUserPrompt& shared()
    {
        static AlertUserPrompt instance;
        return instance;
    }

    void askOkCancel (const juce::String& title, const juce::String& question,
                      std::function<void (bool ok)> onAnswer) override;
    void notify (const juce::String& title, const juce::String& text) override;
    /** The box carries the icon; `onClosed` runs on the message thread when the user
        closes it, so that a script's boxes come one at a time. */
    void notifyWithIcon (const juce::String& title, const juce::String& text, Icon icon,
                         std::function<void()> onClosed) override;
};

} // namespace pt
