#pragma once
// Audio files for tests, made at test time: a deterministic test signal written as WAV by
// our own small RIFF writer, and the ffmpeg command to turn such a WAV into the other
// kinds a deck loads (MP3, M4A, WMA, FLAC, Ogg, AIFF). Nothing here uses JUCE.
//
// The signal mixes two steady sines, a slow sweep and a little deterministic noise (so
// that a delayed copy correlates best at its true offset), with an optional click every
// quarter second. Each channel gets its own frequencies, so swapped channels show.

#include <cstdint>
#include <string>
#include <vector>

namespace pt::test
{

enum class WavSampleType
{
    int16,
    int24,
    int32,
    float32
};

struct TestSignalOptions
{
    double peak = 0.8;        // peak level of the mix; above 1.0 makes an over-full float file
    bool clicks = false;      // a short click every 0.25 s, for onset and timing tests
    std::uint32_t seed = 1;   // of the noise component
};

/** Interleaved samples of the test signal, nominally -peak..peak. */
std::vector<float> makeTestSignal (std::int64_t frames, int channels, double sampleRate,
                                   const TestSignalOptions& options = {});

/** The integer a WAV of this type stores for x (int16: -32768..32767, int24 and int32 the
    same scaled, rounded and clamped). Not for float32. */
std::int32_t quantiseSample (float x, WavSampleType type);

/** Writes interleaved samples as a WAV file of the given type (extensible format for more
    than two channels or more than 16 bits). False if the file cannot be written. */
bool writeWav (const std::string& path, const std::vector<float>& interleaved, int channels,
               int sampleRate, WavSampleType type);

/** makeTestSignal + writeWav; returns the signal that was written (quantiseSample of each
    value gives the stored integers), or an empty vector if writing failed. */
std::vector<float> writeTestWav (const std::string& path, std::int64_t frames, int channels,
                                 int sampleRate, WavSampleType type, const TestSignalOptions& options = {});

/** Runs `ffmpeg -nostdin -y -loglevel error -i srcWav <codecArgs...> dstPath` (no shell
    involved). True when ffmpeg succeeded and the file exists. Examples of codecArgs:
    {"-c:a", "libmp3lame", "-b:a", "192k"}, {"-c:a", "aac"}, {"-c:a", "alac"}, {"-c:a", "wmav2"},
    {"-c:a", "flac"}, {"-c:a", "libvorbis"}, {"-c:a", "libopus", "-ar", "48000"},
    {"-c:a", "pcm_s16be"} (to .aiff). */
bool convertWithFfmpeg (const std::string& srcWav, const std::string& dstPath,
                        const std::vector<std::string>& codecArgs);

/** True when an `ffmpeg` command is on the PATH. */
bool ffmpegAvailable();

} // namespace pt::test
