#include "script/MidiScriptEngine.h"

#include "midi/MidiUserFile.h"
#include "midi/PackedMidi.h"

#include <algorithm>

// The script's own ports and the setup file that remembers them and the script.

namespace pt
{

namespace
{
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

    juce::String outputNameFor (const juce::String& name)
    {
        if (name.contains ("Vestax MIDI In"))
            return "Vestax MIDI Out";
        if (name.contains ("Casio MIDI In"))
            return "Casio MIDI Out";
        return name;
    }
} // namespace

void MidiScriptEngine::handleIncomingBytes (const std::uint8_t* bytes, int numBytes, const juce::String& portName) noexcept
{
    // Nothing waits for a stopped script: its queue would fill and hold the port's thread.
    if (numBytes != 3 || ! running.load())
        return;
    const auto m = normaliseNoteOff ({ bytes[0], bytes[1], bytes[2] });
    queue.push ({ m.status, m.data, m.value, portName.isEmpty() ? juce::String (kNoDeviceName) : portName });
}

void MidiScriptEngine::enableInput (const juce::String& name, bool on, int deviceIndex)
{
    auto isOpen = [this] (int i)
    {
        const std::lock_guard<std::mutex> l (portLock);
        return std::any_of (inputs.begin(), inputs.end(), [i] (const Input& in) { return in.deviceIndex == i; });
    };
    if (on)
    {
        const int index = findPort (ports.inputNames(), name, deviceIndex, isOpen);
        if (index < 0)
            return;
        auto callback = std::make_unique<PortCallback> (*this, name);
        auto port = ports.openInput (index, *callback);
        if (port == nullptr)
            return;
        port->start();
        const std::lock_guard<std::mutex> l (portLock);
        inputs.push_back ({ name, index, std::move (callback), std::move (port) });
        return;
    }

    std::vector<Input> closing;
    {
        const std::lock_guard<std::mutex> l (portLock);
        for (auto it = inputs.begin(); it != inputs.end();)
        {
            if (it->name == name && (deviceIndex < 0 || it->deviceIndex == deviceIndex))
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

void MidiScriptEngine::enableOutput (const juce::String& givenName, bool on, int deviceIndex)
{
    const auto name = outputNameFor (givenName);
    auto isOpen = [this] (int i)
    {
        const std::lock_guard<std::mutex> l (portLock);
        return std::any_of (outputs.begin(), outputs.end(), [i] (const Output& o) { return o.deviceIndex == i; });
    };
    if (on)
    {
        const int index = findPort (ports.outputNames(), name, deviceIndex, isOpen);
        if (index < 0)
            return;
        auto port = ports.openOutput (index);
        if (port == nullptr)
            return;
        const std::lock_guard<std::mutex> l (portLock);
        outputs.push_back ({ name, index, std::move (port) });
        return;
    }
    const std::lock_guard<std::mutex> l (portLock);
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [&] (const Output& o)
                   { return o.name == name && (deviceIndex < 0 || o.deviceIndex == deviceIndex); }),
                   outputs.end());
}

bool MidiScriptEngine::isInputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> l (portLock);
    return std::any_of (inputs.begin(), inputs.end(), [=] (const Input& i) { return i.deviceIndex == deviceIndex; });
}

bool MidiScriptEngine::isOutputOpen (int deviceIndex) const
{
    const std::lock_guard<std::mutex> l (portLock);
    return std::any_of (outputs.begin(), outputs.end(), [=] (const Output& o) { return o.deviceIndex == deviceIndex; });
}

juce::StringArray MidiScriptEngine::openInputNames() const
{
    const std::lock_guard<std::mutex> l (portLock);
    juce::StringArray names;
    for (const auto& i : inputs)
        names.add (i.name);
    return names;
}

juce::StringArray MidiScriptEngine::openOutputNames() const
{
    const std::lock_guard<std::mutex> l (portLock);
    juce::StringArray names;
    for (const auto& o : outputs)
        names.add (o.name);
    return names;
}

//==============================================================================
void MidiScriptEngine::loadSetup (const juce::File& setupFile)
{
    auto xml = MidiUserFile::readXml (setupFile, "midiScript");
    if (xml == nullptr)
        return;

    juce::StringArray ins, outs;
    juce::String scriptPath;
    for (const auto* e : xml->getChildIterator())
    {
        if (e->hasTagName ("MIDIINPUT"))
            ins.add (e->getStringAttribute ("name"));
        else if (e->hasTagName ("MIDIOUTPUT"))
            outs.add (e->getStringAttribute ("name"));
        else if (e->hasTagName ("script"))
            scriptPath = e->getStringAttribute ("file");
    }
    {
        const std::lock_guard<std::mutex> l (portLock);
        rememberedInputs = ins;
        rememberedOutputs = outs;
    }
    for (const auto& name : ports.inputNames())
        if (ins.contains (name))
            enableInput (name, true);
    for (const auto& name : ports.outputNames())
        if (outs.contains (name))
            enableOutput (name, true);

    if (scriptPath.isNotEmpty() && juce::File::isAbsolutePath (scriptPath))
        start (juce::File (scriptPath));
}

std::unique_ptr<juce::XmlElement> MidiScriptEngine::setupXml() const
{
    const auto presentIns = ports.inputNames();
    const auto presentOuts = ports.outputNames();
    auto xml = std::make_unique<juce::XmlElement> ("midiScript");
    xml->setAttribute ("version", 2000);
    {
        const std::lock_guard<std::mutex> l (portLock);
        for (const auto& i : inputs)
            xml->createNewChildElement ("MIDIINPUT")->setAttribute ("name", i.name);
        for (const auto& name : rememberedInputs)
            if (! presentIns.contains (name))
                xml->createNewChildElement ("MIDIINPUT")->setAttribute ("name", name);
        for (const auto& o : outputs)
            xml->createNewChildElement ("MIDIOUTPUT")->setAttribute ("name", o.name);
        for (const auto& name : rememberedOutputs)
            if (! presentOuts.contains (name))
                xml->createNewChildElement ("MIDIOUTPUT")->setAttribute ("name", name);
    }
    xml->createNewChildElement ("script")->setAttribute ("file", scriptFile().getFullPathName());
    return xml;
}

bool MidiScriptEngine::saveSetup (const juce::File& setupFile) const
{
    setupFile.getParentDirectory().createDirectory();
    auto xml = setupXml();
    MidiUserFile::mergeForeignParts (*xml, setupFile, { "MIDIINPUT", "MIDIOUTPUT", "script" });
    return MidiUserFile::writeXml (setupFile, *xml);
}

} // namespace pt
