/*
 * Forwards each parameter read and write to the processor under this parameter's fixed command
 * index, so host values follow the processor's queueing rules and nothing is stored here.
 */
#include "plugin/CommandParameter.h"

#include "plugin/CPlatterama.h"

namespace pt
{

CommandParameter::CommandParameter (CPlatterama& p, int index) : processor (p), commandIndex (index) {}

float CommandParameter::getValue() const
{
    return processor.hostParameterValue (commandIndex);
}

void CommandParameter::setValue (float newValue)
{
    processor.setHostParameter (commandIndex, newValue);
}

juce::String CommandParameter::getName (int maximumStringLength) const
{
    return CommandSet::getName (commandIndex).substring (0, maximumStringLength);
}

juce::String CommandParameter::getText (float value, int maximumStringLength) const
{
    // Ignores the command; every value prints as a bare number.
    return juce::String (value, 2).substring (0, maximumStringLength);
}

} // namespace pt
