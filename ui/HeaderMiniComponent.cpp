/*
 * Builds the header strip's controls and connects each one to the engine. Snap and REC send the
 * value 1 through the command table, the knob writes the master volume, and OPEN and PREFS open an
 * async file chooser or a single preferences dialog. A 25 Hz timer calls refreshFromEngine, which
 * reads the quantise flag, the recorder's state, the volume and the meters back from the engine,
 * and it repaints only what changed. The dialog is held by a SafePointer, so a closed window reads
 * as null and the next PREFS click builds a new one.
 */
#include "ui/HeaderMiniComponent.h"

#include "engine/CommandTable.h"
#include "ui/PreferencesWindow.h"
#include "ui/PTLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pt
{

HeaderMiniComponent::HeaderMiniComponent (Engine& e, int index) : engine (e), deckIndex (index)
{
    setName ("HeaderMiniComponent");

    _openButton.setTooltip ("Opens file browser dialog box.");
    _openButton.onClick = [this] { openFileChooser(); };

    _preferencesButton.setTooltip ("Opens preferences dialog box.");
    _preferencesButton.onClick = [this] { openPreferences(); };

    _snapButton.setTooltip ("Snap & Quant:\n-Snaps to the closest beat for cues and loops.\n"
                            "-Skips seamlessly among cues (quantized jump).\n-Trigger envelopes quantized.");
    _snapButton.setLitColour (juce::Colour (PTLookAndFeel::kAmber));
    // The click does not pass on the button's own state; the command sets the flag, and the
    // immediate refresh lights the button from the engine's quantise value.
    _snapButton.onClick = [this] { engine.commands().set (CommandIndex::Snap, 1.0f); refreshFromEngine(); };

    _recordButton.setTooltip ("Starts or stops the disk recorder. Each recording is a new WAV file named after the disk "
                              "recorder file of the File Management page and the time it started.");
    _recordButton.setLitColour (juce::Colour (0xffff3b30));
    _recordButton.onClick = [this] { engine.commands().set (CommandIndex::DiskRecorder, 1.0f); refreshFromEngine(); };

    _masterVolumeSlider.setTooltip ("Master volume level. Double click to reset.");
    // The knob shows the engine's volume clamped to 0..1, and dontSendNotification keeps this
    // first setValue from being written back to the engine.
    _masterVolumeSlider.setValue (std::clamp (engine.master().volume(), 0.0, 1.0), juce::dontSendNotification);
    _masterVolumeSlider.onValueChange = [this] { engine.setMasterVolume (_masterVolumeSlider.getValue()); };
    _masterVolumeSlider.onReset = [this] { engine.setMasterVolume (kMasterVolumeDefault); refreshFromEngine(); };

    for (auto* c : std::initializer_list<juce::Component*> { &_openButton, &_preferencesButton, &_snapButton, &_recordButton, &_masterVolumeSlider })
        addAndMakeVisible (c);

    refreshFromEngine();
    startTimerHz (25);
}

HeaderMiniComponent::~HeaderMiniComponent()
{
    // A dialog still open when the header is destroyed is deleted here, so it does not stay on
    // screen after the header is gone.
    if (preferences != nullptr)
        delete preferences.getComponent();
}

void HeaderMiniComponent::refreshFromEngine()
{
    // Any non-zero quantise value counts as on: min with 1 sends 0 to false and everything else to
    // true, e.g. 3 becomes 1.
    const bool snap = std::min<int> (engine.live().decks[std::size_t (deckIndex)].quantise.load(), 1) != 0;
    if (_snapButton.getToggleState() != snap)
        _snapButton.setToggleState (snap, juce::dontSendNotification);   // repaints only on a change

    const bool recording = engine.diskRecorder().isRecording();
    if (_recordButton.getToggleState() != recording)
        _recordButton.setToggleState (recording, juce::dontSendNotification);
    const auto dropped = engine.diskRecorder().droppedBlocks();
    // Idle gives an empty string, which paint reads as no indicator; recording with no drops gives
    // "REC"; 7 dropped blocks give "REC  7 dropped".
    const auto status = ! recording ? juce::String()
                      : dropped == 0 ? juce::String ("REC")
                                     : "REC  " + juce::String (juce::int64 (dropped)) + " dropped";
    if (status != recordingStatus)
    {
        recordingStatus = status;
        repaint();
    }

    const double volume = std::clamp (engine.master().volume(), 0.0, 1.0);
    // The 0.01 dead band stops small differences from moving the knob on every tick; e.g. an
    // engine value of 0.503 against a knob at 0.5 is left alone, but 0.52 moves it.
    if (std::abs (volume - _masterVolumeSlider.getValue()) >= 0.01)
        _masterVolumeSlider.setValue (volume, juce::dontSendNotification);

    const float left = engine.master().meterLeft(), right = engine.master().meterRight();
    // A meter change above 0.005 repaints only the right strip, one height plus 24 pixels wide,
    // which covers the knob and the 22-pixel meters.
    if (std::abs (left - meterLeft) > 0.005f || std::abs (right - meterRight) > 0.005f)
    {
        meterLeft = left;
        meterRight = right;
        repaint (getLocalBounds().removeFromRight (getHeight() + 24));
    }
}

void HeaderMiniComponent::openFileChooser()
{
    // The chooser is kept in a member because launchAsync returns at once and the chooser must
    // live until the answer comes. A second OPEN replaces it.
    chooser = std::make_unique<juce::FileChooser> (kOpenTitle, juce::File(), kOpenPattern);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& fc) { fileChosen (fc.getResult()); });
}

void HeaderMiniComponent::fileChosen (const juce::File& file)
{
    if (file == juce::File())
        return;   // cancelled
    engine.loadTrack (deckIndex, file);
}

void HeaderMiniComponent::openPreferences()
{
    // Only one preferences window exists at a time; a click while it is open brings it to the
    // front.
    if (preferences != nullptr)
    {
        preferences->toFront (true);
        return;
    }
    auto content = std::make_unique<PreferencesWindow> (&engine);
    // The window's layout changes are passed on to this component's onLayoutChanged, which is
    // checked at call time.
    content->onLayoutChanged = [this] {
        if (onLayoutChanged)
            onLayoutChanged();
    };
    content->setSize (kPreferencesWidth, kPreferencesHeight);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Preferences";
    options.dialogBackgroundColour = juce::Colour (kPreferencesBackground);
    options.content.setOwned (content.release());
    options.componentToCentreAround = getTopLevelComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    // The window is returned without waiting. It deletes itself when closed, and that sets the
    // SafePointer to null.
    preferences = options.launchAsync();
}

void HeaderMiniComponent::paint (juce::Graphics& g)
{
    auto r = getLocalBounds();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff23272d), 0.0f, 0.0f, juce::Colour (0xff16191d), 0.0f, float (getHeight()), false));
    g.fillRect (r);
    g.setColour (juce::Colour (PTLookAndFeel::kPanelEdge));
    g.fillRect (r.removeFromBottom (1));

    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("PLATTERAMA", getLocalBounds().withTrimmedLeft (_preferencesButton.getRight() + 10).withWidth (120),
                juce::Justification::centredLeft, false);

    // The recording indicator left of the REC switch: a red dot, and any blocks the
    // recorder had to drop.
    if (recordingStatus.isNotEmpty())
    {
        // The indicator fills the 126 pixels that end 4 pixels left of REC: the red dot in its
        // right 12 pixels, and the text right-aligned before it.
        auto area = getLocalBounds().withRight (_recordButton.getX() - 4).withLeft (_recordButton.getX() - 130);
        g.setColour (juce::Colour (0xffff3b30));
        g.fillEllipse (area.removeFromRight (12).withSizeKeepingCentre (10, 10).toFloat());
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (recordingStatus, area.withTrimmedRight (4), juce::Justification::centredRight, false);
    }

    // Two output meters beside the master knob, green to red.
    auto meters = getLocalBounds().removeFromRight (22).reduced (4, 6);
    // Each bar is 6 pixels wide with a 2-pixel gap, left meter first, inside the 22-pixel strip
    // reduced by 4 on each side.
    for (float level : { meterLeft, meterRight })
    {
        auto bar = meters.removeFromLeft (6).toFloat();
        meters.removeFromLeft (2);
        g.setColour (juce::Colour (0xff0b0c0e));
        g.fillRect (bar);
        const float shown = std::clamp (level, 0.0f, 1.0f);
        // The lit part grows up from the bottom in proportion to the clamped level; e.g. a
        // 30-pixel bar at 0.5 lights its lower 15 pixels.
        auto lit = bar.removeFromBottom (bar.getHeight() * shown);
        // After removeFromBottom, bar holds only the unlit top, so bar.getBottom() plus the lit
        // height is the original floor. The gradient therefore spans the whole bar, and a low
        // level shows only green.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff35d07f), 0.0f, bar.getBottom() + lit.getHeight(),
                                                 juce::Colour (0xffff3b30), 0.0f, bar.getY(), false));
        g.fillRect (lit);
    }
}

void HeaderMiniComponent::resized()
{
    // OPEN and PREFS are placed from the left. From the right come an 18-pixel gap for the meters,
    // a knob one height plus 4 wide, then SNAP and REC. paint places the title and the indicator
    // from these bounds.
    auto r = getLocalBounds().reduced (6, 5);
    _openButton.setBounds (r.removeFromLeft (36));
    r.removeFromLeft (4);
    _preferencesButton.setBounds (r.removeFromLeft (36));
    r.removeFromRight (18);
    _masterVolumeSlider.setBounds (r.removeFromRight (r.getHeight() + 4));
    r.removeFromRight (8);
    _snapButton.setBounds (r.removeFromRight (56));
    r.removeFromRight (6);
    _recordButton.setBounds (r.removeFromRight (44));
}

} // namespace pt
