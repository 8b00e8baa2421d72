#pragma once
// The MIDI side of the command-line tool:
//   platterama midi ports                       the system's MIDI inputs and outputs
//   platterama midi export MAPPING.xml OUT.c    a mapping written as a MIDI script
// and the reading of standard MIDI files for `render --midi`.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace pt
{
class MidiPortSystem;
}

namespace pt::cli
{

int runMidi (const juce::StringArray& args, MidiPortSystem& ports, std::ostream& out, std::ostream& err);

struct TimedMidiWord
{
    double seconds = 0.0;
    std::uint32_t word = 0;
};

/** The three-byte channel messages of every track of a standard MIDI file, as packed
    words in time order (tempo changes applied). False, with a reason, when the file cannot
    be read. */
bool readMidiFile (const juce::File& file, std::vector<TimedMidiWord>& words, juce::String& error);

} // namespace pt::cli
