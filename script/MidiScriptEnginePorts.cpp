#include "script/MidiScriptEngine.h"

#include "midi/MidiUserFile.h"
#include "midi/PackedMidi.h"
#include "script/ScriptSetupMerge.h"

// The script's own ports and the setup file that remembers them and the script.

namespace pt
{

void MidiScriptEngine::handleIncomingBytes (const std::uint8_t* bytes, int numBytes, const juce::String& portName) noexcept
{
    // The port's thread is shared with every other open input of the process: it never
    // waits here. A stopped script takes nothing; a script that falls behind loses what
    // its full queue cannot hold (counted).
    if (numBytes != 3 || ! running.load())
        return;
    const auto m = normaliseNoteOff ({ bytes[0], bytes[1], bytes[2] });
    queue.push ({ m.status, m.data, m.value, portName.isEmpty() ? juce::String (kNoDeviceName) : portName });
}

juce::StringArray MidiScriptEngine::openInputNames() const
{
    juce::StringArray names;
    for (const auto& i : openPorts.openInputs())
        names.add (i.name);
    return names;
}

juce::StringArray MidiScriptEngine::openOutputNames() const
{
    juce::StringArray names;
    for (const auto& o : openPorts.openOutputs())
        names.add (o.name);
    return names;
}

//==============================================================================
void MidiScriptEngine::loadSetup (const juce::File& setupFile)
{
    auto xml = MidiUserFile::readXml (setupFile, "midiScript");
    if (xml == nullptr)
    {
        const std::lock_guard<std::mutex> g (setupLock);
        setupBase.reset();   // the file remembers nothing this engine could use
        return;
    }

    openPorts.openRemembered (*xml);
    juce::String scriptPath;
    if (const auto* e = xml->getChildByName ("script"))
        scriptPath = e->getStringAttribute ("file");
    if (scriptPath.isNotEmpty() && juce::File::isAbsolutePath (scriptPath))
        start (juce::File (scriptPath));

    // What the setup remembers now is what was read: a port that did not open, or a
    // script that did not start, is no change of this engine's.
    auto base = setupXml();
    const std::lock_guard<std::mutex> g (setupLock);
    setupBase = std::move (base);
}

bool MidiScriptEngine::hasSetupChanges() const
{
    const auto current = setupXml();
    const std::lock_guard<std::mutex> g (setupLock);
    return ScriptSetupMerge::differs (setupBase.get(), *current);
}

std::unique_ptr<juce::XmlElement> MidiScriptEngine::setupXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("midiScript");
    xml->setAttribute ("version", 2000);
    openPorts.writePorts (*xml);
    xml->createNewChildElement ("script")->setAttribute ("file", scriptFile().getFullPathName());
    return xml;
}

bool MidiScriptEngine::saveSetup (const juce::File& setupFile) const
{
    auto current = setupXml();
    const std::lock_guard<std::mutex> g (setupLock);
    // Instances in one process take turns between reading the file and replacing it.
    static std::mutex oneWriterAtATime;
    const std::lock_guard<std::mutex> turn (oneWriterAtATime);

    setupFile.getParentDirectory().createDirectory();
    const auto onDisk = MidiUserFile::readXml (setupFile, "midiScript");
    const auto merged = ScriptSetupMerge::apply (onDisk.get(), setupBase.get(), *current);
    if (! MidiUserFile::writeXml (setupFile, *merged))
        return false;
    setupBase = std::move (current);
    return true;
}

} // namespace pt
