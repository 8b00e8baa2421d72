#pragma once
// Message boxes raised by a running script (its `log` calls, compiler and run-time
// messages), shown one at a time.
//
// A script that logs from its 50 ms timer would otherwise open twenty boxes a second. While
// a box is open, what arrives is collected; when the user closes the box, everything
// collected meanwhile is shown in one box (the latest texts, with a count of those left
// out). Every text also goes into a short log of the latest messages, which the MIDI
// Scripting page shows.
//
// Threads: `post` from any thread (script threads, the message thread); the sink's
// `onClosed` may come on any thread, also from inside `show` (a headless sink closes at
// once). The sink may outlive this object: a late `onClosed` finds it gone and does nothing.

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pt
{

class ScriptMessageSink
{
public:
    enum class Icon { Info, Warning };
    virtual ~ScriptMessageSink() = default;
    /** Shows a box; `onClosed` runs once when the user has closed it. Never blocks. */
    virtual void show (const juce::String& title, const juce::String& text, Icon icon,
                       std::function<void()> onClosed) = 0;
};

class ScriptMessageBoxes
{
public:
    using Icon = ScriptMessageSink::Icon;

    /** How many texts one collecting box shows at most, and how many the log keeps. */
    static constexpr std::size_t kTextsPerBox = 20;
    static constexpr std::size_t kLogLength = 100;

    struct Entry
    {
        juce::String title, text;
        Icon icon = Icon::Info;
    };

    explicit ScriptMessageBoxes (ScriptMessageSink* sink = nullptr);
    ~ScriptMessageBoxes();

    void setSink (ScriptMessageSink* sink);
    void post (const juce::String& title, const juce::String& text, Icon icon);

    /** The latest messages, oldest first. */
    std::vector<Entry> latest() const;
    /** Every message posted since construction. */
    std::uint64_t postedCount() const;

private:
    struct State;
    static void showNext (const std::shared_ptr<State>& state);
    std::shared_ptr<State> state;
};

} // namespace pt
