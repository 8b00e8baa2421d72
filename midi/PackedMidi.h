#pragma once
// The packed MIDI word that carries three-byte messages from the host and the device
// callbacks to the MIDI input thread: status in bits 0-7, first data byte in bits 8-15,
// second data byte in bits 16-23, bits 24-31 zero.

#include <cstdint>

namespace pt
{

struct MidiMessage3
{
    std::uint8_t status = 0;
    std::uint8_t data = 0;
    std::uint8_t value = 0;
};

constexpr std::uint32_t packMidi (std::uint8_t status, std::uint8_t data, std::uint8_t value) noexcept
{
    return std::uint32_t (status) | (std::uint32_t (data) << 8) | (std::uint32_t (value) << 16);
}

constexpr MidiMessage3 unpackMidi (std::uint32_t word) noexcept
{
    return { std::uint8_t (word & 0xffu), std::uint8_t ((word >> 8) & 0xffu), std::uint8_t ((word >> 16) & 0xffu) };
}

/** A Note Off (any velocity) is a Note On with value 0 to everything after the queue. */
constexpr MidiMessage3 normaliseNoteOff (MidiMessage3 m) noexcept
{
    if ((m.status & 0xf0u) == 0x80u)
        return { std::uint8_t (0x90u | (m.status & 0x0fu)), m.data, 0 };
    return m;
}

constexpr bool isSystemMessage (std::uint8_t status) noexcept { return status >= 0xf0u; }

/** The platter message of a unit with a motorised platter: 0xF9, three timestamp bytes and
    an 8-bit platter position. It travels through the queue as status 0xF9, data 0 and the
    position as the value; the timestamp is not needed to follow the platter. */
constexpr std::uint8_t kPlatterStatus = 0xf9u;

/** Recognises a platter message, bare (five bytes) or wrapped by a bridge in System
    Exclusive after the preamble F0 00 01 60 'H' 'S' 'S', and packs it. */
inline bool packPlatterMessage (const std::uint8_t* bytes, int numBytes, std::uint32_t& word) noexcept
{
    static constexpr std::uint8_t preamble[] { 0xf0u, 0x00u, 0x01u, 0x60u, 'H', 'S', 'S' };
    constexpr int preambleSize = int (sizeof (preamble));
    if (numBytes >= preambleSize + 6 && bytes[0] == 0xf0u)
    {
        for (int i = 0; i < preambleSize; ++i)
            if (bytes[i] != preamble[i])
                return false;
        bytes += preambleSize;
        numBytes -= preambleSize + 1;   // the closing F7
    }
    if (numBytes != 5 || bytes[0] != kPlatterStatus)
        return false;
    word = packMidi (kPlatterStatus, 0, bytes[4]);
    return true;
}

} // namespace pt
