/*
 * Paints the About page: the product name, the build's version line and a short description. It
 * holds no state and no controls.
 */
#include "ui/AboutPreferencesPage.h"

namespace pt
{

AboutPreferencesPage::AboutPreferencesPage (Engine* e) : PreferencesPage ("AboutPreferencesPage", e) {}

juce::String AboutPreferencesPage::versionText()
{
#ifdef JucePlugin_VersionString
    // The build's version macro is a string literal, joined to "Version " at compile time.
    return "Version " JucePlugin_VersionString;
#else
    return "Version unknown";
#endif
}

void AboutPreferencesPage::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().reduced (16);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (26.0f, juce::Font::bold));
    // Each removeFromTop takes a fixed strip: 40 pixels for the title and 24 for the version. The
    // description's first baseline sits 20 pixels below the remaining top.
    g.drawText ("PLATTERAMA", r.removeFromTop (40), juce::Justification::centredLeft, false);
    g.setFont (juce::Font (15.0f));
    g.drawText (versionText(), r.removeFromTop (24), juce::Justification::centredLeft, false);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawMultiLineText ("A DJ deck in a VST 2 plug-in: one instance is one deck, with its utility panels, effects, "
                         "Gatewarp pads and ZezezEvav knobs.",
                         r.getX(), r.getY() + 20, r.getWidth());
}

} // namespace pt
