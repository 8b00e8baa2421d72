#include "ui/CPlatteramaVstMiniEditor.h"

#include <algorithm>

namespace pt
{

CPlatteramaVstMiniEditor::CPlatteramaVstMiniEditor (CPlatterama& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      headerComponent (p.engine(), 0),
      deckContainer (p.engine(), 0)
{
    setLookAndFeel (&lookAndFeel);
    processor.engine().setUserPrompt (&AlertUserPrompt::shared());
    headerComponent.onLayoutChanged = [this] { settingsChanged(); };
    addAndMakeVisible (headerComponent);
    addAndMakeVisible (deckContainer);

    auto& engine = processor.engine();
    const int rememberedW = engine.editorWidth();
    const int rememberedH = engine.editorHeight();
    const bool remembered = rememberedW > 0 && rememberedH > 0;

    setResizable (true, true);
    setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize (remembered ? rememberedW : kDefaultWidth, remembered ? rememberedH : kDefaultHeight);
    deckContainer.onSlotsRebuilt = [this] { updateSizeLimits(); };
    updateSizeLimits();
    settingsChanged();

    if (engine.isFirstRun())
        runFirstRunControllerDetection();
}

CPlatteramaVstMiniEditor::~CPlatteramaVstMiniEditor()
{
    processor.engine().setUserPrompt (nullptr);
    setLookAndFeel (nullptr);
}

void CPlatteramaVstMiniEditor::runFirstRunControllerDetection()
{
    // Controller auto-detection runs here once it exists; the mark is cleared either way
    // so that it happens once.
    processor.engine().clearFirstRun();
}

void CPlatteramaVstMiniEditor::settingsChanged()
{
    deckContainer.syncSlotCounts();
    const bool wanted = processor.engine().settingsRecord().showTooltips() != 0;
    if (wanted && tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, 600);
    else if (! wanted)
        tooltips.reset();
}

void CPlatteramaVstMiniEditor::updateSizeLimits()
{
    const int minWidth = std::clamp (deckContainer.minimumWidth(), int (kMinWidth), int (kMaxWidth));
    setResizeLimits (minWidth, kMinHeight, kMaxWidth, kMaxHeight);
    if (getWidth() < minWidth)
        setSize (minWidth, getHeight());
}

void CPlatteramaVstMiniEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kBackground));
}

void CPlatteramaVstMiniEditor::resized()
{
    auto r = getLocalBounds();
    headerComponent.setBounds (r.removeFromTop (kHeaderHeight));
    deckContainer.setBounds (r);
    processor.engine().setEditorSize (getWidth(), getHeight());
}

} // namespace pt
