#pragma once
// `platterama analyze FILE... [--beats-csv OUT] [--bpm-csv OUT] [--keys-csv OUT] [-j N]`:
// runs the processor's batch analysis over the files with N workers (default: one per core) and prints, per file, the tempo, key, beat
// count, downbeat index and automatic gain; the CSV options write the beat list
// (`file,time,downbeat`, seconds, 1 on bar starts), the tempos (`file,bpm`) and the keys
// (`file,key`, standard notation, empty when none was found). Analysis files are written to
// the data folder as the library's "Analyze" would.

#include <juce_core/juce_core.h>

namespace pt::cli
{

/** `args` are the words after "analyze". Returns the process exit code. */
int runAnalyze (const juce::StringArray& args);

} // namespace pt::cli
