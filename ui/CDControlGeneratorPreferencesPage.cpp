/*
 * Provides the preferences page that chooses where the control CD WAV is written, plus a modal
 * progress dialog that runs the generator. The page keeps its path field and the engine's settings
 * record in step through writePath. startGenerator opens a DialogWindow that owns a
 * CDControlGeneratorProgress. That component starts the run in its constructor, polls it ten times
 * a second and closes its window once the run stops. Its destructor cancels the run and waits for
 * it to end.
 */
#include "ui/CDControlGeneratorPreferencesPage.h"

namespace pt
{

CDControlGeneratorProgress::CDControlGeneratorProgress (const juce::File& file, int frames)
{
    setName ("CDControlGeneratorProgress");
    addAndMakeVisible (bar);
    addAndMakeVisible (status);
    addAndMakeVisible (cancel);
    // Cancel only asks the run to stop; the dialog closes when refresh next finds the run no
    // longer running.
    cancel.onClick = [this] { run.cancel(); };
    setSize (420, 110);
    run.start (file, frames);
    // The timer starts after the run, so the first tick already sees a started run.
    startTimerHz (10);
}

CDControlGeneratorProgress::~CDControlGeneratorProgress()
{
    // Cancels first so that the wait, bounded by 10000, does not sit through a whole generation.
    run.cancel();
    run.waitForEnd (10000);
}

void CDControlGeneratorProgress::FractionBar::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float radius = area.getHeight() * 0.5f;
    g.setColour (findColour (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (area, radius);
    // The clamp limits only the drawn width; the percentage text uses the raw fraction.
    const auto fill = area.withWidth (area.getWidth() * float (juce::jlimit (0.0, 1.0, fraction)));
    g.setColour (findColour (juce::ProgressBar::foregroundColourId));
    if (fill.getWidth() > 0.0f)
        g.fillRoundedRectangle (fill.withWidth (juce::jmax (fill.getWidth(), area.getHeight())), radius);
    g.setColour (findColour (juce::TextButton::textColourOffId));
    g.setFont (juce::Font (13.0f));
    g.drawText (juce::String (juce::roundToInt (fraction * 100.0)) + "%", getLocalBounds(), juce::Justification::centred, false);
}

void CDControlGeneratorProgress::timerCallback()
{
    refresh();
}

void CDControlGeneratorProgress::refresh()
{
    const double now = run.progress();
    // Repaints only when the fraction moved.
    if (now != bar.fraction)
    {
        bar.fraction = now;
        bar.repaint();
    }
    status.setText (run.status(), juce::dontSendNotification);
    // Covers a finished, cancelled or failed run alike: polling stops and the dialog's modal state
    // ends.
    if (! run.isRunning())
    {
        stopTimer();
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    }
}

void CDControlGeneratorProgress::resized()
{
    auto r = getLocalBounds().reduced (10);
    bar.setBounds (r.removeFromTop (24));
    r.removeFromTop (6);
    status.setBounds (r.removeFromTop (22));
    r.removeFromTop (6);
    cancel.setBounds (r.removeFromTop (26).withSizeKeepingCentre (90, 26));
}

CDControlGeneratorPreferencesPage::CDControlGeneratorPreferencesPage (Engine* e)
    : PreferencesPage ("CDControlGeneratorPreferencesPage", e)
{
    info.setText ("Click [Start] to generate the Control Cd File (26 min.). Press [Cancel] if you want to generate a shorter "
                  "file. After generation just burn the file to CDR.", juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*> { &_controlCdGroup, &info, &_controlCdFileTextEditor,
                                                             &_browseButton, &_startButton })
        addAndMakeVisible (c);

    // Without an engine the field stays empty and nothing is loaded.
    if (engine != nullptr)
    {
        const auto stored = engine->settingsRecord().controlCdFile();
        // An empty stored path shows the data folder's default.
        _controlCdFileTextEditor.setText (stored.empty() ? defaultPath() : juce::String::fromUTF8 (stored.c_str()),
                                          juce::dontSendNotification);
    }
    // Every keystroke is written through to the settings record.
    _controlCdFileTextEditor.onTextChange = [this] { writePath (_controlCdFileTextEditor.getText()); };
    _browseButton.onClick = [this] { browse(); };
    _startButton.onClick = [this] { startGenerator(); };
}

juce::String CDControlGeneratorPreferencesPage::defaultPath() const
{
    return engine != nullptr ? juce::String::fromUTF8 (engine->dataFolder().controlCdFile().c_str()) : juce::String();
}

void CDControlGeneratorPreferencesPage::writePath (const juce::String& path)
{
    // The path is captured as a std::string copy for the engine-side write.
    writeUnlocked ([p = path.toStdString()] (Engine& en) { en.settingsRecord().setControlCdFile (p); });
}

void CDControlGeneratorPreferencesPage::restoreDefaults()
{
    // The editor tells its listeners later, from the message loop: the record is written now.
    _controlCdFileTextEditor.setText (defaultPath(), false);
    // setText above was told not to broadcast, so onTextChange does not fire and the path must be
    // written here.
    writePath (defaultPath());
}

void CDControlGeneratorPreferencesPage::browse()
{
    const juce::File current (_controlCdFileTextEditor.getText());
    // Suggests control_cd.wav in the folder of the current path.
    chooser = std::make_unique<juce::FileChooser> ("Save the control cd as...",
                                                   current.getParentDirectory().getChildFile ("control_cd.wav"), "*.wav");
    // The chooser answers later, and the page may be gone by then.
    juce::Component::SafePointer<CDControlGeneratorPreferencesPage> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc) {
                              // A cancelled chooser returns an empty File.
                              if (safe == nullptr || fc.getResult() == juce::File())
                                  return;
                              // Forces the extension, so "mix" becomes "mix.wav". The
                              // non-broadcasting setText below again needs the explicit writePath.
                              const auto path = fc.getResult().withFileExtension (".wav").getFullPathName();
                              safe->_controlCdFileTextEditor.setText (path, false);
                              safe->writePath (path);
                          });
}

void CDControlGeneratorPreferencesPage::startGenerator (int frames)
{
    const juce::File target (_controlCdFileTextEditor.getText());
    // An empty or relative path starts nothing.
    if (! juce::File::isAbsolutePath (_controlCdFileTextEditor.getText()))
        return;
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "CD Control Generator";
    // The dialog owns the progress component, which starts the run as it is built.
    options.content.setOwned (new CDControlGeneratorProgress (target, frames));
    // The run stops only through the Cancel button.
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = this;
    options.launchAsync();
}

void CDControlGeneratorPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (4);
    _controlCdGroup.setBounds (r.removeFromTop (150));
    // The group's contents sit 12 pixels in from its border and a further 10 below its top, under
    // its title.
    auto inner = _controlCdGroup.getBounds().reduced (12).withTrimmedTop (10);
    info.setBounds (inner.removeFromTop (48));
    auto line = inner.removeFromTop (26);
    _browseButton.setBounds (line.removeFromRight (30));
    line.removeFromRight (4);
    _controlCdFileTextEditor.setBounds (line);
    inner.removeFromTop (8);
    _startButton.setBounds (inner.removeFromTop (26).removeFromLeft (90));
}

} // namespace pt
