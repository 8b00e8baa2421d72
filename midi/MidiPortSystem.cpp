/*
 * Provides the port system backed by the framework's hardware MIDI classes. Names are read fresh
 * from the device list on every call, and each open call re-reads that list, checks the index and
 * wraps the opened device in a small adapter. JuceInput opens its device in its constructor,
 * registers itself as that device's callback, and forwards each message's raw bytes to the
 * caller's InputCallback. JuceOutput sends bytes at once. A failed open returns nullptr rather
 * than an adapter with no port, so start, stop and send can assume the port exists.
 */
#include "midi/MidiPortSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace pt
{

namespace
{
    // The callback is held by reference, so the caller's InputCallback must outlive this adapter.
    class JuceInput final : public MidiPortSystem::OpenInput, private juce::MidiInputCallback
    {
    public:
        JuceInput (const juce::String& identifier, MidiPortSystem::InputCallback& cb) : callback (cb)
        {
            // Opening can fail and leave port null; openInput checks isOpen before handing the
            // adapter out.
            port = juce::MidiInput::openDevice (identifier, this);
        }
        ~JuceInput() override
        {
            // The device is stopped before the unique_ptr releases it; the null check covers an
            // adapter whose open failed.
            if (port != nullptr)
                port->stop();
        }

        bool isOpen() const { return port != nullptr; }
        void start() override { port->start(); }
        void stop() override { port->stop(); }

    private:
        // Runs on the MIDI thread and passes the message's bytes through unparsed, so the callback
        // sees the status and data bytes as they arrived.
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            callback.handleIncomingBytes (message.getRawData(), message.getRawDataSize());
        }

        MidiPortSystem::InputCallback& callback;
        std::unique_ptr<juce::MidiInput> port;
    };

    class JuceOutput final : public MidiPortSystem::OpenOutput
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> p) : port (std::move (p)) {}
        void send (const std::uint8_t* bytes, int numBytes) override
        {
            port->sendMessageNow (juce::MidiMessage (bytes, numBytes));
        }

    private:
        std::unique_ptr<juce::MidiOutput> port;
    };

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;
        for (const auto& d : devices)
            names.add (d.name);
        return names;
    }
} // namespace

bool JuceMidiPortSystem::hasMidiSystem() const
{
#if JUCE_LINUX
    // The framework's ports are the ALSA sequencer's; without its device node every list
    // is empty and every open fails.
    return juce::File ("/dev/snd/seq").exists();
#else
    return true;
#endif
}

juce::StringArray JuceMidiPortSystem::inputNames() const
{
    return namesOf (juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortSystem::outputNames() const
{
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiPortSystem::OpenInput> JuceMidiPortSystem::openInput (int deviceIndex, InputCallback& callback)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    // The index is a position in the list read just now; an index from an older list that no
    // longer fits is refused, e.g. index 3 once the list holds only 3 ports.
    if (! juce::isPositiveAndBelow (deviceIndex, devices.size()))
        return nullptr;
    auto input = std::make_unique<JuceInput> (devices[deviceIndex].identifier, callback);
    if (! input->isOpen())
        return nullptr;
    return input;
}

std::unique_ptr<MidiPortSystem::OpenOutput> JuceMidiPortSystem::openOutput (int deviceIndex)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (deviceIndex, devices.size()))
        return nullptr;
    // The device is opened by identifier, not name, so two ports that share a name stay distinct.
    auto port = juce::MidiOutput::openDevice (devices[deviceIndex].identifier);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<JuceOutput> (std::move (port));
}

} // namespace pt
