/*
 * Backs the midi subcommand and the MIDI file reading used by render. runMidi accepts exactly
 * "ports" or "export MAPPING OUT"; any other form prints one usage line and returns 2. Port
 * listing and script export write to the streams they are given, so callers choose where output
 * goes. readMidiFile flattens every track of a standard MIDI file into time-sorted packed words.
 */
#include "cli/MidiCommand.h"

#include "engine/EngineMappedCommands.h"
#include "midi/MidiMapping.h"
#include "midi/MidiPortSystem.h"
#include "midi/MidiScriptExport.h"
#include "midi/PackedMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <ostream>

namespace pt::cli
{

namespace
{
    juce::File fileArgument (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    int listPorts (MidiPortSystem& ports, std::ostream& out)
    {
        // A machine without a MIDI system is not an error: the command still prints a line and
        // returns 0.
        if (! ports.hasMidiSystem())
        {
            out << "no MIDI system on this machine: no MIDI ports\n";
            return 0;
        }
        const auto ins = ports.inputNames();
        const auto outs = ports.outputNames();
        if (ins.isEmpty())
            out << "(No MIDI Inputs available)\n";
        // Port numbers are positions in the name lists, counted from 0.
        for (int i = 0; i < ins.size(); ++i)
            out << "input " << i << "\t" << ins[i] << "\n";
        if (outs.isEmpty())
            out << "(No MIDI Output available)\n";
        for (int i = 0; i < outs.size(); ++i)
            out << "output " << i << "\t" << outs[i] << "\n";
        return 0;
    }

    int exportScript (const juce::File& mappingFile, const juce::File& script, std::ostream& out, std::ostream& err)
    {
        MidiMapping mapping;
        // A mapping that fails to load ends the command before the output file is opened.
        if (! mapping.load (mappingFile))
        {
            err << "platterama: " << mappingFile.getFullPathName() << " is not a readable MIDI mapping\n";
            return 1;
        }
        const EngineMappedCommands commands;
        if (! MidiScriptExport::write (script, mapping, commands))
        {
            err << "platterama: cannot write " << script.getFullPathName() << "\n";
            return 1;
        }
        out << "exported " << mappingFile.getFileName() << " to " << script.getFullPathName() << "\n";
        return 0;
    }
} // namespace

int runMidi (const juce::StringArray& args, MidiPortSystem& ports, std::ostream& out, std::ostream& err)
{
    if (args.size() == 1 && args[0] == "ports")
        return listPorts (ports, out);
    if (args.size() == 3 && args[0] == "export")
        return exportScript (fileArgument (args[1]), fileArgument (args[2]), out, err);

    err << "platterama: midi takes \"ports\" or \"export MAPPING.xml OUT.c\"\n";
    return 2;
}

bool readMidiFile (const juce::File& file, std::vector<TimedMidiWord>& words, juce::String& error)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        error = file.getFullPathName() + " is not a standard MIDI file";
        return false;
    }
    // Timestamps become seconds with the file's tempo changes applied, so each word can be
    // scheduled directly by render time.
    midi.convertTimestampTicksToSeconds();

    words.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // Only three-byte channel messages travel the input queue.
            if (m.getRawDataSize() != 3 || isSystemMessage (m.getRawData()[0]) || m.getRawData()[0] < 0x80)
                continue;
            const auto* b = m.getRawData();
            // Tracks are appended one after another, so the list is not in time order until it is
            // sorted below.
            words.push_back ({ m.getTimeStamp(), packMidi (b[0], b[1], b[2]) });
        }
    // A stable sort by time merges the tracks and keeps messages that share a time in their
    // original order, so a Note Off and Note On at one instant keep their order within a track.
    std::stable_sort (words.begin(), words.end(), [] (const TimedMidiWord& a, const TimedMidiWord& b) { return a.seconds < b.seconds; });
    return true;
}

} // namespace pt::cli
