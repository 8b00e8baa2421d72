/*
 * Builds repeatable multi-channel test audio, writes it as WAV files, and converts those files to
 * other formats by running ffmpeg, optionally through a shared on-disk cache of encoded results.
 * makeTestSignal produces interleaved floats. writeWav quantises them for the chosen sample type
 * behind a RIFF header, and writeTestWav chains the two and returns the signal for later
 * comparison. convertWithFfmpeg hashes the source bytes and codec arguments into a cache key, then
 * either copies an existing entry or runs ffmpeg into a per-process partial file and renames it
 * into place.
 */
#include "tests/support/AudioFixtures.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// The process environment, handed to posix_spawnp so the child inherits it.
extern char** environ;

namespace pt::test
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Bit depth stored per sample. Both 32-bit types give 32, so callers tell int32 and float32 apart
// by the type, not the depth.
int bitsOf (WavSampleType type)
{
    switch (type)
    {
        case WavSampleType::int16: return 16;
        case WavSampleType::int24: return 24;
        case WavSampleType::int32: return 32;
        case WavSampleType::float32: return 32;
    }
    return 16;
}

// Appends the low `bytes` bytes, least significant first. Truncation gives two's complement for
// negatives: int24 -1 becomes 0xFFFFFFFF and is written as FF FF FF.
void putLE (std::vector<char>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<char> ((value >> (8 * i)) & 0xFF));
}

// Other counts get one bit per channel from the lowest, so 4 channels give 0xF.
std::uint32_t speakerMask (int channels)
{
    switch (channels)
    {
        case 1: return 0x4;   // front centre
        case 2: return 0x3;   // front left, right
        case 6: return 0x3F;  // 5.1
        default: return channels >= 32 ? 0xFFFFFFFFu : ((1u << channels) - 1u);
    }
}
} // namespace

std::vector<float> makeTestSignal (std::int64_t frames, int channels, double sampleRate,
                                   const TestSignalOptions& options)
{
    std::vector<float> out (static_cast<size_t> (frames * channels));
    // The seed only sets where the generator starts, so equal options give identical signals.
    std::uint32_t noiseState = options.seed * 2654435761u + 12345u;
    double noiseLow = 0.0;
    // At 48000 Hz a click starts every 12000 frames and lasts 96 frames.
    const int clickEvery = std::max (1, static_cast<int> (sampleRate * 0.25));
    const int clickLength = std::max (1, static_cast<int> (sampleRate * 0.002));

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        // One noise source for all channels, low-passed so lossy coders keep it.
        noiseState = noiseState * 1664525u + 1013904223u;
        // The top 24 of 32 state bits, 0..16777215, are divided by 2^23 and shifted, giving white
        // noise in [-1, 1).
        const double white = static_cast<double> (noiseState >> 8) / 8388608.0 - 1.0;
        // A one-pole low-pass: each frame moves a fifth of the way toward the new white sample.
        noiseLow += 0.2 * (white - noiseLow);

        for (int c = 0; c < channels; ++c)
        {
            // Channels differ in pitch so a swapped or merged channel shows up, e.g. channel 1
            // uses 275 Hz and 1480 Hz.
            const double f1 = 220.0 * (1.0 + 0.25 * c);
            const double f2 = 1370.0 + 110.0 * c;
            // Sweep from 100 Hz upwards by one octave every two seconds.
            const double sweepPhase = kTwoPi * 100.0 * 2.0 / std::log (2.0) * (std::pow (2.0, t / 2.0) - 1.0);
            // The weights add up to 1.0, so before clicks and scaling the sum stays within [-1,
            // 1].
            double v = 0.40 * std::sin (kTwoPi * f1 * t + 0.3 * c)
                     + 0.25 * std::sin (kTwoPi * f2 * t)
                     + 0.25 * std::sin (sweepPhase + c)
                     + 0.10 * noiseLow * (c % 2 == 0 ? 1.0 : -1.0);
            // During a click the signal is halved and mixed with a ramp falling from 0.5 towards 0
            // over clickLength frames.
            if (options.clicks && (i % clickEvery) < clickLength)
                v = 0.5 * v + 0.5 * (1.0 - static_cast<double> (i % clickEvery) / clickLength);
            out[static_cast<size_t> (i * channels + c)] = static_cast<float> (v * options.peak);
        }
    }
    return out;
}

std::int32_t quantiseSample (float x, WavSampleType type)
{
    const int bits = bitsOf (type);
    // For int16 the scale is 32768: 1.0 rounds to 32768 and clamps to 32767, and -1.0 gives
    // -32768.
    const double scale = std::ldexp (1.0, bits - 1);
    const double v = std::nearbyint (static_cast<double> (x) * scale);
    return static_cast<std::int32_t> (std::clamp (v, -scale, scale - 1.0));
}

bool writeWav (const std::string& path, const std::vector<float>& interleaved, int channels,
               int sampleRate, WavSampleType type)
{
    if (channels <= 0 || interleaved.size() % static_cast<size_t> (channels) != 0)
        return false;
    const int bits = bitsOf (type);
    const int bytesPerSample = bits / 8;
    const bool isFloat = type == WavSampleType::float32;
    // The plain format header covers only mono or stereo at up to 16 bits; anything else needs the
    // 40-byte extensible form.
    const bool extensible = channels > 2 || bits > 16;
    const std::uint64_t dataBytes = interleaved.size() * static_cast<size_t> (bytesPerSample);
    if (dataBytes > 0xFFFFFFF0ull)
        return false;

    std::vector<char> header;
    const std::uint32_t fmtBytes = extensible ? 40 : 16;
    header.insert (header.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size counts everything after its own field, including the pad byte. Stereo int16
    // with 100 frames gives 400 data bytes and 4 + 24 + 408 = 436.
    putLE (header, 4 + (8 + fmtBytes) + (8 + dataBytes) + (dataBytes & 1), 4);
    header.insert (header.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    putLE (header, fmtBytes, 4);
    putLE (header, extensible ? 0xFFFE : (isFloat ? 3 : 1), 2);
    putLE (header, static_cast<std::uint32_t> (channels), 2);
    putLE (header, static_cast<std::uint32_t> (sampleRate), 4);
    // Byte rate, then block align: for stereo int24 at 48000 Hz these are 288000 and 6.
    putLE (header, static_cast<std::uint64_t> (sampleRate) * channels * bytesPerSample, 4);
    putLE (header, static_cast<std::uint32_t> (channels * bytesPerSample), 2);
    putLE (header, static_cast<std::uint32_t> (bits), 2);
    if (extensible)
    {
        // Size of the extension that follows: valid bits, mask and sub-format GUID take 22 bytes.
        putLE (header, 22, 2);
        putLE (header, static_cast<std::uint32_t> (bits), 2); // valid bits
        putLE (header, speakerMask (channels), 4);
        // Sub-format GUID: the format tag followed by the fixed tail 00000000-0010-8000-00AA00389B71.
        putLE (header, isFloat ? 3 : 1, 4);
        const unsigned char tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        header.insert (header.end(), tail, tail + 12);
    }
    header.insert (header.end(), { 'd', 'a', 't', 'a' });
    putLE (header, dataBytes, 4);

    std::vector<char> data;
    data.reserve (static_cast<size_t> (dataBytes) + 1);
    for (float x : interleaved)
    {
        if (isFloat)
        {
            std::uint32_t bitsOfFloat;
            std::memcpy (&bitsOfFloat, &x, sizeof bitsOfFloat);
            putLE (data, bitsOfFloat, 4);
        }
        else
        {
            putLE (data, static_cast<std::uint32_t> (quantiseSample (x, type)), bytesPerSample);
        }
    }
    // RIFF chunks end on an even offset. Mono int24 with 3 frames has 9 data bytes, so one pad
    // byte follows without changing the data chunk's size.
    if (dataBytes & 1)
        data.push_back (0);

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (header.data(), static_cast<std::streamsize> (header.size()));
    file.write (data.data(), static_cast<std::streamsize> (data.size()));
    // Stream state after both writes, so a failed open or write returns false.
    return static_cast<bool> (file);
}

std::vector<float> writeTestWav (const std::string& path, std::int64_t frames, int channels,
                                 int sampleRate, WavSampleType type, const TestSignalOptions& options)
{
    auto signal = makeTestSignal (frames, channels, sampleRate, options);
    if (! writeWav (path, signal, channels, sampleRate, type))
        return {};
    return signal;
}

namespace
{
// Runs a program found on the PATH, without a shell; its output goes to /dev/null when asked.
bool runProgram (std::vector<std::string> args, bool silent)
{
    // The pointers refer into `args`, which this call owns by value, so they stay valid until the
    // child is spawned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (silent)
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Retries when a signal interrupts the wait; any other error counts as failure.
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // Success means a normal exit with status 0; death by a signal fails.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

namespace
{
bool nonEmptyFile (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && st.st_size > 0;
}

bool runFfmpeg (const std::string& srcWav, const std::string& dstPath,
                const std::vector<std::string>& codecArgs)
{
    // -nostdin keeps ffmpeg off the terminal's input, and -y lets it overwrite the destination
    // without asking.
    std::vector<std::string> args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", srcWav };
    args.insert (args.end(), codecArgs.begin(), codecArgs.end());
    args.push_back (dstPath);
    return runProgram (std::move (args), false) && nonEmptyFile (dstPath);
}

// Encoded fixtures are shared by every test process of a run: the key covers the source
// bytes, the codec arguments and the file kind, so a cached file is exactly what ffmpeg
// would make again. Entries appear by rename, so parallel tests never see half a file.
std::string fixtureCacheFolder()
{
    // The environment variable takes precedence over the build-time folder; an empty result turns
    // caching off.
    if (const char* env = std::getenv ("PT_FIXTURE_CACHE"))
        return env;
#ifdef PT_FIXTURE_CACHE_DIR
    return PT_FIXTURE_CACHE_DIR;
#else
    return {};
#endif
}

std::string fixtureKey (const std::string& srcWav, const std::string& dstPath,
                        const std::vector<std::string>& codecArgs)
{
    // 64-bit FNV-1a over the source file's bytes and then over each codec argument.
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash] (const char* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<unsigned char> (bytes[i])) * 1099511628211ull;
    };
    std::ifstream src (srcWav, std::ios::binary);
    // An unreadable source yields an empty key, which makes the caller run ffmpeg directly.
    if (! src)
        return {};
    char buffer[65536];
    while (src.read (buffer, sizeof buffer) || src.gcount() > 0)
        mix (buffer, static_cast<std::size_t> (src.gcount()));
    for (const auto& arg : codecArgs)
        mix (arg.c_str(), arg.size() + 1);

    const auto dot = dstPath.find_last_of ('.');
    const auto slash = dstPath.find_last_of ('/');
    // The extension counts only after the last slash: "/tmp/x.flac" gives ".flac", while
    // "/tmp/a.b/out" gives none.
    const std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                      ? dstPath.substr (dot) : std::string();
    char name[32];
    std::snprintf (name, sizeof name, "%016llx", static_cast<unsigned long long> (hash));
    return name + extension;
}
} // namespace

bool convertWithFfmpeg (const std::string& srcWav, const std::string& dstPath,
                        const std::vector<std::string>& codecArgs)
{
    const auto folder = fixtureCacheFolder();
    const auto key = folder.empty() ? std::string() : fixtureKey (srcWav, dstPath, codecArgs);
    if (key.empty())
        return runFfmpeg (srcWav, dstPath, codecArgs);

    std::error_code error;
    std::filesystem::create_directories (folder, error);
    const auto cached = folder + "/" + key;
    if (! nonEmptyFile (cached))
    {
        const auto dot = key.find ('.');
        // The process id keeps parallel writers apart, and the extension stays last so ffmpeg
        // chooses the container from it, e.g. "partial-4242-0123456789abcdef.flac".
        const auto partial = folder + "/partial-" + std::to_string (::getpid()) + "-" + key.substr (0, dot)
                             + (dot == std::string::npos ? std::string() : key.substr (dot));
        if (! runFfmpeg (srcWav, partial, codecArgs))
        {
            std::filesystem::remove (partial, error);
            return false;
        }
        // The finished file is renamed into place rather than written there, so readers see either
        // no entry or a complete one.
        std::filesystem::rename (partial, cached, error);
        if (error)
            return false;
    }
    // The destination always gets a copy of the cache entry, even right after it was encoded.
    std::filesystem::copy_file (cached, dstPath, std::filesystem::copy_options::overwrite_existing, error);
    return ! error && nonEmptyFile (dstPath);
}

bool ffmpegAvailable()
{
    // Both the spawn and a zero exit status must succeed; the version text goes to /dev/null.
    return runProgram ({ "ffmpeg", "-version" }, true);
}

} // namespace pt::test
