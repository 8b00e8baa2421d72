#pragma once
// The command-line tool's UserPrompt: notices go to standard error, and questions are
// printed with the answer a tool without a person gives (Cancel: leave things as they are).

#include "engine/UserPrompt.h"

#include <iostream>
#include <mutex>

namespace pt::cli
{

class ConsolePrompt final : public UserPrompt
{
public:
    void askOkCancel (const juce::String& title, const juce::String& question,
                      std::function<void (bool)> onAnswer) override
    {
        print (title, question + " (answered Cancel)");
        if (onAnswer)
            onAnswer (false);
    }

    void notify (const juce::String& title, const juce::String& text) override { print (title, text); }

private:
    void print (const juce::String& title, const juce::String& text)
    {
        std::lock_guard<std::mutex> g (lock);
        std::cerr << "platterama: " << title << ": " << text << "\n";
    }

    std::mutex lock;
};

} // namespace pt::cli
