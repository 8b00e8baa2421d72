/*
 * Lays out the plug-in editor as the header on top, the deck container below it and, only when the
 * processor offers a library browser, the song manager at the bottom with a draggable bar above
 * it. The constructor installs the look-and-feel and the engine's user prompt, restores the
 * remembered split and editor size, then wires the callbacks that keep the size limits and
 * tooltips current. The destructor removes those hooks in reverse order. setBrowserHeight and
 * resized clamp the browser height by the same rule, and every resize writes the editor size back
 * to the engine.
 */
#include "ui/CPlatteramaVstMiniEditor.h"

#include "engine/ControllerSupport.h"

#include <algorithm>

namespace pt
{

// Dragging is measured from the browser height at mouse-down, so dragging down shrinks the
// browser: starting at 300 and dragging 40 px down asks for 260. The split is saved only on
// release.
class CPlatteramaVstMiniEditor::SplitBar final : public juce::Component,
                                                  public juce::SettableTooltipClient
{
public:
    explicit SplitBar (CPlatteramaVstMiniEditor& o) : owner (o)
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        setTooltip ("Drag to share the height between the deck and the library browser.");
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (PTLookAndFeel::kPanelEdge)); }
    void mouseDown (const juce::MouseEvent&) override { start = owner.browserHeight(); }
    void mouseDrag (const juce::MouseEvent& e) override { owner.setBrowserHeight (start - e.getDistanceFromDragStartY()); }
    void mouseUp (const juce::MouseEvent&) override { owner.saveSplit(); }

private:
    CPlatteramaVstMiniEditor& owner;
    int start = 0;
};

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

    if (auto* songs = p.libraryBrowser())
    {
        // With no saved split the default-constructed Split is used.
        split = BrowserSplitFile::load (p.engine().dataFolder()).value_or (BrowserSplitFile::Split {});
        songManager = std::make_unique<MiniSongManager> (p.engine(), *songs, p.folderBrowser(), p.libraryLink());
        songManager->setListsWidth (split.listsWidth);
        songManager->onSplitChanged = [this] { saveSplit(); };
        splitBar = std::make_unique<SplitBar> (*this);
        addAndMakeVisible (*songManager);
        addAndMakeVisible (*splitBar);
        // Yields an empty File when the song cannot be read or its stored name is not an absolute
        // path, and the deck skips such ids.
        deckContainer.deck().songFile = [songs] (int id)
        {
            SongRecord r;
            if (songs->library().readSong (id, r) < 0 || ! juce::File::isAbsolutePath (r[SongColumn::filename]))
                return juce::File();
            return juce::File (r[SongColumn::filename]);
        };
    }

    auto& engine = processor.engine();
    const int rememberedW = engine.editorWidth();
    const int rememberedH = engine.editorHeight();
    // Both remembered dimensions must be positive; otherwise the editor opens at the default 740 x
    // 780.
    const bool remembered = rememberedW > 0 && rememberedH > 0;

    setResizable (true, true);
    setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize (remembered ? rememberedW : kDefaultWidth, remembered ? rememberedH : kDefaultHeight);
    // The minimum width depends on how many slots are built, so the limits are recomputed after
    // every rebuild as well as once here.
    deckContainer.onSlotsRebuilt = [this] { updateSizeLimits(); };
    updateSizeLimits();
    // Applies the current slot counts and tooltip setting before the first layout settles.
    settingsChanged();

    if (engine.isFirstRun())
        runFirstRunControllerDetection();
}

CPlatteramaVstMiniEditor::~CPlatteramaVstMiniEditor()
{
    // Removes the constructor's hooks in reverse; the look-and-feel is detached last, because JUCE
    // expects it not to be in use when it is destroyed.
    deckContainer.deck().songFile = nullptr;
    processor.engine().setUserPrompt (nullptr);
    setLookAndFeel (nullptr);
}

void CPlatteramaVstMiniEditor::runFirstRunControllerDetection()
{
    // The very first start detects controllers here, where a person can answer the offers;
    // the mark is cleared so that it happens once.
    processor.engine().controllers().autoDetect();
    processor.engine().clearFirstRun();
}

void CPlatteramaVstMiniEditor::settingsChanged()
{
    deckContainer.syncSlotCounts();
    // The tooltip window is created with a 600 ms delay only when it is wanted and absent, and is
    // dropped when the setting is off.
    const bool wanted = processor.engine().settingsRecord().showTooltips() != 0;
    if (wanted && tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, 600);
    else if (! wanted)
        tooltips.reset();
}

void CPlatteramaVstMiniEditor::setBrowserHeight (int height)
{
    // The upper bound leaves the header, the minimum deck and the bar, but never falls below the
    // minimum browser height, so the clamp stays valid: at 416 px tall, 416 - 40 - 256 - 5 = 115,
    // so the browser is held at 120.
    const int most = std::max (int (kMinBrowserHeight), getHeight() - kHeaderHeight - kMinDeckHeight - kSplitBarHeight);
    split.browserHeight = std::clamp (height, int (kMinBrowserHeight), most);
    resized();
}

void CPlatteramaVstMiniEditor::saveSplit()
{
    if (songManager != nullptr)
    {
        // The lists width is taken from the song manager at save time, so both parts of the split
        // are stored together.
        split.listsWidth = songManager->listsWidth();
        BrowserSplitFile::save (processor.engine().dataFolder(), split);
    }
}

void CPlatteramaVstMiniEditor::updateSizeLimits()
{
    // Without a browser the minimum height is the header plus the minimum deck, 40 + 256 = 296.
    const int minWidth = std::clamp (deckContainer.minimumWidth(), int (kMinWidth), int (kMaxWidth));
    const int minHeight = songManager != nullptr ? int (kMinHeight) : kHeaderHeight + kMinDeckHeight;
    setResizeLimits (minWidth, minHeight, kMaxWidth, kMaxHeight);
    // Grows the editor when it is now below either new minimum, height first and then width.
    if (getHeight() < minHeight)
        setSize (getWidth(), minHeight);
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
    if (songManager != nullptr)
    {
        // The stored height may come from a file or an older window size, so it is clamped again
        // here against the current height: at 780 px, 740 remain under the header, so the most is
        // 740 - 256 - 5 = 479.
        const int most = std::max (int (kMinBrowserHeight), r.getHeight() - kMinDeckHeight - kSplitBarHeight);
        songManager->setBounds (r.removeFromBottom (std::clamp (split.browserHeight, int (kMinBrowserHeight), most)));
        splitBar->setBounds (r.removeFromBottom (kSplitBarHeight));
    }
    deckContainer.setBounds (r);
    // Every layout pass stores the size, which the constructor reads back the next time an editor
    // opens.
    processor.engine().setEditorSize (getWidth(), getHeight());
}

} // namespace pt
