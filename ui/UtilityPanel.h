#pragma once
// The base of the deck's utility panels (Loop, Cue, Grid, Key, ZezezEvav, Tempo, EQ,
// Gain&Filter, Volume, Mix&Isolator, FX 1-3, Gatewarp 1-2).
//
// A panel is a thin view: each control calls a command (or a deck operation) of its deck,
// and `refreshFromEngine` reads the state back, so a control moved by MIDI, a script or
// host automation moves on screen. The container ticks every panel from one timer rather
// than one timer per panel, which keeps an editor with eight panels cheap. Refreshing
// touches a control only when its shown value differs, so an idle deck repaints nothing.
//
// Message thread only.

#include "engine/CommandTable.h"
#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class UtilityPanel : public juce::Component
{
public:
    UtilityPanel (Engine& engine, int deckIndex, const juce::String& className, const juce::String& title);

    /** One tick of the read-back: controls follow the engine. */
    virtual void refreshFromEngine() = 0;

    const juce::String& title() const noexcept { return panelTitle; }

    /** The first child (at any depth) called `componentName`, or nullptr. */
    juce::Component* findControl (const juce::String& componentName, int occurrence = 0) const;

    void paint (juce::Graphics&) override;

protected:
    /** Sends the command of this deck in a per-deck family (index of deck A given). */
    void send (int firstIndex, float value) { engine.commands().set (firstIndex + deckIndex, value); }
    float read (int firstIndex) const { return engine.commands().get (firstIndex + deckIndex); }
    void sendAt (int index, float value) { engine.commands().set (index, value); }
    float readAt (int index) const { return engine.commands().get (index); }

    /** Shows a value without sending it back, and not while the user holds the control. */
    static void show (juce::Slider& slider, double value);
    static void show (juce::Button& button, bool on);
    static void show (juce::ComboBox& box, int id);

    /** The area below the panel's title. */
    juce::Rectangle<int> contentArea() const { return getLocalBounds().reduced (4).withTrimmedTop (14); }
    /** Lays `items` out as a column of equal rows (a null entry leaves its row empty). */
    static void column (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int gap = 3);
    /** Lays `items` out as a row of equal cells. */
    static void row (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int gap = 3);

    Engine& engine;
    const int deckIndex;

private:
    juce::String panelTitle;
};

} // namespace pt
