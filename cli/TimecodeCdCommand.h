#pragma once
// `platterama timecode-cd OUT.wav [--seconds N]`: writes the control CD (the whole
// 26.6 minutes unless --seconds asks for less), with a progress line on the terminal.

#include <juce_core/juce_core.h>

#include <ostream>

namespace pt::cli
{

int runTimecodeCd (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace pt::cli
