#pragma once
// The box shown while a plug-in keeps the scanner busy past ten seconds: its text and a
// "Skip" button that asks the scan to give the plug-in up. Message thread only.

#include "plugins/IPCPluginScanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class HangingPluginComponent final : public juce::Component
{
public:
    HangingPluginComponent()
    {
        text.setText (IPCPluginScanner::kHangText, juce::dontSendNotification);
        text.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (text);
        addAndMakeVisible (skip);
        skip.onClick = [this] { if (onSkip) onSkip(); };
    }

    std::function<void()> onSkip;
    juce::TextButton& skipButton() noexcept { return skip; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xf0303030));
        g.setColour (juce::Colours::orange);
        g.drawRect (getLocalBounds());
    }
    void resized() override
    {
        auto r = getLocalBounds().reduced (8);
        skip.setBounds (r.removeFromBottom (24).withSizeKeepingCentre (80, 24));
        text.setBounds (r);
    }

private:
    juce::Label text { "hangText" };
    juce::TextButton skip { "Skip" };
};

} // namespace pt
