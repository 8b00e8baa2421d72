/*
 * Copies the deck's timecode scope into a small RGB image 25 times a second and paints it
 * stretched over the component inside a dark grey frame.
 */
#include "ui/TimecodeCalibrationScope.h"

namespace pt
{

TimecodeCalibrationScope::TimecodeCalibrationScope (Engine* e, int index) : engine (e), deckIndex (index)
{
    setName ("TimecodeCalibrationScope");
    refresh();
    startTimerHz (25);
}

void TimecodeCalibrationScope::refresh()
{
    // With no engine, or no timecode object for this deck, every pixel is drawn black.
    const auto* tc = engine != nullptr ? engine->timecode (deckIndex) : nullptr;
    const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < TimecodeScope::kSize; ++row)
        for (int column = 0; column < TimecodeScope::kSize; ++column)
        {
            const auto v = tc != nullptr ? tc->scope().pixel (column, row) : std::uint8_t (0);
            // Each intensity v becomes a green tint: v = 200 gives red 50, green 200 and blue 100.
            bits.setPixelColour (column, row, juce::Colour (std::uint8_t (v / 4), v, std::uint8_t (v / 2)));
        }
    repaint();
}

void TimecodeCalibrationScope::paint (juce::Graphics& g)
{
    // Low-quality resampling keeps the pixels blocky when enlarged instead of blurring the trace.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (picture, getLocalBounds().toFloat());
    g.setColour (juce::Colours::darkgrey);
    g.drawRect (getLocalBounds());
}

} // namespace pt
