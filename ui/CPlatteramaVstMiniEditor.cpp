#include "ui/CPlatteramaVstMiniEditor.h"

namespace pt
{

CPlatteramaVstMiniEditor::CPlatteramaVstMiniEditor (CPlatterama& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    auto& engine = processor.engine();
    const int rememberedW = engine.editorWidth();
    const int rememberedH = engine.editorHeight();
    const bool remembered = rememberedW > 0 && rememberedH > 0;

    setResizable (true, true);
    setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize (remembered ? rememberedW : kDefaultWidth, remembered ? rememberedH : kDefaultHeight);

    if (engine.isFirstRun())
        runFirstRunControllerDetection();
}

CPlatteramaVstMiniEditor::~CPlatteramaVstMiniEditor() = default;

void CPlatteramaVstMiniEditor::runFirstRunControllerDetection()
{
    // Controller auto-detection runs here once it exists; the mark is cleared either way
    // so that it happens once.
    processor.engine().clearFirstRun();
}

void CPlatteramaVstMiniEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colour (0xffe8eaed));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("Platterama", getLocalBounds().removeFromTop (48), juce::Justification::centred);
}

void CPlatteramaVstMiniEditor::resized()
{
    processor.engine().setEditorSize (getWidth(), getHeight());
}

} // namespace pt
