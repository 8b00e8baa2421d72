#pragma once
// Helpers for the script engine's tests: a command set that records what scripts do, a
// message-box sink that records (and closes at once, or holds its box open), and writing
// a script text into a file.

#include "midi/MappedCommands.h"
#include "script/ScriptMessageBoxes.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pt::test
{

struct RecordedSet
{
    int index;
    float value, param2, param3;
};

/** Every `set` recorded; `get` answers a per-index level (0.5 unless stored). */
struct RecordingCommandSet final : MappedCommands
{
    const MappedCommandInfo& info (int) const override { return none; }
    void set (int index, float v, float a, float b) override
    {
        std::lock_guard<std::mutex> l (lock);
        calls.push_back ({ index, v, a, b });
    }
    float get (int index) const override
    {
        std::lock_guard<std::mutex> l (lock);
        return index == 7 ? seven : 0.5f;
    }
    std::vector<RecordedSet> recorded() const
    {
        std::lock_guard<std::mutex> l (lock);
        return calls;
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> l (lock);
        return calls.size();
    }

    MappedCommandInfo none;
    mutable std::mutex lock;
    std::vector<RecordedSet> calls;
    float seven = 0.25f;
};

struct RecordingSink final : ScriptMessageSink
{
    struct Box
    {
        juce::String title, text;
        Icon icon;
    };

    void show (const juce::String& title, const juce::String& text, Icon icon, std::function<void()> onClosed) override
    {
        {
            std::lock_guard<std::mutex> l (lock);
            boxes.push_back ({ title, text, icon });
            if (holdBoxes)
            {
                pendingClose = std::move (onClosed);
                return;
            }
        }
        onClosed();
    }

    /** The user closes the open box. */
    void closeBox()
    {
        std::function<void()> close;
        {
            std::lock_guard<std::mutex> l (lock);
            close.swap (pendingClose);
        }
        if (close)
            close();
    }

    std::vector<Box> shown() const
    {
        std::lock_guard<std::mutex> l (lock);
        return boxes;
    }

    bool holdBoxes = false;
    mutable std::mutex lock;
    std::vector<Box> boxes;
    std::function<void()> pendingClose;
};

inline juce::File writeScript (const TempFolder& folder, const std::string& name, const std::string& text)
{
    std::ofstream (folder / name, std::ios::binary) << text;
    return juce::File (folder / name);
}

/** Waits up to `ms` for `condition`. */
template <typename Condition>
bool waitFor (Condition condition, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

/** The three callbacks a script needs besides the ones a test writes. */
inline std::string withEmptyCallbacks (const std::string& body, bool midi = true, bool timer = true)
{
    std::string text = body;
    if (midi)
        text += "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\n";
    if (timer)
        text += "void OnTimerCallback() {}\n";
    return text;
}

} // namespace pt::test
