/*
 * Implements the in-process ports. Ports live in two vectors under one recursive mutex, and each
 * port has an id from nextId that is never reused. Handles find their port by that id rather than
 * by index, so they stay correct when other ports are removed and do nothing once their own port
 * is gone. Opening an input registers an InputHandle pointer in the port's list, which play walks
 * and the handle's destructor removes. Opening an output raises openOutputs, and each send appends
 * to the port's log. Handles keep a reference to the system, so the system must outlive them.
 */
#include "midi/VirtualMidiPortSystem.h"

#include <algorithm>

namespace pt
{

// Holds the callback by reference, so the callback must outlive the handle; bytes reach it only
// between start and stop.
struct VirtualMidiPortSystem::InputHandle final : OpenInput
{
    InputHandle (VirtualMidiPortSystem& s, int portId, InputCallback& cb) : system (s), id (portId), callback (cb) {}
    // Unregisters under the lock so that a concurrent play never walks a list that still holds
    // this handle after it is freed; if the port was removed first, the id lookup finds nothing
    // and nothing is done.
    ~InputHandle() override
    {
        const std::lock_guard<std::recursive_mutex> sl (system.lock);
        if (auto* port = system.inputById (id))
            port->inputs.erase (std::remove (port->inputs.begin(), port->inputs.end(), this), port->inputs.end());
    }
    void start() override { started = true; }
    void stop() override { started = false; }

    VirtualMidiPortSystem& system;
    int id;
    InputCallback& callback;
    bool started = false;
};

struct VirtualMidiPortSystem::OutputHandle final : OpenOutput
{
    OutputHandle (VirtualMidiPortSystem& s, int portId) : system (s), id (portId) {}
    // Balances the increment made in openOutput, unless the port was removed meanwhile.
    ~OutputHandle() override
    {
        const std::lock_guard<std::recursive_mutex> sl (system.lock);
        if (auto* port = system.outputById (id))
            --port->openOutputs;
    }
    // Copies the bytes as one logged message under the lock; after the port is removed, sends are
    // dropped.
    void send (const std::uint8_t* bytes, int numBytes) override
    {
        const std::lock_guard<std::recursive_mutex> sl (system.lock);
        if (auto* port = system.outputById (id))
            port->sent.emplace_back (bytes, bytes + numBytes);
    }

    VirtualMidiPortSystem& system;
    int id;
};

void VirtualMidiPortSystem::addInput (const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // Fields in order: name, a fresh id, no open inputs, no open outputs, empty log.
    inputPorts.push_back ({ name, nextId++, {}, 0, {} });
}

void VirtualMidiPortSystem::addOutput (const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    outputPorts.push_back ({ name, nextId++, {}, 0, {} });
}

void VirtualMidiPortSystem::removeInput (int deviceIndex)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // An index out of range is ignored; erasing shifts later ports down one index, while their ids
    // and open handles stay valid.
    if (juce::isPositiveAndBelow (deviceIndex, int (inputPorts.size())))
        inputPorts.erase (inputPorts.begin() + deviceIndex);
}

void VirtualMidiPortSystem::removeOutput (int deviceIndex)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    if (juce::isPositiveAndBelow (deviceIndex, int (outputPorts.size())))
        outputPorts.erase (outputPorts.begin() + deviceIndex);
}

// The bytes are taken by value, so the caller's buffer may change during delivery. Callbacks run
// on the calling thread while the lock is held; because the mutex is recursive, a callback on that
// thread can call back into the system without deadlocking.
void VirtualMidiPortSystem::play (int deviceIndex, std::vector<std::uint8_t> bytes)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    if (! juce::isPositiveAndBelow (deviceIndex, int (inputPorts.size())))
        return;
    for (auto* handle : inputPorts[size_t (deviceIndex)].inputs)
        if (handle->started)
            handle->callback.handleIncomingBytes (bytes.data(), int (bytes.size()));
}

std::vector<std::vector<std::uint8_t>> VirtualMidiPortSystem::sentTo (int deviceIndex) const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    if (! juce::isPositiveAndBelow (deviceIndex, int (outputPorts.size())))
        return {};
    // Returns a copy, so the caller can read it while later sends append.
    return outputPorts[size_t (deviceIndex)].sent;
}

int VirtualMidiPortSystem::openCountOfInput (int deviceIndex) const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // Counts the handles still registered, started or not; a bad index gives 0.
    return juce::isPositiveAndBelow (deviceIndex, int (inputPorts.size())) ? int (inputPorts[size_t (deviceIndex)].inputs.size()) : 0;
}

int VirtualMidiPortSystem::openCountOfOutput (int deviceIndex) const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    return juce::isPositiveAndBelow (deviceIndex, int (outputPorts.size())) ? outputPorts[size_t (deviceIndex)].openOutputs : 0;
}

juce::StringArray VirtualMidiPortSystem::inputNames() const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    juce::StringArray names;
    for (const auto& p : inputPorts)
        names.add (p.name);
    return names;
}

juce::StringArray VirtualMidiPortSystem::outputNames() const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    juce::StringArray names;
    for (const auto& p : outputPorts)
        names.add (p.name);
    return names;
}

std::unique_ptr<MidiPortSystem::OpenInput> VirtualMidiPortSystem::openInput (int deviceIndex, InputCallback& callback)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // A bad index gives nullptr; nothing is registered or counted.
    if (! juce::isPositiveAndBelow (deviceIndex, int (inputPorts.size())))
        return nullptr;
    auto& port = inputPorts[size_t (deviceIndex)];
    auto handle = std::make_unique<InputHandle> (*this, port.id, callback);
    // Registered before it is returned, so a play from another thread can reach it once it is
    // started.
    port.inputs.push_back (handle.get());
    return handle;
}

std::unique_ptr<MidiPortSystem::OpenOutput> VirtualMidiPortSystem::openOutput (int deviceIndex)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    if (! juce::isPositiveAndBelow (deviceIndex, int (outputPorts.size())))
        return nullptr;
    auto& port = outputPorts[size_t (deviceIndex)];
    ++port.openOutputs;
    return std::make_unique<OutputHandle> (*this, port.id);
}

// Linear search; callers must hold the lock.
VirtualMidiPortSystem::Port* VirtualMidiPortSystem::inputById (int id)
{
    for (auto& p : inputPorts)
        if (p.id == id)
            return &p;
    return nullptr;
}

VirtualMidiPortSystem::Port* VirtualMidiPortSystem::outputById (int id)
{
    for (auto& p : outputPorts)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace pt
