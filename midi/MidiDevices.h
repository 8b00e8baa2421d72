#pragma once
// The hardware MIDI ports a deck has open, and the file that remembers them.
//
// It is the callback of every input it opens: each message of exactly three bytes is
// packed and pushed into the MIDI input queue, never waiting: every input port of the
// process may share one system MIDI thread, which a full queue must not hold, so a full
// queue drops the message and counts it. System Exclusive and shorter messages never enter. Outputs are
// opened for the controller feedback, which writes to all of them.
//
// `midi_devices_list.xml` names the open ports. Loading it opens the remembered ports that
// are present; saving writes the open ports and keeps the names of remembered ports that
// are unplugged now, while a port that is present but switched off is forgotten.
//
// Threads: enable, load and save on the message thread; the input callbacks on the
// system's MIDI threads (they touch only the queue); `sendToOutputs` from the output
// thread. The open ports are kept by `OpenMidiPorts`.

#include "midi/MidiInputQueue.h"
#include "midi/MidiPortSystem.h"
#include "midi/OpenMidiPorts.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace pt
{

class MidiDevices final : private MidiPortSystem::InputCallback
{
public:
    MidiDevices (MidiPortSystem& system, MidiInputQueue& queue);
    ~MidiDevices() override;

    MidiDevices (const MidiDevices&) = delete;
    MidiDevices& operator= (const MidiDevices&) = delete;

    MidiPortSystem& portSystem() noexcept { return system; }

    using PortRef = OpenMidiPorts::PortRef;

    /** Switching on opens the port of that name: the one at `deviceIndex` when given, else
        the first of that name not open yet. Switching off closes every open input of that
        name (and that device index, when given). */
    void enableInput (const juce::String& name, bool on, int deviceIndex = -1) { ports.enableInput (name, on, deviceIndex); }

    /** As enableInput, for outputs; names of controllers whose output port is named
        differently from their input port are mapped first. */
    void enableOutput (const juce::String& name, bool on, int deviceIndex = -1) { ports.enableOutput (name, on, deviceIndex); }

    /** The output port name a controller's input name stands for. */
    static juce::String outputNameFor (const juce::String& name) { return OpenMidiPorts::outputNameFor (name); }

    bool isInputOpen (int deviceIndex) const { return ports.isInputOpen (deviceIndex); }
    bool isOutputOpen (int deviceIndex) const { return ports.isOutputOpen (deviceIndex); }
    std::vector<PortRef> openInputs() const { return ports.openInputs(); }
    std::vector<PortRef> openOutputs() const { return ports.openOutputs(); }

    /** Reads the device list and opens the remembered ports that are present. A missing,
        unreadable or foreign file opens nothing. */
    void loadDeviceList (const juce::File& file);
    bool saveDeviceList (const juce::File& file) const;
    std::unique_ptr<juce::XmlElement> deviceListXml() const;

    /** Writes one message to every open output. */
    void sendToOutputs (const std::uint8_t* bytes, int numBytes) { ports.sendToOutputs (bytes, numBytes); }

    static constexpr const char* kFileName = "midi_devices_list.xml";

private:
    void handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept override;

    MidiPortSystem& system;
    MidiInputQueue& queue;
    OpenMidiPorts ports;
};

} // namespace pt
