#pragma once
// Development tools only: reads a 16-bit PCM WAV file as float channels, for the tracker
// comparison programs in this folder.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

/** All channels of a 16-bit WAV file, interleaved, as floats; false for anything else. */
inline bool readWav16 (const std::string& path, std::vector<float>& interleaved, int& channels, int& rate)
{
    std::ifstream in (path, std::ios::binary);
    char riff[12];
    if (! in.read (riff, 12) || std::memcmp (riff, "RIFF", 4) != 0)
        return false;
    int bits = 0;
    channels = 0;
    for (;;)
    {
        char id[4];
        std::uint32_t size = 0;
        if (! in.read (id, 4) || ! in.read (reinterpret_cast<char*> (&size), 4))
            return false;
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            std::vector<char> f (size);
            in.read (f.data(), size);
            channels = *reinterpret_cast<std::uint16_t*> (&f[2]);
            rate = int (*reinterpret_cast<std::uint32_t*> (&f[4]));
            bits = *reinterpret_cast<std::uint16_t*> (&f[14]);
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (bits != 16 || channels < 1)
                return false;
            std::vector<std::int16_t> s (size / 2);
            in.read (reinterpret_cast<char*> (s.data()), std::streamsize (s.size() * 2));
            interleaved.resize (s.size());
            for (size_t i = 0; i < s.size(); ++i)
                interleaved[i] = s[i] / 32768.0f;
            return true;
        }
        else
            in.seekg (size + (size & 1), std::ios::cur);
    }
}
