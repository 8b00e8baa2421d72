#pragma once
// The "Help" page: one button that opens the reference manual (HTML made from
// resources/manual) in the default browser. Message thread only.

#include "ui/PreferencesPage.h"

namespace pt
{

class HelpPreferencesPage final : public PreferencesPage
{
public:
    explicit HelpPreferencesPage (Engine* engine);

    /** The manual's start page: "manual/index.html" beside the plug-in or app, else in
        the data folder, else the build's own copy; a missing file gives File(). */
    static juce::File manualFile (const Engine* engine);

    juce::TextButton& openButton() noexcept { return manualButton; }

    void resized() override;

private:
    juce::GroupComponent _helpGroup { "_helpGroup", "Manual" };
    juce::TextButton manualButton { "Open Platterama Reference Manual" };
};

} // namespace pt
