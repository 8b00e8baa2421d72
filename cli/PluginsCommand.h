#pragma once
// `platterama plugins scan [--no-skip] [FOLDER...]`: scans the plug-in folders (or the
// ones given) through the scanner process, shows progress and the results table, and
// merges what it found into the data folder's vst_plugins_list.xml.
// `platterama plugins list`: the table of the known plug-ins.

#include <juce_core/juce_core.h>

#include <ostream>

namespace pt::cli
{

int runPlugins (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace pt::cli
