#pragma once
// Questions and notices that need a person.
//
// In the editor they become asynchronous alert windows on the message thread; headless
// (CLI, tests, a plug-in whose editor is closed) `HeadlessUserPrompt` answers from a fixed
// choice and keeps the texts, so every question the system asks is testable. Asking never
// blocks the caller.

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

namespace pt
{

class UserPrompt
{
public:
    virtual ~UserPrompt() = default;

    /** Shows an OK/Cancel question; `onAnswer(true)` for OK, possibly later, possibly on
        another thread. */
    virtual void askOkCancel (const juce::String& title, const juce::String& question,
                              std::function<void (bool ok)> onAnswer) = 0;
};

class HeadlessUserPrompt final : public UserPrompt
{
public:
    explicit HeadlessUserPrompt (bool answerOk = false) : answer (answerOk) {}

    void setAnswer (bool ok) { std::lock_guard<std::mutex> g (lock); answer = ok; }

    void askOkCancel (const juce::String& title, const juce::String& question,
                      std::function<void (bool)> onAnswer) override
    {
        bool ok;
        {
            std::lock_guard<std::mutex> g (lock);
            asked.push_back (title + "\n" + question);
            ok = answer;
        }
        if (onAnswer)
            onAnswer (ok);
    }

    std::vector<juce::String> questions() const { std::lock_guard<std::mutex> g (lock); return asked; }

private:
    mutable std::mutex lock;
    bool answer;
    std::vector<juce::String> asked;
};

} // namespace pt
