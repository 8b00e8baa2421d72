/*
 * Keeps script message boxes to one open at a time. post records every message in a bounded log
 * and in a collection, and opens a box only when none is open. The sink's close callback calls
 * showNext, which shows everything collected meanwhile in one box or, finding nothing, marks the
 * box closed. All state sits in a State shared behind one mutex. The close callback holds it only
 * weakly, so a callback that arrives after destruction does nothing.
 */
#include "script/ScriptMessageBoxes.h"

namespace pt
{

struct ScriptMessageBoxes::State
{
    std::mutex lock;
    ScriptMessageSink* sink = nullptr;
    bool boxOpen = false;
    std::vector<Entry> collected;
    std::size_t collectedDropped = 0;
    std::deque<Entry> log;
    std::uint64_t posted = 0;
};

ScriptMessageBoxes::ScriptMessageBoxes (ScriptMessageSink* sink) : state (std::make_shared<State>())
{
    state->sink = sink;
}

ScriptMessageBoxes::~ScriptMessageBoxes()
{
    // The sink is cleared under the lock, so a showNext that runs after this finds no sink and
    // stops instead of calling into it.
    const std::lock_guard<std::mutex> l (state->lock);
    state->sink = nullptr;
}

void ScriptMessageBoxes::setSink (ScriptMessageSink* sink)
{
    const std::lock_guard<std::mutex> l (state->lock);
    state->sink = sink;
    state->boxOpen = false;   // a box of the old sink no longer holds the next ones back
}

void ScriptMessageBoxes::post (const juce::String& title, const juce::String& text, Icon icon)
{
    {
        const std::lock_guard<std::mutex> l (state->lock);
        ++state->posted;
        state->log.push_back ({ title, text, icon });
        if (state->log.size() > kLogLength)
            state->log.pop_front();
        state->collected.push_back ({ title, text, icon });
        // Only the latest kTextsPerBox texts are kept. If 25 arrive while a box is open, the first
        // 5 are erased and collectedDropped reaches 5.
        if (state->collected.size() > kTextsPerBox)
        {
            state->collected.erase (state->collected.begin());
            ++state->collectedDropped;
        }
        if (state->boxOpen)
            return;   // shown when the open box is closed
        state->boxOpen = true;   // claimed here, so that two posts never open two boxes
    }
    // Called outside the lock: a headless sink calls onClosed from inside show, which re-enters
    // showNext and takes the lock again.
    showNext (state);
}

void ScriptMessageBoxes::showNext (const std::shared_ptr<State>& s)
{
    juce::String title, text;
    Icon icon = Icon::Info;
    ScriptMessageSink* sink = nullptr;
    {
        const std::lock_guard<std::mutex> l (s->lock);
        // With nothing left, or no sink to show it, the claim is released so that the next post
        // opens a box itself.
        if (s->collected.empty() || s->sink == nullptr)
        {
            s->boxOpen = false;
            s->collected.clear();
            s->collectedDropped = 0;
            return;
        }
        sink = s->sink;
        s->boxOpen = true;
        title = s->collected.front().title;
        if (s->collected.size() == 1 && s->collectedDropped == 0)
        {
            text = s->collected.front().text;
            icon = s->collected.front().icon;
        }
        else
        {
            const auto shown = s->collected.size();
            // With 20 texts kept and 5 dropped, the text begins "25 messages arrived…" and adds
            // the note that the latest 20 are shown.
            text << juce::String (shown + s->collectedDropped) << " messages arrived while the last box was open";
            if (s->collectedDropped > 0)
                text << " (the latest " << juce::String (shown) << " are shown; the MIDI Scripting page keeps a log)";
            text << ":";
            for (const auto& e : s->collected)
            {
                // An entry's own title is prefixed only when it differs from the box's title,
                // which is the first collected entry's. Any Warning entry turns the whole box into
                // a Warning.
                text << "\n\n" << (e.title != title ? e.title + ": " : juce::String()) << e.text;
                if (e.icon == Icon::Warning)
                    icon = Icon::Warning;
            }
        }
        s->collected.clear();
        s->collectedDropped = 0;
    }

    // The callback holds State only weakly, so a sink that outlives this object does not keep
    // State alive or show anything more.
    std::weak_ptr<State> weak = s;
    sink->show (title, text, icon, [weak]
    {
        if (auto alive = weak.lock())
            showNext (alive);
    });
}

std::vector<ScriptMessageBoxes::Entry> ScriptMessageBoxes::latest() const
{
    const std::lock_guard<std::mutex> l (state->lock);
    return { state->log.begin(), state->log.end() };
}

std::uint64_t ScriptMessageBoxes::postedCount() const
{
    const std::lock_guard<std::mutex> l (state->lock);
    return state->posted;
}

} // namespace pt
