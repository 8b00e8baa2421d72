#pragma once
// Commands on the command line: by index ("297"), script constant ("MASTER_VOLUME") or
// display name ("Master Volume"), with a value after "=".

#include <juce_core/juce_core.h>

#include <optional>

namespace pt::cli
{

/** The command's index, or -1 when nothing matches. */
int resolveCommand (const juce::String& nameOrIndex);

struct CommandAssignment
{
    int index = -1;
    float value = 0.0f;
};

/** Parses "NAME_OR_INDEX=VALUE"; nothing when the command is unknown or "=" is missing. */
std::optional<CommandAssignment> parseAssignment (const juce::String& text);

} // namespace pt::cli
