#pragma once
// The strip at the top of the editor with the controls of the whole instance: open a file
// into the deck, the preferences window, the Snap & Quant switch, the master volume and
// the master output meters.
//
// Message thread only. Its buttons and knob call engine operations and commands; a timer
// mirrors the engine's state back (refreshFromEngine), never the other way round.

#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "ui/PTImageButton.h"
#include "ui/PTImageRotarySlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class HeaderMiniComponent final : public juce::Component,
                                  private juce::Timer
{
public:
    static constexpr const char* kOpenTitle = "Select an audio file";
    static constexpr const char* kOpenPattern = DeckLoader::kSupportedPattern;
    static constexpr int kPreferencesWidth = 624, kPreferencesHeight = 600;
    static constexpr juce::uint32 kPreferencesBackground = 0xff43464a;
    static constexpr double kMasterVolumeDefault = 1.0;

    explicit HeaderMiniComponent (Engine& engine, int deckIndex = 0);
    ~HeaderMiniComponent() override;

    /** One tick of the mirror timer: Snap shows the deck's quantise flag, and the master
        volume knob follows the engine when the two differ by 0.01 or more. */
    void refreshFromEngine();

    /** The file chooser's answer: a file goes to the deck's load request, none loads nothing. */
    void fileChosen (const juce::File& file);
    void openPreferences();
    /** The preferences window while it is open. */
    juce::DialogWindow* preferencesWindow() const noexcept { return preferences.getComponent(); }

    /** A preferences change that needs the editor laid out again (slot counts...). */
    std::function<void()> onLayoutChanged;

    PTImageButton& openButton() noexcept { return _openButton; }
    PTImageButton& preferencesButton() noexcept { return _preferencesButton; }
    PTImageButton& snapButton() noexcept { return _snapButton; }
    /** The disk recorder's switch, lit while a recording runs. */
    PTImageButton& recordButton() noexcept { return _recordButton; }
    /** The recording indicator's text: empty while idle, else "REC" with the blocks dropped. */
    const juce::String& recordingText() const noexcept { return recordingStatus; }
    PTImageRotarySlider& masterVolumeSlider() noexcept { return _masterVolumeSlider; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { refreshFromEngine(); }
    void openFileChooser();

    Engine& engine;
    const int deckIndex;
    PTImageButton _openButton { "_openButton", "OPEN", PTImageButton::Glyph::folder };
    PTImageButton _preferencesButton { "_preferencesButton", "PREFS", PTImageButton::Glyph::gear };
    PTImageButton _snapButton { "_snapButton", "SNAP" };
    PTImageButton _recordButton { "_recordButton", "REC" };
    juce::String recordingStatus;
    PTImageRotarySlider _masterVolumeSlider { "_masterVolumeSlider" };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::DialogWindow> preferences;
    float meterLeft = 0.0f, meterRight = 0.0f;
};

} // namespace pt
