#pragma once
// The base of every page of the preferences window: a component that holds the engine
// whose settings it edits (null: the page shows its controls and changes nothing) and
// knows whether it has defaults to restore.
//
// Pages read the current values when they are built, without firing their own change
// handlers, and write each value the moment its control changes; there is no apply step.
// A restore sets every control to its default with change notification, so the values
// reach the engine through the same handlers a user's change goes through.
//
// Message thread only.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class PreferencesPage : public juce::Component
{
public:
    PreferencesPage (const juce::String& componentName, Engine* e) : engine (e) { setName (componentName); }

    /** Whether "Default Settings" restores anything on this page. */
    virtual bool hasDefaults() const { return false; }
    virtual void restoreDefaults() {}

    /** Called when the editor must apply a change (mixer order, floating crossfader, slot
        counts, tooltips); set by the window. */
    std::function<void()> onLayoutChanged;

protected:
    /** Runs `write` under the engine lock, for the fields the audio thread reads. */
    template <typename Write>
    void writeLocked (Write&& write)
    {
        if (engine == nullptr)
            return;
        const juce::ScopedLock sl (engine->lock());
        write (*engine);
    }

    /** Runs `write` without the lock, for fields only the message thread reads. */
    template <typename Write>
    void writeUnlocked (Write&& write)
    {
        if (engine != nullptr)
            write (*engine);
    }

    void layoutChanged()
    {
        if (onLayoutChanged)
            onLayoutChanged();
    }

    Engine* const engine;
};

/** A page whose content arrives with its own subsystem: it shows its title only. */
class TitleOnlyPreferencesPage final : public PreferencesPage
{
public:
    TitleOnlyPreferencesPage (const juce::String& className, const juce::String& title, Engine* e)
        : PreferencesPage (className, e), shownTitle (title) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText (shownTitle, getLocalBounds().reduced (16).removeFromTop (30), juce::Justification::centredLeft, true);
    }

private:
    juce::String shownTitle;
};

} // namespace pt
