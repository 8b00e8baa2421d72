#pragma once
// The "Volume" utility panel: the deck's level fader (double click: +0.0 dB) with the
// deck's output meter beside it. Message thread only.

#include "ui/PTImageLinearSlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckVolumePanel final : public UtilityPanel
{
public:
    static constexpr float kUnityLevel = 1.0f;   // the fader's top is +0.0 dB

    DeckVolumePanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    PTImageLinearSlider& volumeSlider() noexcept { return _volumeSlider; }

private:
    PTImageLinearSlider _volumeSlider { "_volumeSlider", juce::Slider::LinearVertical };
    float meter = 0.0f;
    juce::Rectangle<int> meterArea;
};

} // namespace pt
