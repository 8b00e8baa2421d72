/*
 * Builds the Help page's single button. A click looks up manualFile and opens it in the default
 * browser, or, when there is an engine, tells the user the manual is missing.
 */
#include "ui/HelpPreferencesPage.h"

namespace pt
{

HelpPreferencesPage::HelpPreferencesPage (Engine* e) : PreferencesPage ("HelpPreferencesPage", e)
{
    addAndMakeVisible (_helpGroup);
    addAndMakeVisible (manualButton);
    manualButton.onClick = [this] {
        const auto file = manualFile (engine);
        if (file.existsAsFile())
            juce::URL (file).launchInDefaultBrowser();
        else if (engine != nullptr)
            engine->notifyUser ("Manual", "The reference manual was not found beside the plug-in.");
    };
}

juce::File HelpPreferencesPage::manualFile (const Engine* engine)
{
    // Candidates are tried in order and the first file that exists wins: the module folder, then
    // the data folder, then the build path.
    juce::Array<juce::File> places;
    const auto module = juce::String (DataFolder::moduleFolder());
    if (module.isNotEmpty())
        places.add (juce::File (module).getChildFile ("manual/index.html"));
    if (engine != nullptr)
        places.add (juce::File (juce::String (engine->dataFolder().root())).getChildFile ("manual/index.html"));
#ifdef PT_BUILT_MANUAL
    places.add (juce::File (PT_BUILT_MANUAL));
#endif
    for (const auto& f : places)
        if (f.existsAsFile())
            return f;
    // Nothing found gives a default File, which does not exist, so the click reports the missing
    // manual.
    return {};
}

void HelpPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (8).removeFromTop (80);
    _helpGroup.setBounds (r);
    manualButton.setBounds (r.reduced (16, 0).withTrimmedTop (26).withHeight (30).withWidth (280));
}

} // namespace pt
