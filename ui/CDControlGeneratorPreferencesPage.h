#pragma once
// The "Control CD Generator" page: where the control CD file goes, and "Start", which
// writes it on the generator's own thread while a progress window titled
// "CD Control Generator" shows how far it got and offers "Cancel" (a cancelled run
// leaves a valid, shorter control CD). "Default Settings" restores the file's default
// place in the data folder. Message thread only.

#include "timecode/CDControlGenerator.h"
#include "ui/PreferencesPage.h"

namespace pt
{

/** The progress window's content: a bar, the status line and "Cancel". It owns the
    generator run and closes its window when the run ends. */
class CDControlGeneratorProgress final : public juce::Component, private juce::Timer
{
public:
    CDControlGeneratorProgress (const juce::File& file, int frames);
    ~CDControlGeneratorProgress() override;

    CDControlGenerator& generator() noexcept { return run; }
    /** The fraction the bar shows: the generator's own, as of the last refresh. */
    double shownProgress() const noexcept { return bar.fraction; }
    /** Reads the generator's progress and status line (the timer's work, ten times a second). */
    void refresh();
    juce::TextButton& cancelButton() noexcept { return cancel; }
    void resized() override;

private:
    void timerCallback() override;

    /** A bar that shows the fraction it is given at once. JUCE's own bar eases toward the
        value at most 80 % a second, and a whole control CD takes about a second: it showed
        26 % beside a status line that said 71 %. */
    struct FractionBar final : public juce::Component
    {
        double fraction = 0.0;
        void paint (juce::Graphics&) override;
    };

    CDControlGenerator run;
    FractionBar bar;
    juce::Label status;
    juce::TextButton cancel { "Cancel" };
};

class CDControlGeneratorPreferencesPage final : public PreferencesPage
{
public:
    explicit CDControlGeneratorPreferencesPage (Engine* engine);

    bool hasDefaults() const override { return true; }
    void restoreDefaults() override;

    juce::TextEditor& fileEditor() noexcept { return _controlCdFileTextEditor; }
    juce::TextButton& startButton() noexcept { return _startButton; }
    /** Starts a run of `frames` frames into the file shown, with its progress window. */
    void startGenerator (int frames = ControlCDSignal::kFullLengthFrames);

    void resized() override;

private:
    void browse();
    void writePath (const juce::String& path);
    juce::String defaultPath() const;

    juce::GroupComponent _controlCdGroup { "_controlCdGroup", "Control CD file:" };
    juce::Label info;
    juce::TextEditor _controlCdFileTextEditor { "_controlCdFileTextEditor" };
    juce::TextButton _browseButton { "..." };
    juce::TextButton _startButton { "Start" };
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
