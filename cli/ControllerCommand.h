#pragma once
// The built-in controller profiles on the command line:
//   platterama midi detect [--port NAME ...] [--yes] [--save-settings]
//   platterama midi controllers
// `detect` runs auto-detection as the preferences' Autoscan does and prints its log; with
// --port it looks at in-process ports of those names instead of the system's (to try a
// name, or where there is no MIDI system), and leaves the device list alone. --yes takes
// every offer without asking; the chosen profile is kept only with --save-settings.

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace pt::cli
{

int runControllerDetect (const juce::StringArray& args, std::ostream& out, std::ostream& err);
int listControllers (std::ostream& out);

} // namespace pt::cli
