#pragma once
// A set of open MIDI ports and the port names a setup file remembers: what the deck's
// device list and a script's own ports both keep.
//
// Switching an input on opens the port of that name (the one at the given device index,
// else the first of that name not open yet) and reports its messages to a callback made
// for it; switching off closes every open port of that name (and index, when given).
// Saving writes the open ports and keeps the names of remembered ports that are unplugged
// now, while a port that is present but switched off is forgotten.
//
// Threads: enable, load and save on the message thread; `sendToOutputs` from whichever
// thread feeds the outputs. One mutex guards the lists; ports are closed outside it,
// because closing waits for the port's callback thread.

#include "midi/MidiPortSystem.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pt
{

class OpenMidiPorts final
{
public:
    struct PortRef
    {
        juce::String name;
        int deviceIndex = -1;
    };

    /** Makes the callback an input of the given name reports its messages to. */
    using CallbackMaker = std::function<std::unique_ptr<MidiPortSystem::InputCallback> (const juce::String& portName)>;

    OpenMidiPorts (MidiPortSystem& system, CallbackMaker makeCallback);
    ~OpenMidiPorts();

    OpenMidiPorts (const OpenMidiPorts&) = delete;
    OpenMidiPorts& operator= (const OpenMidiPorts&) = delete;

    void enableInput (const juce::String& name, bool on, int deviceIndex = -1);
    /** As enableInput, for outputs; names of controllers whose output port is named
        differently from their input port are mapped first. */
    void enableOutput (const juce::String& name, bool on, int deviceIndex = -1);
    /** The output port name a controller's input name stands for. */
    static juce::String outputNameFor (const juce::String& name);

    bool isInputOpen (int deviceIndex) const;
    bool isOutputOpen (int deviceIndex) const;
    std::vector<PortRef> openInputs() const;
    std::vector<PortRef> openOutputs() const;
    void closeAll();

    /** Remembers the MIDIINPUT and MIDIOUTPUT names of a setup file and opens those present. */
    void openRemembered (const juce::XmlElement& setup);
    /** Adds MIDIINPUT and MIDIOUTPUT children: the open ports, then the remembered ones
        that are unplugged now. */
    void writePorts (juce::XmlElement& setup) const;

    /** Writes one message to every open output. */
    void sendToOutputs (const std::uint8_t* bytes, int numBytes);

private:
    struct Input
    {
        PortRef ref;
        std::unique_ptr<MidiPortSystem::InputCallback> callback;
        std::unique_ptr<MidiPortSystem::OpenInput> port;
    };
    struct Output
    {
        PortRef ref;
        std::unique_ptr<MidiPortSystem::OpenOutput> port;
    };

    MidiPortSystem& system;
    CallbackMaker makeCallback;

    mutable std::mutex lock;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    juce::StringArray rememberedInputs, rememberedOutputs;
};

} // namespace pt
