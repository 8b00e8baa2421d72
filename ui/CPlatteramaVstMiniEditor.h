#pragma once
// The compact editor that the host opens inside its plug-in window.
//
// It is resizable between 512 x 296 and 2560 x 2560, opens at the size the processor
// remembers (512 x 496 the first time) and remembers every new size. On the first run it
// starts controller auto-detection once and clears the processor's first-run mark. The
// deck, waveform, header and panels build on this frame.
//
// Message thread only.

#include "engine/CPlatterama.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace pt
{

class CPlatteramaVstMiniEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int kMinWidth = 512, kMinHeight = 296;
    static constexpr int kMaxWidth = 2560, kMaxHeight = 2560;
    static constexpr int kDefaultWidth = 512, kDefaultHeight = 496;

    explicit CPlatteramaVstMiniEditor (CPlatterama& processor);
    ~CPlatteramaVstMiniEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void runFirstRunControllerDetection();

    CPlatterama& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlatteramaVstMiniEditor)
};

} // namespace pt
