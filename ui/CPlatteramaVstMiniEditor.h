#pragma once
// The compact editor that the host opens inside its plug-in window: the header above the
// deck panel with its utility slots, and below them the library browser (MiniSongManager),
// drawn in the editor's own dark look. The bar between deck and browser moves the split;
// the split is kept between runs (BrowserSplitFile).
//
// It is resizable between 512 x 416 (wider when more utility panels are shown) and
// 2560 x 2560, opens at the size the processor remembers (740 x 780 the first time: the
// deck with one panel on each side above the browser) and remembers every new size. On the first run it
// starts controller auto-detection once and clears the processor's first-run mark. It is
// the drag-and-drop container of its panels.
//
// Message thread only.

#include "plugin/CPlatterama.h"
#include "ui/AlertUserPrompt.h"
#include "ui/BrowserSplitFile.h"
#include "ui/DeckContainerPanel.h"
#include "ui/HeaderMiniComponent.h"
#include "ui/MiniSongManager.h"
#include "ui/PTLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace pt
{

class CPlatteramaVstMiniEditor final : public juce::AudioProcessorEditor,
                                       public juce::DragAndDropContainer
{
public:
    static constexpr int kMinDeckHeight = 296 - 40;   // below the header
    static constexpr int kMinBrowserHeight = 120, kSplitBarHeight = 5;
    static constexpr int kMinWidth = 512, kMinHeight = 296 + kMinBrowserHeight;
    static constexpr int kMaxWidth = 2560, kMaxHeight = 2560;
    static constexpr int kDefaultWidth = 740, kDefaultHeight = 780;
    static constexpr int kHeaderHeight = 40;

    explicit CPlatteramaVstMiniEditor (CPlatterama& processor);
    ~CPlatteramaVstMiniEditor() override;

    HeaderMiniComponent& header() noexcept { return headerComponent; }
    DeckContainerPanel& deckPanel() noexcept { return deckContainer; }
    /** The library browser; null when the library could not be opened. */
    MiniSongManager* browser() noexcept { return songManager.get(); }
    /** The browser's height (the split), kept within what leaves the deck legible. */
    int browserHeight() const noexcept { return split.browserHeight; }
    void setBrowserHeight (int height);
    /** Keeps the split for the next editor (the split bars do this when let go). */
    void saveSplit();
    /** Whether tooltips are shown (the "Show Tooltips" setting). */
    bool showsTooltips() const noexcept { return tooltips != nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void runFirstRunControllerDetection();
    /** The narrowest size follows the slot counts, so panels stay legible. */
    void updateSizeLimits();
    /** A preferences change the editor applies: slot counts, tooltips. */
    void settingsChanged();
    class SplitBar;

    CPlatterama& processor;
    PTLookAndFeel lookAndFeel;   // declared first among the views: it must outlive them
    HeaderMiniComponent headerComponent;
    DeckContainerPanel deckContainer;
    std::unique_ptr<juce::TooltipWindow> tooltips;   // only while "Show Tooltips" is on
    BrowserSplitFile::Split split;
    std::unique_ptr<MiniSongManager> songManager;
    std::unique_ptr<SplitBar> splitBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlatteramaVstMiniEditor)
};

} // namespace pt
