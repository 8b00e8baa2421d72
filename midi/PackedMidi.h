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

} // namespace pt
