#include "midi/MidiDevices.h"

#include "midi/MidiUserFile.h"
#include "midi/PackedMidi.h"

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
        if (deviceIndex >= 0)
            return deviceIndex < names.size() && names[deviceIndex] == name && ! isOpen (deviceIndex) ? deviceIndex : -1;
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name && ! isOpen (i))
                return i;
        return -1;
    }
} // namespace

MidiDevices::MidiDevices (MidiPortSystem& s, MidiInputQueue& q) : system (s), queue (q) {}

MidiDevices::~MidiDevices()
{
    std::vector<Input> closing;
    {
        const std::lock_guard<std::mutex> sl (lock);
        closing.swap (inputs);
        outputs.clear();
    }
    for (auto& in : closing)
        in.port->stop();
}

void MidiDevices::handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept
{
    if (std::uint32_t platter = 0; packPlatterMessage (bytes, numBytes, platter))
    {
        queue.push (platter);
        return;
    }
    if (numBytes != 3)
        return;   // System Exclusive, one- and two-byte messages are not carried
    queue.push (packMidi (bytes[0], bytes[1], bytes[2]));
}

juce::String MidiDevices::outputNameFor (const juce::String& name)
{
    if (name.contains ("Vestax MIDI In"))
        return "Vestax MIDI Out";
    if (name.contains ("Casio MIDI In"))
        return "Casio MIDI Out";
    return name;
}

void MidiDevices::enableInput (const juce::String& name, bool on, int deviceIndex)
{
    if (on)
    {
        const auto names = system.inputNames();
        const int index = findPort (names, name, deviceIndex, [this] (int i) { return isInputOpen (i); });
        if (index < 0)
            return;
        auto port = system.openInput (index, *this);
        if (port == nullptr)
            return;   // a port that fails to open is not listed; nothing is reported
        port->start();
        const std::lock_guard<std::mutex> sl (lock);
        inputs.push_back ({ { name, index }, std::move (port) });
        return;
    }

    std::vector<Input> closing;
    {
        const std::lock_guard<std::mutex> sl (lock);
        for (auto it = inputs.begin(); it != inputs.end();)
        {
            if (it->ref.name == name && (deviceIndex < 0 || it->ref.deviceIndex == deviceIndex))
            {
                closing.push_back (std::move (*it));
                it = inputs.erase (it);
            }
            else
                ++it;
        }
    }
    // Closed outside the lock: closing waits for the port's callback thread.
    for (auto& in : closing)
        in.port->stop();
}

void MidiDevices::enableOutput (const juce::String& givenName, bool on, int deviceIndex)
{
    const auto name = outputNameFor (givenName);
    if (on)
    {
        const auto names = system.outputNames();
        const int index = findPort (names, name, deviceIndex, [this] (int i) { return isOutputOpen (i); });
        if (index < 0)
            return;
        auto port = system.openOutput (index);
        if (port == nullptr)
            return;
        const std::lock_guard<std::mutex> sl (lock);
        outputs.push_back ({ { name, index }, std::move (port) });
        return;
    }

    const std::lock_guard<std::mutex> sl (lock);
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [&] (const Output& o)
                   { return o.ref.name == name && (deviceIndex < 0 || o.ref.deviceIndex == deviceIndex); }),
                   outputs.end());
}

bool MidiDevices::isInputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return std::any_of (inputs.begin(), inputs.end(), [=] (const Input& i) { return i.ref.deviceIndex == deviceIndex; });
}

bool MidiDevices::isOutputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return std::any_of (outputs.begin(), outputs.end(), [=] (const Output& o) { return o.ref.deviceIndex == deviceIndex; });
}

std::vector<MidiDevices::PortRef> MidiDevices::openInputs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<PortRef> refs;
    for (const auto& i : inputs)
        refs.push_back (i.ref);
    return refs;
}

std::vector<MidiDevices::PortRef> MidiDevices::openOutputs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<PortRef> refs;
    for (const auto& o : outputs)
        refs.push_back (o.ref);
    return refs;
}

void MidiDevices::loadDeviceList (const juce::File& file)
{
    auto xml = MidiUserFile::readXml (file, "midiList");
    if (xml == nullptr)
        return;

    juce::StringArray ins, outs;
    for (const auto* e : xml->getChildIterator())
    {
        if (e->hasTagName ("MIDIINPUT"))
            ins.add (e->getStringAttribute ("name"));
        else if (e->hasTagName ("MIDIOUTPUT"))
            outs.add (e->getStringAttribute ("name"));
    }
    {
        const std::lock_guard<std::mutex> sl (lock);
        rememberedInputs = ins;
        rememberedOutputs = outs;
    }

    for (const auto& name : system.inputNames())
        if (ins.contains (name))
            enableInput (name, true);
    for (const auto& name : system.outputNames())
        if (outs.contains (name))
            enableOutput (name, true, -1);
}

std::unique_ptr<juce::XmlElement> MidiDevices::deviceListXml() const
{
    const auto presentIns = system.inputNames();
    const auto presentOuts = system.outputNames();

    auto xml = std::make_unique<juce::XmlElement> ("midiList");
    xml->setAttribute ("version", 2000);

    const std::lock_guard<std::mutex> sl (lock);
    auto writeGroup = [&xml] (const char* tag, const std::vector<PortRef>& open, const juce::StringArray& remembered,
                              const juce::StringArray& present)
    {
        for (const auto& ref : open)
            xml->createNewChildElement (tag)->setAttribute ("name", ref.name);
        // Unplugged ports stay remembered; present ones that are closed are forgotten.
        for (const auto& name : remembered)
            if (! present.contains (name))
                xml->createNewChildElement (tag)->setAttribute ("name", name);
    };

    std::vector<PortRef> ins, outs;
    for (const auto& i : inputs)  ins.push_back (i.ref);
    for (const auto& o : outputs) outs.push_back (o.ref);
    writeGroup ("MIDIINPUT", ins, rememberedInputs, presentIns);
    writeGroup ("MIDIOUTPUT", outs, rememberedOutputs, presentOuts);
    return xml;
}

bool MidiDevices::saveDeviceList (const juce::File& file) const
{
    auto xml = deviceListXml();
    MidiUserFile::mergeForeignParts (*xml, file, { "MIDIINPUT", "MIDIOUTPUT" });
    return MidiUserFile::writeXml (file, *xml);
}

void MidiDevices::sendToOutputs (const std::uint8_t* bytes, int numBytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    for (auto& o : outputs)
        o.port->send (bytes, numBytes);
}

} // namespace pt
