#pragma once
// How one script engine's changes to `script_setup.xml` join what other instances in the
// host wrote there: the setup remembers input port names, output port names and the
// script file. A port name this instance added is added to the file's list, one it
// dropped is dropped from it, and the script file is replaced only when this instance
// changed it; everything else stays as the file has it, other tools' parts included.
//
// Pure functions on documents; any thread.

#include <juce_core/juce_core.h>

#include <memory>

namespace pt::ScriptSetupMerge
{

/** Whether `current` remembers other ports (as multisets of names) or another script file
    than `base`. A null `base` is a setup that remembers nothing. */
bool differs (const juce::XmlElement* base, const juce::XmlElement& current);

/** The document to write: `onDisk` (null when there is no readable setup) with the
    changes from `base` to `current` applied; without a readable file, `current` whole. */
std::unique_ptr<juce::XmlElement> apply (const juce::XmlElement* onDisk, const juce::XmlElement* base,
                                         const juce::XmlElement& current);

} // namespace pt::ScriptSetupMerge
