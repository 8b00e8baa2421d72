#pragma once
// The system's MIDI ports, behind a small interface so that the device handling above it
// runs the same on a machine with a sequencer and on one without (tests, CI, containers).
//
// `JuceMidiPortSystem` lists and opens the framework's ports (the ALSA sequencer on
// Linux); `VirtualMidiPortSystem` is an in-process stand-in whose ports a test plugs in,
// unplugs and plays into. Ports are listed by position: a device index is the position of
// a port in the list at the time it is opened, and two ports may carry the same name.
//
// Threads: listing and opening on the message thread (start-up, preferences); an open
// input calls its callback on the system's MIDI thread; outputs are written from any one
// thread at a time.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace pt
{

class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;

    /** Receives the raw bytes of each message an open input delivers. */
    struct InputCallback
    {
        virtual ~InputCallback() = default;
        virtual void handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept = 0;
    };

    struct OpenInput
    {
        virtual ~OpenInput() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    struct OpenOutput
    {
        virtual ~OpenOutput() = default;
        virtual void send (const std::uint8_t* bytes, int numBytes) = 0;
    };

    /** False where there is no MIDI system at all (no sequencer): the lists are empty and
        the preferences say so. */
    virtual bool hasMidiSystem() const = 0;
    virtual juce::StringArray inputNames() const = 0;
    virtual juce::StringArray outputNames() const = 0;

    /** nullptr when the port is gone or refuses to open. */
    virtual std::unique_ptr<OpenInput> openInput (int deviceIndex, InputCallback& callback) = 0;
    virtual std::unique_ptr<OpenOutput> openOutput (int deviceIndex) = 0;
};

/** The framework's hardware ports. */
class JuceMidiPortSystem final : public MidiPortSystem
{
public:
    bool hasMidiSystem() const override;
    juce::StringArray inputNames() const override;
    juce::StringArray outputNames() const override;
    std::unique_ptr<OpenInput> openInput (int deviceIndex, InputCallback& callback) override;
    std::unique_ptr<OpenOutput> openOutput (int deviceIndex) override;
};

} // namespace pt
