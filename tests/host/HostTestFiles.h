#pragma once
// Files and parameter numbers the end-to-end tests hand the plug-in, made by hand: the test host shares no code
// with the plug-in, so not even its fixture helpers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace pt::test
{

// Parameter indices are command indices (`platterama commands` lists them).
constexpr int kPlayPauseA = 1;
constexpr int kMasterVolume = 297;
constexpr int kPlaylistSelect = 413;
constexpr int kPlaylistLoadA = 414;
constexpr int kPlaylistPreview = 418;

/** A 16-bit stereo WAV at 44.1 kHz of `seconds` of `sample (t)` (t in seconds, full scale 1). */
template <typename Signal>
void writeHostWav (const std::string& path, double seconds, Signal sample)
{
    const std::uint32_t rate = 44100, frames = std::uint32_t (rate * seconds), bytes = frames * 4;
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (std::uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (std::uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    out.write ("RIFF", 4); u32 (36 + bytes); out.write ("WAVEfmt ", 8);
    u32 (16); u16 (1); u16 (2); u32 (rate); u32 (rate * 4); u16 (4); u16 (16);
    out.write ("data", 4); u32 (bytes);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const auto s = std::int16_t (std::lround (32767.0 * std::clamp (sample (double (i) / rate), -1.0, 1.0)));
        u16 (std::uint16_t (s)); u16 (std::uint16_t (s));
    }
}

/** A sine of `hz` at `level` (0..1). */
inline void writeHostTone (const std::string& path, double seconds, double hz, double level)
{
    writeHostWav (path, seconds, [=] (double t) { return level * std::sin (2.0 * M_PI * hz * t); });
}

/** The shell command that imports `files` (quoted paths, each after a space) into the
    library in `libraryDir` with the command-line tool, sharing the data folder `data`. */
inline std::string cliImportCommand (const std::string& data, const std::string& libraryDir, const std::string& files)
{
    return "PLATTERAMA_DATA_DIR='" + data + "' PLATTERAMA_LIBRARY_DIR='" + libraryDir + "' '" PT_CLI_PATH "' library import"
           + files + " > /dev/null 2>&1";
}

} // namespace pt::test
