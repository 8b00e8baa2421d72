#include "cli/ScriptCommand.h"

#include "engine/ScriptHeader.h"
#include "midi/VirtualMidiPortSystem.h"
#include "script/MidiScriptEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <iostream>
#include <ostream>

namespace pt::cli
{

int runScript (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 2 || args[0] != "check")
    {
        err << "platterama: script needs: check FILE.c\n";
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    // A virtual port system takes the place of real devices, so checking a script opens no
    // hardware ports.
    VirtualMidiPortSystem noPorts (false);
    MidiScriptEngine script (noPorts, scriptHeaderText());
    juce::StringArray messages;
    const bool ok = script.check (file, messages);
    for (const auto& m : messages)
        out << m << "\n\n";
    out << file.getFullPathName() << (ok ? ": builds\n" : ": does not build\n");
    return ok ? 0 : 1;
}

void ConsoleScriptSink::show (const juce::String& title, const juce::String& text, Icon icon, std::function<void()> onClosed)
{
    std::cerr << "platterama: " << (icon == Icon::Warning ? "warning: " : "") << title << ": " << text << "\n";
    // Calling onClosed at once acts as if the box were dismissed, so a script waiting on it
    // carries on.
    if (onClosed)
        onClosed();
}

std::unique_ptr<MidiPortSystem::OpenOutput> RecordingScriptPorts::openOutput (int deviceIndex)
{
    struct Output final : OpenOutput
    {
        explicit Output (RecordingScriptPorts& p) : ports (p) {}
        void send (const std::uint8_t* bytes, int numBytes) override
        {
            const std::lock_guard<std::mutex> l (ports.lock);
            ports.messages.push_back ({ ports.now, { bytes, bytes + numBytes } });
        }
        RecordingScriptPorts& ports;
    };
    // Only index 0, the single name in outputNames, opens; any other index gets null.
    return deviceIndex == 0 ? std::make_unique<Output> (*this) : nullptr;
}

bool RecordingScriptPorts::writeMidiFile (const juce::File& file) const
{
    constexpr int kTicksPerBeat = 960;
    // At 120 BPM a beat lasts 0.5 s, so 960 ticks a beat is 1920 ticks a second; a message sent at
    // 1.25 s lands on tick 2400.
    constexpr double kTicksPerSecond = kTicksPerBeat * 2.0;   // 120 BPM

    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter note is the 120 BPM that kTicksPerSecond assumes.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& m : sent())
        if (! m.bytes.empty() && m.bytes[0] >= 0x80)
            track.addEvent (juce::MidiMessage (m.bytes.data(), int (m.bytes.size())), std::round (m.seconds * kTicksPerSecond));
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicksPerBeat);
    midi.addTrack (track);

    // The file is written to a temporary file and only swapped in on success, so a failed write
    // leaves any existing target untouched.
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream stream (temp.getFile());
        if (! stream.openedOk() || ! midi.writeTo (stream))
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace pt::cli
