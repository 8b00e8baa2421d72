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

    /** One tick of the timer: repaints when what the bar shows has changed; true if so. */
    bool refresh();

    /** What a press and a drag at x do (the mouse handlers call these). */
    void pressAt (float x);
    void dragTo (float x);

private:
    void timerCallback() override;
    Deck* shownDeck() const;
    void seekTo (float x);
    void paintWaveform (juce::Graphics&, const Deck&, double framesPerPixel) const;

    /** Everything the bar shows, reduced to what changes its pixels: a tick repaints only
        when this differs from what was drawn last (the played part grows by one pixel every
        few seconds; redrawing the whole bar twenty times a second cost more than the deck). */
    struct Shown
    {
        int width = -1, frames = -1, playedPixel = -1;
        double cueSum = 0.0;
        bool automix = false, endWarning = false, blinkOn = false, spectral = false;
        bool operator== (const Shown& o) const noexcept
        {
            return width == o.width && frames == o.frames && playedPixel == o.playedPixel && cueSum == o.cueSum
                   && automix == o.automix && endWarning == o.endWarning && blinkOn == o.blinkOn && spectral == o.spectral;
        }
    };
    Shown currentlyShown() const;

    Engine& engine;
    const int deckIndex;
    int blinkCounter = 0;
    Shown drawn;
};

} // namespace pt
