#pragma once
// Writing the MIDI subsystem's files (device list, mappings, exported scripts) without
// ever losing what the user had: the new text goes to a temporary file beside the target
// and is renamed over it, so a failed write leaves the old file whole; and an XML file
// that this program cannot read (damaged, or another program's) is moved aside under a
// ".unreadable" name before anything is written in its place.
//
// Control threads only (files).

#include <juce_core/juce_core.h>

namespace pt::MidiUserFile
{

/** Writes `text` (as UTF-8, unchanged) into `target` through a temporary file. */
bool replaceWithText (const juce::File& target, const juce::String& text);

/** Writes `xml` with encoding "UTF-8"; an existing file that does not parse with the root
    `rootName` is kept under another name first. False when nothing was written. */
bool writeXml (const juce::File& target, const juce::XmlElement& xml);

/** Adds to `xml` what an existing readable `target` of the same root holds that this
    program does not write: root attributes `xml` lacks, and children whose tag is none of
    `ownTags` (another version's or another tool's additions), after ours. */
void mergeForeignParts (juce::XmlElement& xml, const juce::File& target, const juce::StringArray& ownTags);

/** The same, from a document already read (nullptr: nothing to add). */
void mergeForeignParts (juce::XmlElement& xml, const juce::XmlElement* existing, const juce::StringArray& ownTags);

/** The parsed document when `file` is a readable file whose root is `rootName`. */
std::unique_ptr<juce::XmlElement> readXml (const juce::File& file, const juce::String& rootName);

} // namespace pt::MidiUserFile
