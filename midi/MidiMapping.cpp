#include "midi/MidiMapping.h"

#include "midi/MidiUserFile.h"

#include <algorithm>

namespace pt
{

namespace
{
    bool isCommand (int index) noexcept
    {
        return index >= MidiMapping::kFirstCommand && index <= MidiMapping::kLastCommand;
    }

    /** The deck letter (0..3) of a command of the deck families (1-212 and 457-464):
        four consecutive indices A..D, except the ZezezEvav knobs, which go two per deck. */
    int deckOfDeckCommand (int index) noexcept
    {
        if (index >= 173 && index <= 180) return (index - 173) / 2;
        if (index >= 181 && index <= 188) return (index - 181) / 2;
        return (index - 1) % 4;
    }

    /** The category (1..11) of a command, in the filter's order. */
    int categoryOf (int index) noexcept
    {
        if ((index >= 1 && index <= 212) || (index >= 457 && index <= 464))
            return 1 + deckOfDeckCommand (index);    // "Deck A".."Deck D"
        if (index <= 297) return 5;                  // Mixer
        if (index <= 353) return 6;                  // Effects
        if (index <= 376) return 7;                  // Loop Sampler
        if (index <= 408) return 9;                  // Gatewarp
        if (index <= 435) return 10;                 // Song Manager
        if (index >= 437 && index <= 456) return 8;  // VST
        return 11;                                   // Global: Snap, Disk Recorder
    }
} // namespace

//==============================================================================
std::uint32_t MidiMapping::pack (const Row& row) noexcept
{
    const auto byte = [] (int v, int hi) { return std::uint32_t (std::clamp (v, 0, hi)); };
    return byte (row.status, 255) | byte (row.data, 255) << 8 | byte (row.controlType, 3) << 16
         | byte (row.reserved, 255) << 24;
}

MidiMapping::Row MidiMapping::unpack (std::uint32_t word) noexcept
{
    return { int (word & 0xff), int ((word >> 8) & 0xff), int ((word >> 16) & 0xff), int (word >> 24) };
}

MidiMapping::Row MidiMapping::row (int index) const
{
    if (! juce::isPositiveAndBelow (index, kRows))
        return {};
    return unpack (rows[size_t (index)].load (std::memory_order_relaxed));
}

void MidiMapping::setRow (int index, Row row)
{
    if (juce::isPositiveAndBelow (index, kRows))
        rows[size_t (index)].store (pack (row), std::memory_order_relaxed);
}

void MidiMapping::setControlType (int index, int type)
{
    if (! juce::isPositiveAndBelow (index, kRows))
        return;
    auto r = row (index);
    r.controlType = std::clamp (type, 0, 3);
    setRow (index, r);
}

void MidiMapping::forget (int index)
{
    if (! juce::isPositiveAndBelow (index, kRows))
        return;
    auto r = row (index);
    r.status = r.data = 0;
    setRow (index, r);
}

void MidiMapping::clearAll()
{
    for (int i = 0; i < kRows; ++i)
        forget (i);
}

bool MidiMapping::isEmpty() const
{
    return std::all_of (rows.begin(), rows.end(),
                        [] (const PackedRow& r) { return unpack (r.load (std::memory_order_relaxed)).status == 0; });
}

//==============================================================================
bool MidiMapping::captureLearn (const MidiMessage3& message) noexcept
{
    if (! isLearnArmed() || message.status == 0)
        return false;

    const int index = learnIndex();
    if (isCommand (index))
    {
        setRow (index, { message.status, message.data, 0, 0 });
    }
    armLearn (false);   // the editor's timer sees this and releases its Learn button
    return true;
}

void MidiMapping::dispatch (const MidiMessage3& message, MappedCommands& commands) const
{
    if (message.status == 0)
        return;   // an empty row's status: nothing matches it, not even a zero word

    for (int i = 0; i < kRows; ++i)
    {
        const auto r = unpack (rows[size_t (i)].load (std::memory_order_relaxed));
        if (r.status != message.status || r.data != message.data)
            continue;
        runCommand (i, ControlType (r.controlType), message.value, commands);
    }
}

void MidiMapping::runCommand (int index, ControlType type, int value, MappedCommands& commands)
{
    if (! isCommand (index))
        return;

    float raw = float (value);
    float level = float (value) / 127.0f;
    int direction = value < 0x40 ? -1 : 1;
    if (type == ControlType::Invert)
    {
        raw = 1.0f - raw;
        level = 1.0f - level;
    }
    if (type == ControlType::EncoderInvert)
        direction = -direction;
    const bool encoder = type == ControlType::Encoder || type == ControlType::EncoderInvert;

    switch (commands.info (index).kind)
    {
        case MappedKind::None:
            break;

        // Buttons and toggles act when raw > 0 (so an inverted one on release); holds press
        // on raw > 0 and release otherwise: the command set applies both rules.
        case MappedKind::Button:
        case MappedKind::Toggle:
        case MappedKind::PitchReset:
        case MappedKind::Hold:
            commands.set (index, raw, 1.0f, 1.0f);
            break;

        case MappedKind::Continuous:
            commands.set (index, encoder ? commands.get (index) + float (direction) * 0.05f : level, 1.0f, 1.0f);
            break;

        case MappedKind::Pitch:
            // The stored tempo value is inverted; an encoder moves the fader's value, as the
            // exported script does, so that turning it right goes the way a fader pushed up
            // goes.
            commands.set (index, encoder ? (1.0f - commands.get (index)) + float (direction) * 0.0005f : level, 1.0f, 1.0f);
            break;

        case MappedKind::KeyTuning:
            // `get` reads the key shift as shift / 24 + 0.5; an encoder moves it 0.1 semitone.
            commands.set (index, encoder ? commands.get (index) + float (direction) * (0.1f / 24.0f) : level, 1.0f, 1.0f);
            break;

        case MappedKind::Seek:
            if (! encoder)
                commands.set (index, level, 1.0f, 1.0f);
            break;

        case MappedKind::Stepper:
        {
            // One step by the direction; "Invert" turns it round as well, as the exported
            // "0x7F - value" does.
            const int step = type == ControlType::Invert ? -direction : direction;
            commands.set (index, step > 0 ? 64.0f : 0.0f, 1.0f, 1.0f);
            break;
        }

        case MappedKind::Jog:
        {
            // The wheel's signed delta (64 is rest), so that a fast turn moves further than a
            // slow one; both weights positive, so that turning forward speeds a playing deck
            // up as it scratches a held one forward. "Encoder Invert" turns the wheel round.
            const int delta = value - 0x40;
            commands.set (index, float (type == ControlType::EncoderInvert ? -delta : delta), 0.01f, 0.1f);
            break;
        }
    }
}

//==============================================================================
bool MidiMapping::load (const juce::File& file)
{
    auto xml = MidiUserFile::readXml (file, "midiMapping");
    return xml != nullptr && readXml (*xml);
}

bool MidiMapping::readXml (const juce::XmlElement& xml)
{
    if (! xml.hasTagName ("midiMapping"))
        return false;

    if (const auto* controls = xml.getChildByName ("controls"))
        for (const auto* e : controls->getChildIterator())
        {
            const int id = e->getIntAttribute ("id", 0);
            if (! isCommand (id))
                continue;
            setRow (id, { std::clamp (e->getIntAttribute ("status"), 0, 255),
                          std::clamp (e->getIntAttribute ("data"), 0, 255),
                          std::clamp (e->getIntAttribute ("res0"), 0, 3),
                          0 });
        }
    return true;
}

std::unique_ptr<juce::XmlElement> MidiMapping::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("midiMapping");
    xml->setAttribute ("version", 2000);
    xml->setAttribute ("name", juce::String());
    auto* controls = xml->createNewChildElement ("controls");
    for (int i = 0; i < kRows; ++i)
    {
        const auto r = row (i);
        auto* v = controls->createNewChildElement ("value");
        v->setAttribute ("id", i);
        v->setAttribute ("status", r.status);
        v->setAttribute ("data", r.data);
        v->setAttribute ("res0", r.controlType);
        v->setAttribute ("res1", 0);
    }
    return xml;
}

bool MidiMapping::save (const juce::File& file) const
{
    {
        const std::lock_guard<std::mutex> g (sharedLock);
        if (sharedFile != juce::File() && file == sharedFile)
            return saveSharedLocked();
    }
    file.getParentDirectory().createDirectory();
    auto xml = toXml();
    MidiUserFile::mergeForeignParts (*xml, file, { "controls" });
    return MidiUserFile::writeXml (file, *xml);
}

std::array<std::uint32_t, MidiMapping::kRows> MidiMapping::snapshot() const noexcept
{
    std::array<std::uint32_t, kRows> words {};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = rows[i].load (std::memory_order_relaxed);
    return words;
}

bool MidiMapping::loadShared (const juce::File& file)
{
    const std::lock_guard<std::mutex> g (sharedLock);
    const bool loaded = load (file);
    sharedFile = file;
    sharedBase = snapshot();
    return loaded;
}

bool MidiMapping::hasSharedChanges() const
{
    const std::lock_guard<std::mutex> g (sharedLock);
    return sharedFile != juce::File() && snapshot() != sharedBase;
}

bool MidiMapping::saveShared() const
{
    const std::lock_guard<std::mutex> g (sharedLock);
    return saveSharedLocked();
}

bool MidiMapping::saveSharedLocked() const
{
    if (sharedFile == juce::File())
        return false;

    // Instances in one process take turns between reading the file and replacing it.
    static std::mutex oneWriterAtATime;
    const std::lock_guard<std::mutex> turn (oneWriterAtATime);

    const auto ours = snapshot();
    const auto onDisk = MidiUserFile::readXml (sharedFile, "midiMapping");

    // The file's rows (every row ours where there is no readable file), then ours where
    // they changed since the base.
    MidiMapping merged;
    if (onDisk != nullptr)
        merged.readXml (*onDisk);
    for (size_t i = 0; i < ours.size(); ++i)
        if (onDisk == nullptr || ours[i] != sharedBase[i])
            merged.rows[i].store (ours[i], std::memory_order_relaxed);

    sharedFile.getParentDirectory().createDirectory();
    auto xml = merged.toXml();
    MidiUserFile::mergeForeignParts (*xml, onDisk.get(), { "controls" });
    if (! MidiUserFile::writeXml (sharedFile, *xml))
        return false;
    sharedBase = ours;
    return true;
}

//==============================================================================
juce::String MidiMapping::messageText (int status, int data)
{
    if (status == 0)
        return {};
    juce::String text = "CH " + juce::String ((status & 15) + 1) + " - ";
    const int kind = status & 0xf0;
    if (kind == 0xb0)
        text << "CC ";
    else if (kind == 0x90 || kind == 0x80)
        text << "NN ";
    return text + juce::String (data);
}

const juce::StringArray& MidiMapping::categoryNames()
{
    static const juce::StringArray names { "All", "Deck A", "Deck B", "Deck C", "Deck D", "Mixer", "Effects",
                                           "Loop Sampler", "VST", "Gatewarp", "Song Manager", "Global" };
    return names;
}

std::vector<int> MidiMapping::commandsIn (int category)
{
    std::vector<int> indices;
    for (int i = kFirstCommand; i <= kLastCommand; ++i)
        if (category == 0 || categoryOf (i) == category)
            indices.push_back (i);
    return indices;
}

const juce::StringArray& MidiMapping::controlTypeNames()
{
    static const juce::StringArray names { "Default", "Invert", "Encoder", "Encoder Invert" };
    return names;
}

} // namespace pt
