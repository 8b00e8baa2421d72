#pragma once
// Host parameter N as seen by JUCE's wrapper: command N of the command table, its name,
// its current value and that value printed with two decimals. Parameter 0 has no command
// behind it: an empty name, value 0, and writes that do nothing.

#include <juce_audio_processors/juce_audio_processors.h>

namespace pt
{

class CPlatterama;

class CommandParameter final : public juce::AudioProcessorParameter
{
public:
    CommandParameter (CPlatterama& processor, int commandIndex);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }

private:
    CPlatterama& processor;
    const int commandIndex;
};

} // namespace pt
