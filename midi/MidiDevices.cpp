/*
 * Every open input reports through its own forwarder to this one callback, which packs each
 * message into a word and hands it to the shared input queue without waiting, so the data path
 * runs port, then forwarder, then `handleIncomingBytes`, then `tryPush`. A full queue drops the
 * word and counts it. The device list is read with `MidiUserFile` and handed to `OpenMidiPorts` to
 * open ports. Saving builds fresh port elements and merges in the rest of the existing file.
 */
#include "midi/MidiDevices.h"

#include "midi/MidiUserFile.h"
#include "midi/PackedMidi.h"

namespace pt
{

namespace
{
    /** Each open input reports to the device list, which feeds the one input queue. */
    struct ForwardTo final : MidiPortSystem::InputCallback
    {
        explicit ForwardTo (MidiPortSystem::InputCallback& t) : target (t) {}
        void handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept override
        {
            target.handleIncomingBytes (bytes, numBytes);
        }
        MidiPortSystem::InputCallback& target;
    };
} // namespace

// The factory makes one forwarder per opened input, each holding a reference to this object; the
// cast reaches the private callback base.
MidiDevices::MidiDevices (MidiPortSystem& s, MidiInputQueue& q)
    : system (s), queue (q),
      ports (s, [this] (const juce::String&) { return std::make_unique<ForwardTo> (static_cast<MidiPortSystem::InputCallback&> (*this)); })
{
}

MidiDevices::~MidiDevices()
{
    // Closing here stops the inputs while this object and its queue reference are still whole.
    ports.closeAll();
}

void MidiDevices::handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept
{
    // The platter test comes before the length test, so a message it accepts is queued whatever
    // its byte count.
    if (std::uint32_t platter = 0; packPlatterMessage (bytes, numBytes, platter))
    {
        queue.tryPush (platter);
        return;
    }
    if (numBytes != 3)
        return;   // System Exclusive, one- and two-byte messages are not carried
    queue.tryPush (packMidi (bytes[0], bytes[1], bytes[2]));
}

void MidiDevices::loadDeviceList (const juce::File& file)
{
    if (auto xml = MidiUserFile::readXml (file, "midiList"))
        ports.openRemembered (*xml);
}

std::unique_ptr<juce::XmlElement> MidiDevices::deviceListXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("midiList");
    xml->setAttribute ("version", 2000);
    ports.writePorts (*xml);
    return xml;
}

bool MidiDevices::saveDeviceList (const juce::File& file) const
{
    auto xml = deviceListXml();
    // Only the port elements are rebuilt; other content the existing file holds is merged back in.
    MidiUserFile::mergeForeignParts (*xml, file, { "MIDIINPUT", "MIDIOUTPUT" });
    return MidiUserFile::writeXml (file, *xml);
}

} // namespace pt
