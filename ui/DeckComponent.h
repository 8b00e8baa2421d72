#pragma once
// The deck's own panel: the transport (play, sync, master), the pitch fader with its nudge
// buttons, the title, artist, tempo, key and time read-outs, the deck messages, and the two
// waveform views. Audio files dropped on it from the desktop, song rows dragged from the
// library table and files dragged from the file browser load into the deck.
//
// Message thread only. Every control sends a command (or the transport's operation) and a
// timer reads the deck back (refreshFromEngine). Deck messages arrive from whichever
// thread ran the command and are handed to the message thread.

#include "engine/Engine.h"
#include "ui/DeckWaveform.h"
#include "ui/DeckWaveformThumbnail.h"
#include "ui/PTImageButton.h"
#include "ui/PTImageLinearSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class DeckComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::DragAndDropTarget,
                            private EngineListener,
                            private juce::Timer
{
public:
    static constexpr int kMessageMs = 2000;

    DeckComponent (Engine& engine, int deckIndex);
    ~DeckComponent() override;

    void refreshFromEngine();

    /** The deck message shown now, lines split at "|" (empty when none is shown). */
    juce::StringArray shownMessage() const;
    void showMessage (const juce::String& text);

    PTImageButton& playButton() noexcept { return _playButton; }
    PTImageButton& syncButton() noexcept { return _syncButton; }
    PTImageButton& masterButton() noexcept { return _masterButton; }
    PTImageLinearSlider& pitchSlider() noexcept { return _pitchSlider; }
    DeckWaveform& waveform() noexcept { return strip; }
    DeckWaveformThumbnail& overview() noexcept { return bar; }

    // FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { dragHover = true; repaint(); }
    void fileDragExit (const juce::StringArray&) override { dragHover = false; repaint(); }

    // DragAndDropTarget: song rows (the song-selection text) and file browser rows (paths)
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override { dragHover = true; repaint(); }
    void itemDragExit (const SourceDetails&) override { dragHover = false; repaint(); }
    /** The file of a library song (the browser sets it; without it song rows are refused). */
    std::function<juce::File (int songId)> songFile;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void engineNotice (int deckIndex, const juce::String& text) override;
    void timerCallback() override { refreshFromEngine(); }
    void send (int firstIndex, float value);

    Engine& engine;
    const int deckIndex;

    DeckWaveform strip;
    DeckWaveformThumbnail bar;
    PTImageButton _playButton { "_playButton", "PLAY", PTImageButton::Glyph::play };
    PTImageButton _syncButton { "_syncButton", "SYNC" };
    PTImageButton _masterButton { "_masterButton", "MASTER" };
    PTImageButton _nudgeMinusButton { "_nudgeMinusButton", "-", PTImageButton::Glyph::nudgeMinus };
    PTImageButton _nudgePlusButton { "_nudgePlusButton", "+", PTImageButton::Glyph::nudgePlus };
    PTImageLinearSlider _pitchSlider { "_pitchSlider", juce::Slider::LinearVertical };

    juce::String title, artist, tempoText, timeText, remainText, pitchText, keyText;
    juce::String message;
    juce::uint32 messageShownAt = 0;
    bool dragHover = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::Rectangle<int> infoArea, messageArea;
};

} // namespace pt
