/*
 * Turns command-line text into a command index, trying a plain number, then a script constant,
 * then a display name; parseAssignment splits "NAME=VALUE" and resolves the name the same way.
 */
#include "cli/CommandLookup.h"

#include "engine/CommandTable.h"

namespace pt::cli
{

int resolveCommand (const juce::String& text)
{
    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
    {
        const int index = text.getIntValue();
        // Digits are only ever an index, so an unknown number gives -1 without trying names.
        return CommandTable::find (index) != nullptr ? index : -1;
    }
    const int byConstant = CommandTable::indexOfConstant (text.toStdString());
    // A constant lookup of 0 or less falls through to the display name.
    return byConstant > 0 ? byConstant : CommandTable::indexOfName (text.toStdString());
}

std::optional<CommandAssignment> parseAssignment (const juce::String& text)
{
    if (! text.contains ("="))
        return std::nullopt;

    // Splits at the last "=", so a name may itself contain one.
    const auto name = text.upToLastOccurrenceOf ("=", false, false).trim();
    const auto value = text.fromLastOccurrenceOf ("=", false, false).trim();
    const int index = resolveCommand (name);
    if (index < 0 || value.isEmpty())
        return std::nullopt;

    return CommandAssignment { index, value.getFloatValue() };
}

} // namespace pt::cli
