/*
 * Keeps lists of open inputs and outputs, each tagged with the name and device index it was opened
 * under, plus the names last read from a setup. Enabling looks for a matching index in the port
 * system's current list, opens that port and appends it under the mutex. Disabling moves matching
 * inputs out under the mutex and stops them after releasing it. openRemembered and writePorts load
 * and save the name lists. sendToOutputs passes each message to every open output while it holds
 * the lock.
 */
#include "midi/OpenMidiPorts.h"

#include <algorithm>

namespace pt
{

namespace
{
    /** The port to open: the given index when it carries the name, else (no index) the
        first port of that name that is not open yet; -1 when there is none. */
    template <typename IsOpen>
    int findPort (const juce::StringArray& names, const juce::String& name, int deviceIndex, IsOpen isOpen)
    {
        // With an index, the port there must carry the name and not be open, e.g. names {A, B, A}:
        // A at index 2 gives 2, A at index 1 gives -1.
        if (deviceIndex >= 0)
            return deviceIndex < names.size() && names[deviceIndex] == name && ! isOpen (deviceIndex) ? deviceIndex : -1;
        // Without an index, duplicate names are taken in order: with {A, B, A} and port 0 open, A
        // resolves to 2.
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name && ! isOpen (i))
                return i;
        return -1;
    }

    template <typename Port>
    bool holdsIndex (const std::vector<Port>& ports, int deviceIndex)
    {
        // An index counts as open when any entry holds it, whatever that entry's name.
        return std::any_of (ports.begin(), ports.end(), [=] (const Port& p) { return p.ref.deviceIndex == deviceIndex; });
    }

    template <typename Port>
    std::vector<decltype (Port::ref)> refsOf (const std::vector<Port>& ports)
    {
        std::vector<decltype (Port::ref)> refs;
        refs.reserve (ports.size());
        for (const auto& p : ports)
            refs.push_back (p.ref);
        return refs;
    }

    template <typename Port>
    bool matches (const Port& p, const juce::String& name, int deviceIndex)
    {
        // A negative index matches every entry of the name.
        return p.ref.name == name && (deviceIndex < 0 || p.ref.deviceIndex == deviceIndex);
    }
} // namespace

OpenMidiPorts::OpenMidiPorts (MidiPortSystem& s, CallbackMaker maker) : system (s), makeCallback (std::move (maker)) {}

OpenMidiPorts::~OpenMidiPorts()
{
    closeAll();
}

void OpenMidiPorts::closeAll()
{
    // Inputs leave the list under the lock but are stopped and destroyed outside it; outputs are
    // destroyed inside it.
    std::vector<Input> closing;
    {
        const std::lock_guard<std::mutex> sl (lock);
        closing.swap (inputs);
        outputs.clear();
    }
    for (auto& in : closing)
        in.port->stop();
}

juce::String OpenMidiPorts::outputNameFor (const juce::String& name)
{
    // Two controllers' input names are mapped to their output ports' names; any other name passes
    // unchanged.
    if (name.contains ("Vestax MIDI In"))
        return "Vestax MIDI Out";
    if (name.contains ("Casio MIDI In"))
        return "Casio MIDI Out";
    return name;
}

void OpenMidiPorts::enableInput (const juce::String& name, bool on, int deviceIndex)
{
    if (on)
    {
        // findPort runs without the lock held, because its predicate calls isInputOpen, which
        // takes the non-recursive mutex itself.
        const int index = findPort (system.inputNames(), name, deviceIndex, [this] (int i) { return isInputOpen (i); });
        if (index < 0)
            return;
        // The callback is made before opening because the port needs it at open time; if the open
        // fails, both are discarded.
        auto callback = makeCallback (name);
        auto port = system.openInput (index, *callback);
        if (port == nullptr)
            return;   // a port that fails to open is not listed; nothing is reported
        // Started before the lock is taken, so the list is never locked while a port starts.
        port->start();
        const std::lock_guard<std::mutex> sl (lock);
        // The entry owns the callback next to its port; members are destroyed in reverse order, so
        // the port goes before the callback it reports to.
        inputs.push_back ({ { name, index }, std::move (callback), std::move (port) });
        return;
    }

    std::vector<Input> closing;
    {
        const std::lock_guard<std::mutex> sl (lock);
        for (auto it = inputs.begin(); it != inputs.end();)
        {
            // With index -1, every entry of the name is removed.
            if (matches (*it, name, deviceIndex))
            {
                closing.push_back (std::move (*it));
                it = inputs.erase (it);
            }
            else
                ++it;
        }
    }
    for (auto& in : closing)
        in.port->stop();
}

void OpenMidiPorts::enableOutput (const juce::String& givenName, bool on, int deviceIndex)
{
    // The mapped name is both stored in the entry and matched on disable, so disabling under the
    // input-side name still finds the output.
    const auto name = outputNameFor (givenName);
    if (on)
    {
        const int index = findPort (system.outputNames(), name, deviceIndex, [this] (int i) { return isOutputOpen (i); });
        if (index < 0)
            return;
        auto port = system.openOutput (index);
        if (port == nullptr)
            return;
        const std::lock_guard<std::mutex> sl (lock);
        outputs.push_back ({ { name, index }, std::move (port) });
        return;
    }

    // Unlike inputs, outputs are destroyed while the lock is held.
    const std::lock_guard<std::mutex> sl (lock);
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [&] (const Output& o) { return matches (o, name, deviceIndex); }),
                   outputs.end());
}

bool OpenMidiPorts::isInputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return holdsIndex (inputs, deviceIndex);
}

bool OpenMidiPorts::isOutputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return holdsIndex (outputs, deviceIndex);
}

std::vector<OpenMidiPorts::PortRef> OpenMidiPorts::openInputs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return refsOf (inputs);
}

std::vector<OpenMidiPorts::PortRef> OpenMidiPorts::openOutputs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return refsOf (outputs);
}

void OpenMidiPorts::openRemembered (const juce::XmlElement& setup)
{
    // Only the name attribute is read; no index is stored, so each name reopens as the first
    // unopened port of that name.
    juce::StringArray ins, outs;
    for (const auto* e : setup.getChildIterator())
    {
        if (e->hasTagName ("MIDIINPUT"))
            ins.add (e->getStringAttribute ("name"));
        else if (e->hasTagName ("MIDIOUTPUT"))
            outs.add (e->getStringAttribute ("name"));
    }
    {
        const std::lock_guard<std::mutex> sl (lock);
        // The remembered lists are replaced, not merged.
        rememberedInputs = ins;
        rememberedOutputs = outs;
    }
    // Iterating the present list opens one port per present entry: two plugged ports with one
    // remembered name both open, and the second call takes the next unopened index.
    for (const auto& name : system.inputNames())
        if (ins.contains (name))
            enableInput (name, true);
    for (const auto& name : system.outputNames())
        if (outs.contains (name))
            enableOutput (name, true);
}

void OpenMidiPorts::writePorts (juce::XmlElement& setup) const
{
    const auto presentIns = system.inputNames();
    const auto presentOuts = system.outputNames();
    // openInputs and openOutputs take the lock themselves, so they are read before the lock below.
    const auto openIns = openInputs();
    const auto openOuts = openOutputs();

    const std::lock_guard<std::mutex> sl (lock);
    auto writeGroup = [&setup] (const char* tag, const std::vector<PortRef>& open, const juce::StringArray& remembered,
                                const juce::StringArray& present)
    {
        // Each open instance is written, so two open ports of one name give two elements.
        for (const auto& ref : open)
            setup.createNewChildElement (tag)->setAttribute ("name", ref.name);
        // Unplugged ports stay remembered; present ones that are closed are forgotten.
        for (const auto& name : remembered)
            if (! present.contains (name))
                setup.createNewChildElement (tag)->setAttribute ("name", name);
    };
    writeGroup ("MIDIINPUT", openIns, rememberedInputs, presentIns);
    writeGroup ("MIDIOUTPUT", openOuts, rememberedOutputs, presentOuts);
}

void OpenMidiPorts::sendToOutputs (const std::uint8_t* bytes, int numBytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Every open output gets the same bytes in list order; enable and disable wait while a send
    // holds the lock.
    for (auto& o : outputs)
        o.port->send (bytes, numBytes);
}

} // namespace pt
