/*
 * Draws the whole track of deck 0 squeezed into the bar and seeks it on a press or drag. A 20 Hz
 * timer builds a Shown digest of everything that changes the pixels, and repaints only when it
 * differs from the last drawn one; paint then reads the deck's atomics afresh. The blink phase
 * lives in blinkCounter, which only the timer advances, so the end warning's blink follows the
 * ticks.
 */
#include "ui/DeckWaveformThumbnail.h"

#include "ui/DeckWaveform.h"

#include <algorithm>

namespace pt
{

DeckWaveformThumbnail::DeckWaveformThumbnail (Engine& e, int index) : engine (e), deckIndex (index)
{
    setName ("DeckWaveformThumbnail");
    setOpaque (true);
    startTimerHz (20);
}

Deck* DeckWaveformThumbnail::shownDeck() const
{
    // Only index 0 yields a deck; for any other index the bar stays blank and ignores the mouse.
    return deckIndex == 0 ? engine.deck (0) : nullptr;
}

DeckWaveformThumbnail::Shown DeckWaveformThumbnail::currentlyShown() const
{
    Shown s;
    s.width = getWidth();
    const auto* deck = shownDeck();
    if (deck == nullptr)
        return s;
    s.frames = deck->frames();
    const double length = double (s.frames);
    if (length >= double (s.width) && s.width > 0)
        s.playedPixel = int (deck->position.load() / (length / double (s.width)) * 2.0);   // half pixels: the line is 1.5 wide
    for (const auto& cue : deck->cues)
        s.cueSum += cue.load() * 1.000001 + 1.0;
    s.automix = engine.isAutomixActive();
    const double crossfadeSeconds = double (engine.settingsRecord().automixCrossfadeSeconds());
    const double rate = deck->fileSampleRate.load();
    // True once the remaining time is shorter than the automix crossfade: at 44,100 Hz with a
    // 10-second crossfade, 300,000 frames left (about 6.8 s) turns it on.
    s.endWarning = crossfadeSeconds > 0.0 && rate > 0.0 && (length - deck->position.load()) / rate < crossfadeSeconds;
    // At 20 ticks a second, counter values 0 to 4 are on and 5 to 9 are off, so the phase changes
    // every quarter second.
    s.blinkOn = s.endWarning && (blinkCounter / 5) % 2 == 0;
    s.spectral = engine.settingsRecord().spectralWaveform() != 0;
    return s;
}

void DeckWaveformThumbnail::timerCallback()
{
    ++blinkCounter;
    refresh();
}

bool DeckWaveformThumbnail::refresh()
{
    const auto now = currentlyShown();
    // An unchanged digest means no repaint, so a stopped deck costs only this comparison.
    if (now == drawn)
        return false;
    drawn = now;
    repaint();
    return true;
}

void DeckWaveformThumbnail::paintWaveform (juce::Graphics& g, const Deck& deck, double framesPerPixel) const
{
    const auto& data = deck.overview();
    const bool spectral = engine.settingsRecord().spectralWaveform() != 0;
    const float mid = float (getHeight()) * 0.5f;
    const float scale = float (getHeight()) / 64.0f;
    // These are the bins that hold the track, rounded up and capped at the overview's size;
    // columns past them read nothing.
    const int bins = std::min (OverviewData::kNumBins, (deck.frames() + OverviewData::kFramesPerBin - 1) / OverviewData::kFramesPerBin);
    for (int x = 0; x < getWidth(); ++x)
    {
        const int first = int (double (x) * framesPerPixel) / OverviewData::kFramesPerBin;
        // Each column takes at least one bin, even when it covers less than a bin: with 512-frame
        // bins and 2,000 frames per pixel, column 3 reads bins 11 to 14.
        const int last = std::min (bins, std::max (first + 1, int (double (x + 1) * framesPerPixel) / OverviewData::kFramesPerBin));
        int hi = 0, lo = 0, low = 0, mids = 0, high = 0;
        for (int b = first; b < last; ++b)
        {
            const auto i = std::size_t (b);
            hi = std::max<int> (hi, data.maximum[i].load (std::memory_order_relaxed));
            lo = std::min<int> (lo, data.minimum[i].load (std::memory_order_relaxed));
            low = std::max<int> (low, data.low[i].load (std::memory_order_relaxed));
            mids = std::max<int> (mids, data.mid[i].load (std::memory_order_relaxed));
            high = std::max<int> (high, data.high[i].load (std::memory_order_relaxed));
        }
        // Silent columns, and columns past the last bin, leave the background.
        if (hi == lo)
            continue;
        g.setColour (spectral ? DeckWaveform::spectralColour (low, mids, high)
                              : DeckWaveform::brightened (juce::Colour (DeckWaveform::kPlainColour), double (hi - lo) / 255.0));
        // Values are scaled so that 32 reaches half the height above or below the centre.
        g.fillRect (float (x), mid - float (hi) * scale, 1.0f, float (hi - lo) * scale);
    }
}

void DeckWaveformThumbnail::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0c0e));
    const auto* deck = shownDeck();
    const double length = deck != nullptr ? double (deck->frames()) : 0.0;
    const int width = getWidth();
    // Painting needs at least one frame per pixel; a shorter or missing track shows only the
    // background.
    if (deck == nullptr || width <= 0 || length < double (width))
        return;

    const double framesPerPixel = length / double (width);
    const double rate = deck->fileSampleRate.load();
    const double position = deck->position.load();
    const double crossfadeSeconds = double (engine.settingsRecord().automixCrossfadeSeconds());
    const float h = float (getHeight());

    paintWaveform (g, *deck, framesPerPixel);

    if (engine.isAutomixActive() && crossfadeSeconds > 0.0)
    {
        // The shade starts at the pixel where the last crossfade seconds begin, and is clamped at
        // 0 for tracks shorter than the crossfade.
        const float from = float ((length - crossfadeSeconds * rate) / framesPerPixel);
        g.setColour (juce::Colour (kAutomixShade).withAlpha (0.5f));
        g.fillRect (std::max (0.0f, from), 0.0f, float (width) - std::max (0.0f, from), h);
    }

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    for (int slot = 0; slot < Deck::kNumCues; ++slot)
    {
        const double cue = deck->cues[std::size_t (slot)].load();
        if (cue == Deck::kEmptyCue)
            continue;
        // The marker is kept 3 pixels from the left edge and 6 from the right so that it and its
        // number stay inside the bar.
        const float x = std::clamp (float (cue / framesPerPixel), 3.0f, float (width) - 6.0f);
        g.setColour (juce::Colour (0xff4ad9a0));
        g.fillRect (x, 0.0f, 3.0f, h * 0.55f);
        g.drawText (juce::String (slot + 1), int (x) - 4, int (h * 0.55f), 11, int (h * 0.45f), juce::Justification::centred, false);
    }

    const float played = float (position / framesPerPixel);
    const double remaining = (length - position) / rate;
    const bool endWarning = crossfadeSeconds > 0.0 && remaining < crossfadeSeconds;
    // Within the crossfade the played part blinks in the warning colour instead of showing the
    // steady shade.
    if (endWarning)
    {
        // Blink about twice a second so the last seconds catch the eye.
        if ((blinkCounter / 5) % 2 == 0)
        {
            g.setColour (juce::Colour (kEndWarning).withAlpha (0.5f));
            g.fillRect (0.0f, 0.0f, played, h);
        }
    }
    else
    {
        g.setColour (juce::Colour (kPlayedShade).withAlpha (0.7f));
        g.fillRect (0.0f, 0.0f, played, h);
    }

    g.setColour (juce::Colour (kPlayLine));
    g.fillRect (played, 0.0f, 1.5f, h);
}

void DeckWaveformThumbnail::seekTo (float x)
{
    if (shownDeck() == nullptr || getWidth() <= 0)
        return;
    // The position is passed as a fraction of the bar's width, clamped to 0..1.
    engine.transport().seek (deckIndex, std::clamp (double (x) / double (getWidth()), 0.0, 1.0));
}

void DeckWaveformThumbnail::mouseDown (const juce::MouseEvent& e)
{
    pressAt (e.position.x);
}

void DeckWaveformThumbnail::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position.x);
}

void DeckWaveformThumbnail::pressAt (float x)
{
    seekTo (x);
}

void DeckWaveformThumbnail::dragTo (float x)
{
    const auto* deck = shownDeck();
    if (deck != nullptr && deck->scratchHold.load() != 0)
        return;   // the jog wheel holds the deck: a drag must not fight it
    seekTo (x);
}

} // namespace pt
