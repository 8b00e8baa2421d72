/*
 * Checks MidiDevices against a VirtualMidiPortSystem: which bytes played on an open input reach
 * the MidiInputQueue as packed words, and how a full queue drops words instead of blocking. It
 * also covers how same-name ports and controller output names are opened, where sends go, and how
 * the device list is saved to and loaded from XML. Each test builds the port system, then the
 * queue, then MidiDevices over both. The DevicesRig fixture supplies a temporary XML file and
 * reads the saved list back as (tag, name) pairs.
 */
#include "midi/MidiDevices.h"
#include "midi/PackedMidi.h"
#include "midi/VirtualMidiPortSystem.h"

#include "common/UserXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace pt
{
namespace
{

struct DevicesRig : ::testing::Test
{
    juce::TemporaryFile temp { ".xml" };
    juce::File file() const { return temp.getFile(); }

    // Returns the list's children in document order as (tag, name attribute) pairs, or an empty
    // list when the file cannot be parsed. The root tag and version 2000 are checked as non-fatal
    // expectations, so the entries are still returned when those checks fail.
    std::vector<std::pair<juce::String, juce::String>> savedEntries (const juce::File& f)
    {
        std::vector<std::pair<juce::String, juce::String>> entries;
        auto xml = parseUserXmlFile (f);
        if (xml == nullptr)
            return entries;
        EXPECT_TRUE (xml->hasTagName ("midiList"));
        EXPECT_EQ (xml->getIntAttribute ("version"), 2000);
        for (const auto* e : xml->getChildIterator())
            entries.emplace_back (e->getTagName(), e->getStringAttribute ("name"));
        return entries;
    }
};

TEST_F (DevicesRig, ThreeByteAndPlatterMessagesReachTheQueueAndOthersNever)
{
    VirtualMidiPortSystem ports;
    ports.addInput ("Deck Controller");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    devices.enableInput ("Deck Controller", true);
    ASSERT_TRUE (devices.isInputOpen (0));

    ports.play (0, { 0xF0, 0x7E, 0x01, 0xF7 });   // System Exclusive
    ports.play (0, { 0xC0, 0x05 });               // two bytes
    ports.play (0, { 0xF2, 0x01, 0x02 });          // three-byte system message: carried
    ports.play (0, { 0x80, 36, 99 });

    // A platter message, bare and wrapped by a bridge: its position is carried.
    ports.play (0, { 0xF9, 0x01, 0x02, 0x03, 0xC8 });
    ports.play (0, { 0xF0, 0x00, 0x01, 0x60, 'H', 'S', 'S', 0xF9, 0x01, 0x02, 0x03, 0x05, 0xF7 });
    ports.play (0, { 0xF0, 0x00, 0x01, 0x60, 'H', 'S', 'X', 0xF9, 0x01, 0x02, 0x03, 0x05, 0xF7 });   // another preamble
    ports.play (0, { 0xF9, 0x01, 0x02, 0x03 });                                                        // cut short

    // Pops with a zero timeout return at once. Only four words arrive, in play order: the
    // three-byte system message, the Note Off as it was sent, and the bare and wrapped platter
    // messages. Each platter word is packed with data 0 and its last position byte (0xC8, then
    // 0x05) as value.
    std::uint32_t word = 0;
    ASSERT_TRUE (queue.pop (word, 0));
    EXPECT_EQ (word, packMidi (0xF2, 1, 2));
    ASSERT_TRUE (queue.pop (word, 0));
    EXPECT_EQ (word, packMidi (0x80, 36, 99));
    ASSERT_TRUE (queue.pop (word, 0));
    EXPECT_EQ (word, packMidi (0xF9, 0, 0xC8));
    ASSERT_TRUE (queue.pop (word, 0));
    EXPECT_EQ (word, packMidi (0xF9, 0, 0x05));
    EXPECT_FALSE (queue.pop (word, 0));

    // Switching the input off closes the port itself (open count 0), so what is played afterwards
    // never reaches the queue.
    devices.enableInput ("Deck Controller", false);
    EXPECT_EQ (ports.openCountOfInput (0), 0);
    ports.play (0, { 0xB0, 1, 2 });
    EXPECT_FALSE (queue.pop (word, 0));
}

// The system's MIDI thread is shared by every open input of the process (and a script's):
// a queue nobody empties must not hold it. What finds no room is dropped and counted.
TEST_F (DevicesRig, AFullQueueNeverHoldsThePortsThreadAndCountsWhatItDrops)
{
    VirtualMidiPortSystem ports;
    ports.addInput ("Deck Controller");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    devices.enableInput ("Deck Controller", true);

    // More words than the queue holds: with nothing popped while they are played, a full queue's
    // worth fits and exactly 88 must be dropped.
    constexpr int kSent = int (MidiInputQueue::kCapacity) + 88;
    // Plays from a separate thread standing in for the system's MIDI thread. If a push waited for
    // room, this task would never finish and the 20-second wait would time out.
    auto device = std::async (std::launch::async, [&]
    {
        for (int i = 0; i < kSent; ++i)
            ports.play (0, { 0xB0, 7, std::uint8_t (i & 0x7f) });
    });
    const bool returned = device.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    EXPECT_TRUE (returned) << "the port's thread waited for room";
    std::uint32_t word = 0;
    int received = 0;
    for (;;)   // also drains a queue that held the thread, so that the test ends either way
    {
        // A pop waits at most 1 ms. The loop ends only when a pop finds nothing after the player
        // has finished, so a player that was held is released by the draining.
        if (queue.pop (word, 1))
            ++received;
        else if (device.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready)
            break;
    }
    if (returned)
    {
        EXPECT_EQ (received, int (MidiInputQueue::kCapacity));
        EXPECT_EQ (queue.droppedCount(), 88u);
    }
}

TEST_F (DevicesRig, SameNamePortsOpenInListOrderAndTheControllerOutputNameIsMapped)
{
    VirtualMidiPortSystem ports;
    ports.addInput ("Twin");
    ports.addInput ("Twin");
    ports.addOutput ("Other");
    ports.addOutput ("Vestax MIDI Out");
    ports.addOutput ("Vestax MIDI In 2");   // never opened by the mapped name
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);

    // Each call with a name opens the next closed port of that name in list order, so two calls
    // open both inputs called Twin and a third finds none left.
    devices.enableInput ("Twin", true);
    EXPECT_TRUE (devices.isInputOpen (0));
    EXPECT_FALSE (devices.isInputOpen (1));
    devices.enableInput ("Twin", true);
    EXPECT_TRUE (devices.isInputOpen (1));
    devices.enableInput ("Twin", true);       // none left: nothing more opens
    EXPECT_EQ (devices.openInputs().size(), 2u);
    devices.enableInput ("Twin", false, 0);   // name and index: only the first closes
    EXPECT_FALSE (devices.isInputOpen (0));
    EXPECT_TRUE (devices.isInputOpen (1));

    // Asked for a name of the input form, MidiDevices opens the output named by the mapping. Here
    // that is device 1, not device 2, which carries the requested name itself. The static
    // outputNameFor call shows the mapping working from a name alone.
    devices.enableOutput ("Vestax MIDI In 2", true);
    ASSERT_EQ (devices.openOutputs().size(), 1u);
    EXPECT_EQ (devices.openOutputs()[0].deviceIndex, 1);
    EXPECT_EQ (devices.openOutputs()[0].name, "Vestax MIDI Out");
    EXPECT_EQ (MidiDevices::outputNameFor ("USB Casio MIDI In 1"), "Casio MIDI Out");

    // Sending reaches only open outputs: device 1 gets the three bytes once, and the closed device
    // 0 gets nothing.
    const std::uint8_t led[] = { 0x90, 0x10, 0x7f };
    devices.sendToOutputs (led, 3);
    ASSERT_EQ (ports.sentTo (1).size(), 1u);
    EXPECT_EQ (ports.sentTo (1)[0], (std::vector<std::uint8_t> { 0x90, 0x10, 0x7f }));
    EXPECT_TRUE (ports.sentTo (0).empty());
}

TEST_F (DevicesRig, OneOpenInputSavesASingleElement)
{
    VirtualMidiPortSystem ports;
    ports.addInput ("X");
    ports.addOutput ("Y");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    devices.enableInput ("X", true);
    // Y is listed but closed, so the saved list holds only the open input.
    ASSERT_TRUE (devices.saveDeviceList (file()));

    const auto entries = savedEntries (file());
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].first, "MIDIINPUT");
    EXPECT_EQ (entries[0].second, "X");
}

TEST_F (DevicesRig, LoadingOpensRememberedPortsKeepsUnpluggedOnesAndForgetsSwitchedOffOnes)
{
    file().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<midiList version=\"2000\">"
                            "<MIDIINPUT name=\"Pads\"/><MIDIINPUT name=\"Unplugged\"/><MIDIINPUT name=\"Mixer\"/>"
                            "<MIDIOUTPUT name=\"Pads\"/><MIDIOUTPUT name=\"Gone Out\"/>"
                            "</midiList>");
    VirtualMidiPortSystem ports;
    ports.addInput ("Mixer");
    ports.addInput ("Pads");
    ports.addInput ("Keys");   // present, not remembered: stays closed
    ports.addOutput ("Pads");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    // Remembered ports are opened by name wherever they sit in the port list: Mixer is device 0
    // and Pads device 1, though the file lists Pads first.
    devices.loadDeviceList (file());

    EXPECT_TRUE (devices.isInputOpen (0));
    EXPECT_TRUE (devices.isInputOpen (1));
    EXPECT_FALSE (devices.isInputOpen (2));
    EXPECT_TRUE (devices.isOutputOpen (0));

    devices.enableInput ("Mixer", false);   // switched off while present: forgotten
    ASSERT_TRUE (devices.saveDeviceList (file()));
    const auto entries = savedEntries (file());
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "MIDIINPUT", "Pads" }, { "MIDIINPUT", "Unplugged" }, { "MIDIOUTPUT", "Pads" }, { "MIDIOUTPUT", "Gone Out" }
    };
    // Names the file remembered but the system does not list stay in the list, while the
    // switched-off Mixer is gone. Inputs come before outputs, each kept in the file's order.
    EXPECT_EQ (entries, expected);
}

TEST_F (DevicesRig, SavingKeepsWhatAnotherVersionAddedToTheFile)
{
    file().replaceWithText ("<midiList version=\"2000\" owner=\"other\"><MIDIINPUT name=\"Old\"/>"
                            "<controllerProfile id=\"4\"/></midiList>");
    VirtualMidiPortSystem ports;
    ports.addInput ("X");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    devices.enableInput ("X", true);
    // Saving rewrites the device entries but keeps the root's other attributes and any child
    // element it does not handle.
    ASSERT_TRUE (devices.saveDeviceList (file()));

    auto xml = parseUserXmlFile (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("owner"), "other");
    EXPECT_EQ (xml->getIntAttribute ("version"), 2000);
    ASSERT_NE (xml->getChildByName ("controllerProfile"), nullptr);
    EXPECT_EQ (xml->getChildByName ("controllerProfile")->getIntAttribute ("id"), 4);
    // "Old" was never loaded into this list, and is not an unplugged port it remembers.
    EXPECT_EQ (xml->getNumChildElements(), 2);
}

TEST_F (DevicesRig, AForeignOrBrokenListOpensNothingAndIsKeptWhenSaving)
{
    VirtualMidiPortSystem ports;
    ports.addInput ("X");
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);

    // A foreign root and a truncated list both load nothing, even though X is listed. The
    // truncated text is left in the file for the save below.
    for (const char* text : { "<otherRoot><MIDIINPUT name=\"X\"/></otherRoot>", "<midiList><MIDIINPUT name=\"X\"" })
    {
        file().replaceWithText (text);
        devices.loadDeviceList (file());
        EXPECT_TRUE (devices.openInputs().empty()) << text;
    }
    devices.loadDeviceList (file().getSiblingFile ("missing-midi-list.xml"));
    devices.loadDeviceList (file().getParentDirectory());
    EXPECT_TRUE (devices.openInputs().empty());

    // The unreadable file is moved aside, not written over.
    devices.enableInput ("X", true);
    // Saving over the unreadable list renames it with the suffix .unreadable, content intact, then
    // writes a new list holding the one open input.
    ASSERT_TRUE (devices.saveDeviceList (file()));
    const auto kept = file().getSiblingFile (file().getFileName() + ".unreadable");
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (kept.loadFileAsString(), "<midiList><MIDIINPUT name=\"X\"");
    kept.deleteFile();
    EXPECT_EQ (savedEntries (file()).size(), 1u);
}

TEST_F (DevicesRig, WithoutAMidiSystemNothingIsListedAndNothingFails)
{
    // Built with false, the port system reports no MIDI system and lists no ports, so enabling by
    // name opens nothing. Saving still succeeds, writing a list with no entries.
    VirtualMidiPortSystem ports (false);
    MidiInputQueue queue;
    MidiDevices devices (ports, queue);
    EXPECT_FALSE (ports.hasMidiSystem());
    devices.enableInput ("Anything", true);
    devices.enableOutput ("Anything", true);
    EXPECT_TRUE (devices.openInputs().empty());
    EXPECT_TRUE (devices.saveDeviceList (file()));
    EXPECT_TRUE (savedEntries (file()).empty());
}

} // namespace
} // namespace pt
