#pragma once
// Questions and notices that need a person.
//
// In the editor they become asynchronous alert windows on the message thread; headless
// (CLI, tests, a plug-in whose editor is closed) `HeadlessUserPrompt` answers from a fixed
// choice and keeps the latest texts, so every question the system asks is testable. Asking
// never blocks the caller.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <deque>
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

    /** Tells the user something that needs no answer (an OK box in the editor). */
    virtual void notify (const juce::String& title, const juce::String& text) = 0;

    enum class Icon { Info, Warning };

    /** A notice with an icon; `onClosed` runs once the user has closed it (on any thread).
        Whoever shows boxes one at a time waits for it. Without a window the notice is
        logged and counts as closed at once. */
    virtual void notifyWithIcon (const juce::String& title, const juce::String& text, Icon icon,
                                 std::function<void()> onClosed)
    {
        juce::ignoreUnused (icon);
        notify (title, text);
        if (onClosed)
            onClosed();
    }
};

class HeadlessUserPrompt final : public UserPrompt
{
public:
    /** How many of the latest questions, and of the latest notices, are kept. A plug-in
        instance can live for days and ask the same thing again and again; older texts are
        dropped and only counted. */
    static constexpr std::size_t kKeptTexts = 32;

    explicit HeadlessUserPrompt (bool answerOk = false) : answer (answerOk) {}

    void setAnswer (bool ok) { std::lock_guard<std::mutex> g (lock); answer = ok; }

    void askOkCancel (const juce::String& title, const juce::String& question,
                      std::function<void (bool)> onAnswer) override
    {
        bool ok;
        {
            std::lock_guard<std::mutex> g (lock);
            keep (asked, title + "\n" + question);
            ++questionsAsked;
            ok = answer;
        }
        if (onAnswer)
            onAnswer (ok);
    }

    void notify (const juce::String& title, const juce::String& text) override
    {
        std::lock_guard<std::mutex> g (lock);
        keep (told, title + "\n" + text);
        ++noticesGiven;
    }

    /** The latest questions ("title\nquestion"), oldest first; at most kKeptTexts. */
    std::vector<juce::String> questions() const { std::lock_guard<std::mutex> g (lock); return { asked.begin(), asked.end() }; }
    /** The latest notices ("title\ntext"), oldest first; at most kKeptTexts. */
    std::vector<juce::String> notices() const { std::lock_guard<std::mutex> g (lock); return { told.begin(), told.end() }; }
    /** Everything asked or told since construction, dropped texts included. */
    std::size_t questionCount() const { std::lock_guard<std::mutex> g (lock); return questionsAsked; }
    std::size_t noticeCount() const { std::lock_guard<std::mutex> g (lock); return noticesGiven; }

private:
    static void keep (std::deque<juce::String>& texts, juce::String text)
    {
        if (texts.size() == kKeptTexts)
            texts.pop_front();
        texts.push_back (std::move (text));
    }

    mutable std::mutex lock;
    bool answer;
    std::deque<juce::String> asked, told;
    std::size_t questionsAsked = 0, noticesGiven = 0;
};

} // namespace pt
