#pragma once
// The script side of the command-line tool:
//   platterama script check FILE.c     builds a script and prints the compiler's messages
// and, for `render --script`, the output port that records what a script sends during an
// offline render into a standard MIDI file (`--midi-out`).

#include "midi/MidiPortSystem.h"
#include "script/ScriptMessageBoxes.h"

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <mutex>
#include <vector>

namespace pt::cli
{

/** `script check FILE`: 0 when the script builds with its four callbacks, 1 when not, 2 on
    a usage error. Messages go to `out`, one per paragraph. */
int runScript (const juce::StringArray& args, std::ostream& out, std::ostream& err);

/** A script's message boxes on standard error, each closed at once. */
class ConsoleScriptSink final : public ScriptMessageSink
{
public:
    void show (const juce::String& title, const juce::String& text, Icon icon, std::function<void()> onClosed) override;
};

/** One output port, "Render Out", that stamps each message with the render's clock. */
class RecordingScriptPorts final : public MidiPortSystem
{
public:
    static constexpr const char* kOutputName = "Render Out";

    void setTime (double seconds) { const std::lock_guard<std::mutex> l (lock); now = seconds; }

    struct Sent
    {
        double seconds;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> sent() const { const std::lock_guard<std::mutex> l (lock); return messages; }

    /** Writes what was sent as a standard MIDI file (one track, 120 BPM, 960 ticks a beat);
        messages that do not start with a status byte cannot be stored and are left out. */
    bool writeMidiFile (const juce::File& file) const;

    bool hasMidiSystem() const override { return true; }
    juce::StringArray inputNames() const override { return {}; }
    juce::StringArray outputNames() const override { return { kOutputName }; }
    std::unique_ptr<OpenInput> openInput (int, InputCallback&) override { return nullptr; }
    std::unique_ptr<OpenOutput> openOutput (int deviceIndex) override;

private:
    mutable std::mutex lock;
    double now = 0.0;
    std::vector<Sent> messages;
};

} // namespace pt::cli
