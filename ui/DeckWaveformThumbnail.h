#pragma once
// The whole-track overview bar of a deck: the track's overview bins squeezed to the bar's
// width, the cue markers, the played part and the play position. A press or drag on the bar
// seeks the deck through the transport's seek operation.
//
// Message thread only (painting, mouse, a repaint timer); it reads deck atomics.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class DeckWaveformThumbnail final : public juce::Component,
                                    private juce::Timer
{
public:
    static constexpr juce::uint32 kAutomixShade = 0xff383e3a;
    static constexpr juce::uint32 kPlayedShade = 0xff212426;
    static constexpr juce::uint32 kEndWarning = 0xffff270a;
    static constexpr juce::uint32 kPlayLine = 0xffb6e6ff;

    DeckWaveformThumbnail (Engine& engine, int deckIndex);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** What a press and a drag at x do (the mouse handlers call these). */
    void pressAt (float x);
    void dragTo (float x);

private:
    void timerCallback() override;
    Deck* shownDeck() const;
    void seekTo (float x);
    void paintWaveform (juce::Graphics&, const Deck&, double framesPerPixel) const;

    Engine& engine;
    const int deckIndex;
    int blinkCounter = 0;
};

} // namespace pt
