/*
 * Draws a scrolling waveform of one deck with the play position fixed at the centre. A 40 Hz timer
 * repaints only when the position has crossed a bin or a digest of the shown deck values has
 * changed. Painting first updates strip, an image with one column per bin and kImageHeight rows:
 * it shifts strip by the bins moved and draws only the new columns from the deck's overview data.
 * display then resamples strip to the component height, again only for changed columns. Beat grid,
 * loop, cue marks and texts are drawn over the image on each paint, and engine loading callbacks
 * set a flag that forces a full redraw.
 */
#include "ui/DeckWaveform.h"

#include "deck/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
constexpr int kRepaintHz = 40;

// Darkens a colour by dividing each channel and keeps its alpha; a divisor of 1.6 turns 200 into
// 125.
juce::Colour scaled (juce::Colour c, double divisor)
{
    return juce::Colour (juce::uint8 (c.getRed() / divisor), juce::uint8 (c.getGreen() / divisor),
                         juce::uint8 (c.getBlue() / divisor), c.getAlpha());
}
} // namespace

DeckWaveform::DeckWaveform (Engine& e, int index) : engine (e), deckIndex (index)
{
    setName ("DeckWaveform");
    setOpaque (true);
    engine.addPluginListener (this);
    startTimerHz (kRepaintHz);
}

DeckWaveform::~DeckWaveform()
{
    // Unregisters so the engine stops calling this view once it is gone.
    engine.removePluginListener (this);
}

juce::Colour DeckWaveform::spectralColour (int low, int mid, int high)
{
    // Maps the three band levels directly to red, green and blue, fully opaque; values are
    // expected in 0..255.
    return juce::Colour (juce::uint8 (low), juce::uint8 (mid), juce::uint8 (high), juce::uint8 (255));
}

juce::Colour DeckWaveform::brightened (juce::Colour c, double amount)
{
    // Moves each channel towards 255 by dividing its distance from 255: with amount 1, a channel
    // of 55 becomes 255 - 200/2 = 155; amount 0 leaves it unchanged.
    auto up = [amount] (juce::uint8 v) { return juce::uint8 (255.0 - (255.0 - v) / (1.0 + amount)); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

const Deck* DeckWaveform::drawnDeck() const
{
    // Only deck A exists in an instance; any other view stays empty.
    return deckIndex == 0 ? engine.deck (0) : nullptr;
}

bool DeckWaveform::spectralMode() const
{
    // Read on each check, so a settings change reaches updateImage through drawnSpectral and
    // forces a full redraw.
    return engine.settingsRecord().spectralWaveform() != 0;
}

void DeckWaveform::deckLoadingStarted (int index)
{
    // Both flags are atomic because the timer and paint read them.
    if (index == deckIndex)
    {
        loading = true;
        fullRedrawRequest = true;
    }
}

void DeckWaveform::deckLoadingFinished (int index)
{
    if (index == deckIndex)
    {
        loading = false;
        fullRedrawRequest = true;
    }
}

double DeckWaveform::shownDigest() const
{
    const auto* deck = drawnDeck();
    if (deck == nullptr)
        return 0.0;
    // Each term is weighted so that a change of any of them changes the sum.
    double d = double (deck->frames()) + (spectralMode() ? 0.5 : 0.0) + (loading.load() ? 0.25 : 0.0);
    d += 1.0e7 * double (deck->loopMode.load()) + 3.0e7 * double (deck->leap.load()) + 7.0e7 * double (deck->analysing.load());
    d += 1.3 * deck->loopIn.load() + 1.7 * deck->loopOut.load() + 1.9 * deck->beatLoopStart.load() + 2.3 * deck->shadowPosition.load();
    d += 1.1e3 * double (deck->loopLengthIndex.load()) + 1.1e5 * double (deck->currentBeatIndex.load());
    d += 1.3e5 * double (deck->downbeatIndex.load()) + 1.7e5 * double (deck->gridPointCount.load()) + 97.0 * deck->tempo.load();
    d += 1.9e5 * deck->pitchSlider.load() + 2.9 * double (deck->downbeatPosition.load()) + 3.1e5 * double (deck->gridMode.load());
    for (const auto& cue : deck->cues)
        d += 0.37 * cue.load();
    return d;
}

void DeckWaveform::timerCallback()
{
    // Repaint when the music moved under the play line by a bin, or a mark or text changed.
    const auto* deck = drawnDeck();
    // With no deck the bin is -1, so the first tick after a deck appears always repaints.
    const std::int64_t bin = deck != nullptr ? std::int64_t (std::max (0.0, deck->position.load())) / kFramesPerBin : -1;
    const double digest = shownDigest();
    if (bin == lastTickBin && digest == lastDigest && ! fullRedrawRequest.load())
        return;
    lastTickBin = bin;
    lastDigest = digest;
    repaint();
}

void DeckWaveform::resized()
{
    // A zero width leaves strip invalid, which updateImage treats as nothing to draw. strip keeps
    // kImageHeight rows whatever the component height, and display is rebuilt at the next paint.
    strip = getWidth() > 0 ? juce::Image (juce::Image::ARGB, getWidth(), kImageHeight, true) : juce::Image();
    display = juce::Image();
    fullRedraw = true;
}

void DeckWaveform::updateDisplay()
{
    const bool remade = ! display.isValid() || display.getWidth() != getWidth() || display.getHeight() != getHeight();
    if (remade)
    {
        if (getWidth() <= 0 || getHeight() <= 0 || ! strip.isValid())
            return;
        display = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
    }
    updateImage();
    // Nothing to copy when strip did not change and display was not just created.
    if (! remade && ! lastUpdate.whole && lastUpdate.shift == 0 && lastUpdate.from == lastUpdate.to)
        return;   // the image did not change

    int from = 0, to = getWidth();
    if (! remade && ! lastUpdate.whole)
    {
        const int shift = lastUpdate.shift;
        // Shifts display by the same columns as strip, so only the columns drawn this time need
        // resampling: a shift of 3 moves column 3 onward to column 0 and leaves the last 3 to
        // fill.
        display.moveImageSection (shift > 0 ? 0 : -shift, 0, shift > 0 ? shift : 0, 0, getWidth() - std::abs (shift), getHeight());
        from = lastUpdate.from;
        to = lastUpdate.to;
    }
    else
        lastUpdate.whole = true;

    // Each column is stretched on its own (rows blended vertically, over the background),
    // so a picture built column by column equals one drawn at once.
    const auto background = juce::Colour (0xff0b0c0e);
    const int h = getHeight();
    const juce::Image::BitmapData source (strip, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (display, juce::Image::BitmapData::writeOnly);
    for (int x = std::max (0, from); x < std::min (to, strip.getWidth()); ++x)
        for (int y = 0; y < h; ++y)
        {
            // Maps row centres between the two heights: if strip is twice as tall as the view, row
            // 10 samples 20.5 and blends rows 20 and 21 equally.
            const float sy = std::clamp ((float (y) + 0.5f) * float (kImageHeight) / float (h) - 0.5f, 0.0f, float (kImageHeight - 1));
            const int y0 = int (sy);
            const int y1 = std::min (y0 + 1, kImageHeight - 1);
            const auto c = source.getPixelColour (x, y0).interpolatedWith (source.getPixelColour (x, y1), sy - float (y0));
            // Strip pixels can be transparent, so they are laid over the background before
            // entering the opaque RGB display.
            target.setPixelColour (x, y, background.overlaidWith (c));
        }
}

void DeckWaveform::drawColumn (juce::Image::BitmapData& pixels, int x, std::int64_t bin, std::int64_t binCount,
                               bool spectral) const
{
    // Clears the column first, so a bin out of range leaves it empty.
    for (int y = 0; y < kImageHeight; ++y)
        pixels.setPixelColour (x, y, juce::Colours::transparentBlack);

    const auto* deck = drawnDeck();
    if (deck == nullptr || bin < 0 || bin >= binCount)
        return;

    const auto& data = deck->overview();
    const auto b = std::size_t (bin);
    const int maximum = data.maximum[b].load (std::memory_order_relaxed);
    const int minimum = data.minimum[b].load (std::memory_order_relaxed);
    // Rows grow downwards, so a positive maximum lands above kCentreRow; both ends are clamped to
    // the image, and bottom is exclusive.
    const int top = std::clamp (kCentreRow - maximum, 0, kImageHeight);
    const int bottom = std::clamp (kCentreRow - minimum, 0, kImageHeight);   // exclusive

    if (! spectral)
    {
        // A wider min-max span gives a brighter colour: a span of 255 brightens by amount 1.
        const auto colour = brightened (juce::Colour (kPlainColour), double (maximum - minimum) / 255.0);
        for (int y = top; y < bottom; ++y)
            pixels.setPixelColour (x, y, colour);
        return;
    }

    const auto c = spectralColour (data.low[b].load (std::memory_order_relaxed), data.mid[b].load (std::memory_order_relaxed),
                                   data.high[b].load (std::memory_order_relaxed));
    const auto dark = scaled (c, 1.6);
    const auto light = brightened (c, 0.3);
    const int rms = data.rms[b].load (std::memory_order_relaxed);

    // The span fades from the column colour at the centre row to its dark shade at the
    // extremes; the RMS core fades to a lighter shade, so loud parts read as solid bodies.
    for (int y = top; y < bottom; ++y)
    {
        // Each half scales by its own reach from the centre, so the top and bottom both end in the
        // dark shade even when the reaches differ; a row halfway up a 10-row upper reach gets t
        // 0.5.
        const int reach = y <= kCentreRow ? kCentreRow - top : bottom - 1 - kCentreRow;
        const float t = reach > 0 ? float (std::abs (y - kCentreRow)) / float (reach) : 0.0f;
        pixels.setPixelColour (x, y, c.interpolatedWith (dark, t));
    }
    const int coreTop = std::clamp (kCentreRow - rms, 0, kImageHeight);
    const int coreBottom = std::clamp (kCentreRow + rms, 0, kImageHeight);
    for (int y = coreTop; y < coreBottom; ++y)
    {
        // The core is symmetric about the centre: an rms of 20 covers 40 rows, with t approaching
        // 1 at its edges.
        const float t = rms > 0 ? float (std::abs (y - kCentreRow)) / float (rms) : 0.0f;
        pixels.setPixelColour (x, y, c.interpolatedWith (light, t));
    }
}

int DeckWaveform::updateImage()
{
    lastUpdate = {};   // nothing changed, unless found otherwise below
    // whole is cleared explicitly so an early return reports no change to updateDisplay.
    lastUpdate.whole = false;
    const int width = strip.isValid() ? strip.getWidth() : 0;
    const auto* deck = drawnDeck();
    if (width <= 0)
        return 0;

    const int frames = deck != nullptr ? deck->frames() : 0;
    const bool spectral = spectralMode();
    // exchange consumes the request, so each loading callback causes one full redraw.
    if (fullRedrawRequest.exchange (false) || frames != drawnFrames || spectral != drawnSpectral)
        fullRedraw = true;

    const double position = deck != nullptr ? deck->position.load() : 0.0;
    // Snaps the position down to a bin boundary: if a bin held 256 frames, frame 1000 would become
    // 768.
    const std::int64_t target = (std::int64_t (std::floor (std::max (0.0, position))) / kFramesPerBin) * kFramesPerBin;
    if (target == drawnPosition && ! fullRedraw)
        return 0;

    // A negative drawnPosition counts as a move of the whole width, so everything is drawn.
    const std::int64_t movedBins = drawnPosition < 0 ? std::int64_t (width) : (target - drawnPosition) / kFramesPerBin;
    int from = 0, to = width;
    lastUpdate.whole = true;
    // A move shorter than the width shifts strip and redraws only the uncovered columns; moving
    // back 2 bins redraws columns 0 and 1.
    if (! fullRedraw && std::llabs (movedBins) < width)
    {
        lastUpdate.whole = false;
        lastUpdate.shift = int (movedBins);
        const int shift = int (movedBins);
        strip.moveImageSection (shift > 0 ? 0 : -shift, 0, shift > 0 ? shift : 0, 0, width - std::abs (shift), kImageHeight);
        if (shift > 0)
            from = width - shift;
        else
            to = -shift;
    }

    // Rounds the frame count up to whole bins and caps it at the overview's bin count.
    const std::int64_t binCount = std::min<std::int64_t> ((std::int64_t (frames) + kFramesPerBin - 1) / kFramesPerBin,
                                                          OverviewData::kNumBins);
    // The first column shows the bin half a width before target, so the centre column shows the
    // bin at target.
    const std::int64_t firstBin = (target - std::int64_t (width / 2) * kFramesPerBin) / kFramesPerBin;
    {
        // The pixel access is scoped so it ends before the drawn state is recorded below.
        juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readWrite);
        for (int x = from; x < to; ++x)
            drawColumn (pixels, x, firstBin + x, binCount, spectral);
    }

    lastUpdate.from = from;
    lastUpdate.to = to;
    // Records what strip now shows; the next call compares against these values.
    drawnPosition = target;
    drawnFrames = frames;
    drawnSpectral = spectral;
    fullRedraw = false;
    return to - from;
}

int DeckWaveform::xOfFrame (double frame) const
{
    // Inverse of updateImage's layout: drawnPosition maps to column width/2 and each bin of frames
    // is one column. floor keeps frames just left of a column boundary in the column before.
    return int (std::floor ((frame - double (drawnPosition) + double (getWidth() / 2) * kFramesPerBin) / kFramesPerBin));
}

void DeckWaveform::mark (juce::Graphics& g, int x, float height, float width, juce::Colour colour, const juce::String& label) const
{
    // Marks off screen are skipped, so callers may pass any column.
    if (x < 0 || x >= getWidth())
        return;
    g.setColour (colour);
    const float h = float (getHeight());
    // Bars of the given height at top and bottom leave the middle free for the waveform.
    g.fillRect (float (x) - width * 0.5f, 0.0f, width, height);
    g.fillRect (float (x) - width * 0.5f, h - height, width, height);
    juce::Path tip;
    tip.addTriangle (float (x) - 4.0f, 0.0f, float (x) + 4.0f, 0.0f, float (x), 5.0f);
    g.fillPath (tip);
    if (label.isNotEmpty())
    {
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        // The label sits to the right of the mark in a 30 by 11 px box.
        g.drawText (label, x + 3, 1, 30, 11, juce::Justification::centredLeft, false);
    }
}

void DeckWaveform::paintBeatGrid (juce::Graphics& g, const Deck& deck, float) const
{
    const auto list = deck.beatGrid.current();
    const BeatGrid grid (list.get(), deck);
    if (grid.empty())
        return;

    // The visible frame range, computed the same way as xOfFrame.
    const double left = double (drawnPosition) - double (getWidth() / 2) * kFramesPerBin;
    const double right = left + double (getWidth()) * kFramesPerBin;
    const int current = deck.currentBeatIndex.load();
    const float h = float (getHeight());
    // Starts at the point before the first one past the left edge, clamped to 0, and stops once
    // points pass the right edge.
    for (int i = std::max (0, grid.firstPointAfter (left) - 1); i < grid.count(); ++i)
    {
        const double frame = grid.point (i);
        if (frame > right)
            break;
        const int x = xOfFrame (frame);
        if (x < 0 || x >= getWidth())
            continue;
        // d counts points from the downbeat; only even d are drawn.
        const int d = i - grid.downbeatIndex();
        if (d % 2 != 0)
            continue;
        // The beat the deck is in lights up a little (its point and the half beat after it).
        const bool inBeat = i == current || i + 1 == current;
        const auto colour = juce::Colour (inBeat ? kCurrentBeatColour : kBeatColour);
        // d 0 is labelled 1. Every 32 points gets a tall mark and every 8 a short one, both
        // labelled d/8 + 1, so d 64 shows 9; other even points get a faint line.
        if (d == 0)
            mark (g, x, h * 0.22f, 3.0f, colour, "1");
        else if (d % 32 == 0)
            mark (g, x, h * 0.22f, 3.0f, colour, juce::String (d / 8 + 1));
        else if (d % 8 == 0)
            mark (g, x, h * 0.14f, 2.0f, colour, juce::String (d / 8 + 1));
        else
        {
            g.setColour (colour.withAlpha (0.3f));
            g.fillRect (float (x), 0.0f, 1.0f, h);
        }
    }
}

void DeckWaveform::paintLoop (juce::Graphics& g, const Deck& deck, float scaleY) const
{
    const double tempo = deck.tempo.load();
    const int mode = deck.loopMode.load();
    const auto colour = juce::Colour (kLoopColour);
    // Loop length in frames from the length index: 2^index × rate × 1.875 / tempo. With index 5,
    // 44100 Hz and 120 BPM that is 32 × 44100 × 1.875 / 120 = 22050.
    const double beatLoopFrames = tempo > 0.0 ? std::pow (2.0, deck.loopLengthIndex.load()) * deck.fileSampleRate.load() * 1.875 / tempo : 0.0;

    auto loopShape = [&] (double start, double end)
    {
        const int xs = xOfFrame (start), xe = xOfFrame (end);
        mark (g, xs, float (getHeight()) * 0.14f, 2.0f, colour, {});
        mark (g, xe, float (getHeight()) * 0.14f, 2.0f, colour, {});
        juce::Path p;
        // A triangle pointing from start to end, laid out on the 182-row reference view and scaled
        // to the real height.
        p.addTriangle (float (xs), 78.0f * scaleY, float (xs), 158.0f * scaleY, float (xe), 118.0f * scaleY);
        g.setColour (colour.withAlpha (0.5f));
        g.fillPath (p);
    };

    // Mode 1 spans beatLoopFrames from beatLoopStart, mode 2 spans loopIn to loopOut, and mode 0
    // previews beatLoopFrames from the play position.
    if (mode == 1 && tempo > 0.0)
    {
        const double start = deck.beatLoopStart.load();
        loopShape (start, start + beatLoopFrames);
        // With leap set, a dashed line marks shadowPosition.
        if (deck.leap.load() != 0)
        {
            const int x = xOfFrame (deck.shadowPosition.load());
            if (x >= 0 && x < getWidth())
            {
                g.setColour (colour);
                for (float y = 50.0f; y < 164.0f; y += 4.0f)
                    g.fillRect (float (x), y * scaleY, 1.0f, 2.0f * scaleY);
            }
        }
    }
    else if (mode == 2)
    {
        loopShape (deck.loopIn.load(), deck.loopOut.load());
    }
    else if (mode == 0 && tempo > 0.0 && deck.holdsFrames())
    {
        // Clamped to the view, so the wash covers only its visible part.
        const int xs = std::max (0, xOfFrame (deck.position.load()));
        const int xe = std::min (getWidth(), xOfFrame (deck.position.load() + beatLoopFrames));
        if (xe > xs)
        {
            // A light wash with a solid band at the foot: it shows the reach of a loop
            // without hiding the music under it.
            g.setColour (colour.withAlpha (0.07f));
            g.fillRect (xs, 0, xe - xs, getHeight());
            g.setColour (colour.withAlpha (0.6f));
            g.fillRect (xs, getHeight() - 4, xe - xs, 4);
        }
    }
}

void DeckWaveform::paintCues (juce::Graphics& g, const Deck& deck, float) const
{
    const int selected = deck.selectedCue.load();
    for (int slot = 0; slot < Deck::kNumCues; ++slot)
    {
        const double cue = deck.cues[std::size_t (slot)].load();
        // Slots holding kEmptyCue get no mark.
        if (cue == Deck::kEmptyCue)
            continue;
        const auto colour = slot == selected ? juce::Colour (0xffffd84a) : juce::Colour (0xff4ad9a0);
        // Cue marks span the full height; their labels count from 1.
        mark (g, xOfFrame (cue), float (getHeight()), 2.0f, colour.withAlpha (0.85f), juce::String (slot + 1));
    }
    if (deck.startPointOn.load() != 0)
        mark (g, xOfFrame (deck.startPoint.load()), float (getHeight()) * 0.3f, 2.0f, juce::Colour (0xffffb02e), "C");
}

void DeckWaveform::paintTexts (juce::Graphics& g, const Deck& deck) const
{
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // The pitch text is hidden while the deck's timecode is active.
    const bool timecode = engine.live().decks[std::size_t (deckIndex)].timecodeActive.load() != 0;
    if (! timecode)
    {
        // A slider at 0.5 means zero; with a pitch range of 0.08, a slider at 0.75 shows 2.00%.
        const double pitch = (deck.pitchSlider.load() - 0.5) * engine.pitchRange() * 100.0;
        g.setColour (juce::Colour (0xffe8eaed).withAlpha (0.85f));
        g.drawText (juce::String::formatted ("%.*f", 2, pitch) + "%", getLocalBounds().reduced (4, 2),
                    juce::Justification::bottomRight, false);
    }
    if (loading.load() || deck.analysing.load() != 0)
    {
        g.setColour (juce::Colour (0xffffb02e));
        // Loading takes precedence over scanning.
        g.drawText (loading.load() ? "LOADING..." : "SCANNING...", getLocalBounds().reduced (4, 2),
                    juce::Justification::bottomLeft, false);
    }
}

void DeckWaveform::paint (juce::Graphics& g)
{
    // The images are brought up to date during paint, not in the timer.
    updateDisplay();
    if (display.isValid())
        g.drawImageAt (display, 0, 0);
    else
        g.fillAll (juce::Colour (0xff0b0c0e));

    const float scaleY = float (getHeight()) / 182.0f;   // marks are laid out on a 182-row view

    // A deck without frames gets no marks, but while it is loading it still shows the texts.
    if (const auto* deck = drawnDeck(); deck != nullptr && deck->holdsFrames())
    {
        paintBeatGrid (g, *deck, scaleY);
        paintLoop (g, *deck, scaleY);
        paintCues (g, *deck, scaleY);
        paintTexts (g, *deck);
    }
    else if (const auto* d = drawnDeck(); d != nullptr && loading.load())
    {
        paintTexts (g, *d);
    }

    // The play position stays at the centre; the music moves under it.
    const float cx = float (getWidth() / 2);
    g.setColour (juce::Colours::white);
    g.fillRect (cx - 1.0f, 0.0f, 2.0f, float (getHeight()));
    g.setColour (juce::Colour (0xffff3b30));
    juce::Path top, bottom;
    top.addTriangle (cx - 5.0f, 0.0f, cx + 5.0f, 0.0f, cx, 6.0f);
    bottom.addTriangle (cx - 5.0f, float (getHeight()), cx + 5.0f, float (getHeight()), cx, float (getHeight()) - 6.0f);
    g.fillPath (top);
    g.fillPath (bottom);
}

} // namespace pt
