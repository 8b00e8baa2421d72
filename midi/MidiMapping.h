#pragma once
// The MIDI mapping: one row per command index 0..465 (row 0 is never used) binding a
// message (status byte and first data byte) to the command, with a control type that says
// how the message's value is read. Learn writes the next incoming message into an armed
// row. Files are `midiMapping` XML documents; `default_midi_mapping.xml` in the setup
// folder is the working mapping.
//
// Dispatch runs every row that matches a message, in index order, through the command
// set (`MappedCommands`), converting the value by the row's control type and the command's
// kind. Encoders are relative: 64 and above turn one way, below 64 the other.
//
// The working mapping's own file is shared by every instance in the host: each writes
// back only the rows it added, changed or removed since it read the file (or last wrote
// it), over the rows the file holds then, so two decks keep each other's learned rows.
//
// Threads: dispatch and learn capture on InMidiThread; the editor edits rows, loads and
// clears on the message thread. Each row is one packed atomic word, so a row read while it
// is being learned or edited is either the old binding or the new one, never a mix.

#include "midi/MappedCommands.h"
#include "midi/PackedMidi.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pt
{

enum class ControlType { Default = 0, Invert = 1, Encoder = 2, EncoderInvert = 3 };

class MidiMapping
{
public:
    static constexpr int kRows = 466;
    static constexpr int kFirstCommand = 1;
    static constexpr int kLastCommand = 465;
    static constexpr const char* kDefaultFileName = "default_midi_mapping.xml";

    struct Row
    {
        int status = 0;   // 0: empty
        int data = 0;
        int controlType = 0;
        int reserved = 0;
        bool operator== (const Row& o) const
        {
            return status == o.status && data == o.data && controlType == o.controlType && reserved == o.reserved;
        }
    };

    MidiMapping() = default;
    MidiMapping (const MidiMapping&) = delete;
    MidiMapping& operator= (const MidiMapping&) = delete;

    Row row (int index) const;
    void setRow (int index, Row row);
    /** Stores the control type (clamped to 0..3). */
    void setControlType (int index, int type);
    /** Status and data 0: the row reacts to nothing. */
    void forget (int index);
    void clearAll();
    bool isEmpty() const;

    //==== Learn ==============================================================================
    void setLearnIndex (int index) noexcept { learnRow.store (index, std::memory_order_relaxed); }
    int learnIndex() const noexcept { return learnRow.load (std::memory_order_relaxed); }
    void armLearn (bool armed) noexcept { learnArmed.store (armed, std::memory_order_release); }
    bool isLearnArmed() const noexcept { return learnArmed.load (std::memory_order_acquire); }
    /** InMidiThread: when armed and the status is not 0, binds the learn row to the message
        (control type back to Default) and disarms. True when it captured. */
    bool captureLearn (const MidiMessage3& message) noexcept;

    //==== Dispatch ===========================================================================
    /** InMidiThread: runs every row bound to the message, lower index first. */
    void dispatch (const MidiMessage3& message, MappedCommands& commands) const;

    /** Runs command `index` for one message value under a control type (the conversion
        shared by the dispatch and the tests). */
    static void runCommand (int index, ControlType type, int value, MappedCommands& commands);

    //==== Files ==============================================================================
    /** Reads a `midiMapping` document: rows it names (ids 1..465) are replaced, clamped;
        the others keep their contents. A missing, unreadable or foreign file changes
        nothing and gives false. */
    bool load (const juce::File& file);
    bool readXml (const juce::XmlElement& xml);
    /** Writes every row; to the shared file (see loadShared), writes as saveShared does. */
    bool save (const juce::File& file) const;
    std::unique_ptr<juce::XmlElement> toXml() const;

    //==== The shared working-mapping file ====================================================
    /** Loads `file` as this mapping's own file, which other instances share: the rows as
        they stand after the load are the base that later changes are measured from. */
    bool loadShared (const juce::File& file);
    /** Whether a row differs from the shared file as this mapping last read or wrote it. */
    bool hasSharedChanges() const;
    /** Writes the rows changed since into the shared file as it is now, keeping every
        other row the file holds (another instance's). A missing or unreadable file gets
        every row (an unreadable one is kept aside, as `save` keeps it). The rows written
        become the new base. False without a shared file or when nothing was written. */
    bool saveShared() const;

    //==== Editor =============================================================================
    /** "CH 1 - CC 7", "CH 10 - NN 36"; empty for an empty row. */
    static juce::String messageText (int status, int data);

    /** The filter's categories, in the combo box's order ("All" first). */
    static const juce::StringArray& categoryNames();
    /** The commands of a category (0 = "All"), sorted. */
    static std::vector<int> commandsIn (int category);

    static const juce::StringArray& controlTypeNames();

private:
    // status | data << 8 | controlType << 16 | reserved << 24, each field a byte.
    using PackedRow = std::atomic<std::uint32_t>;
    static std::uint32_t pack (const Row& row) noexcept;
    static Row unpack (std::uint32_t word) noexcept;

    std::array<PackedRow, kRows> rows {};
    std::array<std::uint32_t, kRows> snapshot() const noexcept;
    bool saveSharedLocked() const;

    // The shared file and its rows as this mapping last read or wrote them; message thread
    // (the lock only orders a save against another of this mapping).
    mutable std::mutex sharedLock;
    juce::File sharedFile;
    mutable std::array<std::uint32_t, kRows> sharedBase {};

    std::atomic<int> learnRow { 0 };
    std::atomic<bool> learnArmed { false };
};

} // namespace pt
