#pragma once
// The scrolling waveform strip of a deck, centred on the play position.
//
// It draws only from the deck's overview bins (never from samples) into an image of the
// view's width and 91 rows, one column per bin of 512 frames, and keeps that image between
// repaints: when the play position moves by a few bins the image is shifted and only the
// uncovered columns are drawn. The beat grid, loop, cue and play-position marks and the
// pitch and status texts are drawn over the image on every repaint.
//
// Message thread only (painting and a repaint timer). It reads deck atomics and the beat
// list snapshot while the loader and audio threads write them; the loader's start/finish
// notifications arrive on the loader thread and only set atomic flags here.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace pt
{

class DeckWaveform final : public juce::Component,
                           private PTPluginListener,
                           private juce::Timer
{
public:
    static constexpr int kImageHeight = 91;
    static constexpr int kCentreRow = 44;
    static constexpr int kFramesPerBin = OverviewData::kFramesPerBin;
    /** Plain mode's waveform colour of the deck. */
    static constexpr juce::uint32 kPlainColour = 0xff2a7fc0;
    static constexpr juce::uint32 kCurrentBeatColour = 0xffbfc0c1;
    static constexpr juce::uint32 kBeatColour = 0xffa0a1a3;
    static constexpr juce::uint32 kLoopColour = 0xffff270a;

    DeckWaveform (Engine& engine, int deckIndex);
    ~DeckWaveform() override;

    /** Brings the column image up to the deck's position; returns how many columns it drew.
        paint() calls it; tests call it to count the work of one repaint. */
    int updateImage();
    const juce::Image& columnImage() const noexcept { return strip; }
    std::int64_t lastDrawnPosition() const noexcept { return drawnPosition; }
    void requestFullRedraw() noexcept { fullRedrawRequest = true; }

    /** The colour of one column in spectral mode (red low, green mid, blue high). */
    static juce::Colour spectralColour (int low, int mid, int high);
    /** Plain mode: each component c becomes 255 - (255 - c) / (1 + amount). */
    static juce::Colour brightened (juce::Colour c, double amount);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void deckLoadingStarted (int deckIndex) override;
    void deckLoadingFinished (int deckIndex) override;
    void timerCallback() override;

    const Deck* drawnDeck() const;
    bool spectralMode() const;
    void drawColumn (juce::Image::BitmapData& pixels, int x, std::int64_t bin, std::int64_t binCount, bool spectral) const;
    int xOfFrame (double frame) const;
    void paintBeatGrid (juce::Graphics&, const Deck&, float scaleY) const;
    void paintLoop (juce::Graphics&, const Deck&, float scaleY) const;
    void paintCues (juce::Graphics&, const Deck&, float scaleY) const;
    void paintTexts (juce::Graphics&, const Deck&) const;
    void mark (juce::Graphics&, int x, float height, float width, juce::Colour, const juce::String& label) const;

    Engine& engine;
    const int deckIndex;
    juce::Image strip;
    std::int64_t drawnPosition = -1;
    /** A digest of what the view shows beyond the image (marks, texts); with the position's
        bin it decides whether a tick repaints. A stopped deck then costs nothing. */
    double shownDigest() const;
    double lastDigest = -1.0;
    std::int64_t lastTickBin = -2;
    /** The strip stretched to the view's height over its background, kept in step with the
        column image: a repaint stretches only the columns that are new and copies the rest,
        instead of blending the whole stretched image forty times a second. */
    juce::Image display;
    void updateDisplay();
    struct LastUpdate { bool whole = true; int shift = 0, from = 0, to = 0; } lastUpdate;
    bool fullRedraw = true;
    int drawnFrames = -1;          // the deck's stored frames at the last update (a load grows them)
    bool drawnSpectral = false;
    std::atomic<bool> fullRedrawRequest { true };
    std::atomic<bool> loading { false };
};

} // namespace pt
