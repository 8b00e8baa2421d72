#pragma once
// The "About" page: the product and its version. It has no defaults to restore.
// Message thread only.

#include "ui/PreferencesPage.h"

namespace pt
{

class AboutPreferencesPage final : public PreferencesPage
{
public:
    explicit AboutPreferencesPage (Engine* engine);

    static juce::String versionText();

    void paint (juce::Graphics&) override;
};

} // namespace pt
