#pragma once
// An in-process MIDI system: ports that exist only inside this program. Tests (and
// machines without a sequencer, when asked) plug ports in, unplug them, play bytes into
// an input as a device would, and read what was sent to an output.
//
// Threads: any; one mutex guards the port lists. `play` calls the open inputs' callbacks
// on the calling thread, as a device thread would.

#include "midi/MidiPortSystem.h"

#include <mutex>
#include <vector>

namespace pt
{

class VirtualMidiPortSystem final : public MidiPortSystem
{
public:
    explicit VirtualMidiPortSystem (bool hasSystem = true) : present (hasSystem) {}

    void addInput (const juce::String& name);
    void addOutput (const juce::String& name);
    /** Unplugs the port at `deviceIndex` (later ports move up, as a real list does). */
    void removeInput (int deviceIndex);
    void removeOutput (int deviceIndex);

    /** Delivers raw bytes from the input at `deviceIndex` to every callback that has it
        open and started. */
    void play (int deviceIndex, std::vector<std::uint8_t> bytes);

    /** Every message sent to the output at `deviceIndex`, in order. */
    std::vector<std::vector<std::uint8_t>> sentTo (int deviceIndex) const;

    /** How many of the port's opens are still open. */
    int openCountOfInput (int deviceIndex) const;
    int openCountOfOutput (int deviceIndex) const;

    bool hasMidiSystem() const override { return present; }
    juce::StringArray inputNames() const override;
    juce::StringArray outputNames() const override;
    std::unique_ptr<OpenInput> openInput (int deviceIndex, InputCallback& callback) override;
    std::unique_ptr<OpenOutput> openOutput (int deviceIndex) override;

private:
    struct Port;
    struct InputHandle;
    struct OutputHandle;

    struct Port
    {
        juce::String name;
        int id = 0;
        std::vector<InputHandle*> inputs;                   // open handles (inputs only)
        int openOutputs = 0;
        std::vector<std::vector<std::uint8_t>> sent;        // outputs only
    };

    Port* inputById (int id);
    Port* outputById (int id);

    bool present;
    mutable std::recursive_mutex lock;
    std::vector<Port> inputPorts, outputPorts;
    int nextId = 1;
};

} // namespace pt
