// The decoder library, driven the way the deck's loader drives it: only through
// AdecSharedLibrary. Fixtures are made at test time from a known signal, so every decode
// is compared with what went into the encoder.

#include "deck/AdecSharedLibrary.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace
{
using pt::AdecSharedLibrary;
using pt::test::TempFolder;
using pt::test::WavSampleType;

// PT_ADEC_PATH is a build-time macro naming the library under test. The same path goes into
// assertion messages and into the objdump and nm commands below.
const std::string kAdecPath = PT_ADEC_PATH;

// One library for the whole run, as one deck keeps one for its loader's life.
AdecSharedLibrary& adec()
{
    // Function-local statics: the library is loaded and init is called once, on first use, and
    // every test that calls adec() shares this handle. Init's result is not checked here;
    // LoadsEveryExportAndReportsItself calls init again and expects 0.
    static AdecSharedLibrary library (kAdecPath);
    static const bool initialised = library.init() == 0;
    (void) initialised;
    return library;
}

// Bytes per sample for each ADEC_SAMPLE_* code, and 0 for an unknown code. Callers guard that 0
// with std::max (1, ...) or a frameBytes() > 0 check, so nothing divides by zero.
int bytesOfCode (int code)
{
    switch (code)
    {
        case ADEC_SAMPLE_U8: return 1;
        case ADEC_SAMPLE_S16: return 2;
        case ADEC_SAMPLE_S32: return 4;
        case ADEC_SAMPLE_FLT: return 4;
        case ADEC_SAMPLE_DBL: return 8;
        default: return 0;
    }
}

// --------------------------------------------------------------------- the loader's loop

struct Decoded
{
    // True as soon as openFilename returns a handle, even if a later step fails, so a test can
    // tell a failed open from a failed stream search (streamIndex then stays -1).
    bool opened = false;
    struct adec_file_info file {};
    struct adec_stream_info stream {};
    int streamIndex = -1;
    // Every byte the decoder wrote, in call order, in the stream's own sample format and
    // interleaving.
    std::vector<uint8_t> bytes;
    // Counts packets abandoned because decodeAudio returned a negative count.
    int failedDecodes = 0;
    bool overflow = false;        // a call wrote more than the space it was given
    bool splitFrame = false;      // a call wrote a partial interleaved frame
    bool endless = false;         // a decode loop stopped making progress

    // Stereo S16, for example, gives 2 × 2 = 4 bytes per frame.
    int frameBytes() const { return stream.channels * bytesOfCode (stream.sample_format); }
    // Whole frames only, truncating; 0 when the format is unknown rather than a division by zero.
    int64_t frames() const { return frameBytes() > 0 ? static_cast<int64_t> (bytes.size()) / frameBytes() : 0; }
};

// Opens the file, picks the last audio stream, reads every packet, decodes it with a
// buffer of `capacity` bytes (the library's size when 0) and flushes at the end.
Decoded decodeFile (const AdecSharedLibrary& lib, const std::string& path, int capacity = 0)
{
    Decoded d;
    void* file = lib.openFilename (path.c_str());
    if (file == nullptr)
        return d;
    d.opened = true;
    d.file.size = ADEC_FILE_INFO_SIZE;
    if (lib.fileInfo (file, &d.file) != 0)
    {
        lib.closeFile (file);
        return d;
    }
    void* stream = nullptr;
    // Every audio stream is opened in turn and the one before it is closed, so the stream kept is
    // the last audio stream. Streams whose info call fails, or that are not audio, are skipped.
    for (int i = 0; i < d.file.num_streams; ++i)
    {
        struct adec_stream_info info {};
        info.size = ADEC_STREAM_INFO_SIZE;
        if (lib.streamInfo (file, i, &info) != 0 || info.type != ADEC_STREAM_AUDIO)
            continue;
        if (stream != nullptr)
            lib.closeStream (stream);
        stream = lib.openStream (file, i);
        if (stream == nullptr)
        {
            lib.closeFile (file);
            return d;
        }
        d.stream = info;
        d.streamIndex = i;
    }
    if (stream == nullptr)
    {
        lib.closeFile (file);
        return d;
    }

    if (capacity <= 0)
        capacity = lib.getAudioBufferSize();
    // The output buffer comes from the library's own allocator and goes back through avFree once
    // decoding ends.
    auto* out = static_cast<uint8_t*> (lib.avMalloc (static_cast<size_t> (capacity)));
    // Kept at least 1 so that the modulo in take never divides by zero when the sample format is
    // unknown.
    const int frameBytes = std::max (1, d.frameBytes());
    // Records the output of one call. A count outside 0..capacity sets overflow, and its bytes are
    // not copied, since copying would read past the buffer. A count that is not a whole number of
    // frames sets splitFrame: 6 bytes of stereo S16 (4 bytes a frame) would.
    auto take = [&] (int written)
    {
        if (written > capacity || written < 0)
            d.overflow = true;
        else
            d.bytes.insert (d.bytes.end(), out, out + written);
        if (written % frameBytes != 0)
            d.splitFrame = true;
    };

    adec_packet packet {};
    // The size field is the record size the library checks; RefusesRecordsOfAnotherSize expects a
    // wrong one to be refused.
    packet.size = ADEC_PACKET_SIZE;
    while (lib.read (file, &packet) == 0)
    {
        if (packet.stream_index != d.streamIndex)
            continue;
        const uint8_t* data = packet.data;
        int left = packet.data_size;
        int idleCalls = 0;
        // A packet may take several calls. Each call returns how many input bytes it used, and the
        // loop moves on by that much until the packet is used up. written is reset to capacity
        // before each call because it is both the space offered and the count written back.
        while (left > 0)
        {
            int written = capacity;
            const int used = lib.decodeAudio (stream, data, left, out, &written);
            take (written);
            // A negative result drops the rest of this packet; reading goes on with the next one.
            if (used < 0)
            {
                ++d.failedDecodes;
                break;
            }
            // A call that neither uses input nor writes output counts as idle. Any call that does
            // either resets the count, so only more than 100 idle calls in a row end the packet as
            // endless.
            idleCalls = (used == 0 && written == 0) ? idleCalls + 1 : 0;
            if (idleCalls > 100)
            {
                d.endless = true;
                break;
            }
            data += used;
            left -= used;
        }
    }
    // Drains what the decoder still holds: calls with no input, until one writes nothing.
    // decodeAudio's return value is ignored here. The 100000-call cap catches a decoder that never
    // reports empty.
    for (int calls = 0;; ++calls)
    {
        if (calls > 100000)
        {
            d.endless = true;
            break;
        }
        int written = capacity;
        lib.decodeAudio (stream, nullptr, 0, out, &written);
        take (written);
        if (written <= 0)
            break;
    }
    // The stream was opened from the file handle, so it is closed before the file.
    lib.avFree (out);
    lib.closeStream (stream);
    lib.closeFile (file);
    return d;
}

// The loader's conversion to 16 bits, kept for every channel.
int16_t floatTo16 (double x)
{
    // Scales by 32767 and clamps to ±32767, so +1.0 gives 32767 and -1.0 gives -32767. 0.5 gives
    // 16383.5, which nearbyint in the default round-to-nearest-even mode makes 16384.
    return static_cast<int16_t> (std::nearbyint (std::clamp (x * 32767.0, -32767.0, 32767.0)));
}

// Brings each decoded sample to 16 bits the way the loader does, chosen by the stream's format
// code. The count is bytes divided by sample size, so a trailing partial sample is dropped.
std::vector<int16_t> decodedAs16 (const Decoded& d)
{
    const int code = d.stream.sample_format;
    const size_t n = d.bytes.size() / std::max (1, bytesOfCode (code));
    std::vector<int16_t> out (n);
    const uint8_t* p = d.bytes.data();
    for (size_t i = 0; i < n; ++i)
    {
        switch (code)
        {
            // U8 is offset by 128 and moved up a byte: 200 gives 72 × 256 = 18432, and 0 gives
            // -32768.
            case ADEC_SAMPLE_U8: out[i] = static_cast<int16_t> ((p[i] - 128) * 256); break;
            case ADEC_SAMPLE_S16: { int16_t v; std::memcpy (&v, p + 2 * i, 2); out[i] = v; break; }
            // Keeps the high 16 bits: 0x12345678 becomes 0x1234.
            case ADEC_SAMPLE_S32: { int32_t v; std::memcpy (&v, p + 4 * i, 4); out[i] = static_cast<int16_t> (v >> 16); break; }
            case ADEC_SAMPLE_FLT: { float v; std::memcpy (&v, p + 4 * i, 4); out[i] = floatTo16 (v); break; }
            case ADEC_SAMPLE_DBL: { double v; std::memcpy (&v, p + 8 * i, 8); out[i] = floatTo16 (v); break; }
            default: out[i] = 0;
        }
    }
    return out;
}

// What the loader would store for the source signal as the WAV holds it.
std::vector<int16_t> sourceAs16 (const std::vector<float>& signal, WavSampleType type)
{
    // Integer types are quantised as the WAV writer does and then lose their low bits (8 for
    // 24-bit, 16 for 32-bit), which matches the shifts in decodedAs16. float32 goes through
    // floatTo16, as decoded floats do.
    std::vector<int16_t> out (signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
    {
        switch (type)
        {
            case WavSampleType::int16: out[i] = static_cast<int16_t> (pt::test::quantiseSample (signal[i], type)); break;
            case WavSampleType::int24: out[i] = static_cast<int16_t> (pt::test::quantiseSample (signal[i], type) >> 8); break;
            case WavSampleType::int32: out[i] = static_cast<int16_t> (pt::test::quantiseSample (signal[i], type) >> 16); break;
            case WavSampleType::float32: out[i] = floatTo16 (signal[i]); break;
        }
    }
    return out;
}

// The lag (in frames) at which the decoded channel 0 best matches the source: decoded[n + lag] ~ source[n].
int bestLag (const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int channels, int maxLag)
{
    // Correlates channel 0 on every second frame over a window of at most 16384 frames that starts
    // at most 8192 frames in, for each lag in ±maxLag, and keeps the lag with the highest
    // normalised correlation. For 2.5 s at 44100 Hz (110267 frames) the window is frames 8192 to
    // 24575.
    const int64_t sourceFrames = static_cast<int64_t> (source.size()) / channels;
    const int64_t decodedFrames = static_cast<int64_t> (decoded.size()) / channels;
    const int64_t start = std::min<int64_t> (8192, sourceFrames / 4);
    const int64_t length = std::min<int64_t> (16384, sourceFrames / 2);
    // Starts below -1, so even a lag with no usable taps (r = -1) can be taken. On a tie the
    // earlier, more negative lag stays.
    double best = -2.0;
    int bestAt = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sd = 0.0, dd = 0.0, ss = 0.0;
        for (int64_t n = start; n < start + length; n += 2)
        {
            const int64_t m = n + lag;
            // Taps that fall outside the decoded signal are skipped rather than counted as zeros.
            if (m < 0 || m >= decodedFrames)
                continue;
            const double s = source[static_cast<size_t> (n * channels)];
            const double x = decoded[static_cast<size_t> (m * channels)];
            sd += s * x;
            dd += x * x;
            ss += s * s;
        }
        // The cosine of the two windows, in -1..1, or -1 when either window is silent.
        const double r = (dd > 0.0 && ss > 0.0) ? sd / std::sqrt (dd * ss) : -1.0;
        if (r > best)
        {
            best = r;
            bestAt = lag;
        }
    }
    return bestAt;
}

// Signal-to-error ratio in dB of the worst channel, away from the edges.
double signalToErrorDb (const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int channels, int lag)
{
    // Skips 2048 frames at each end of the overlap, works out 10·log10 (signal energy / error
    // energy) for each channel and returns the lowest. An error power one hundredth of the
    // signal's gives 20 dB.
    const int64_t sourceFrames = static_cast<int64_t> (source.size()) / channels;
    const int64_t decodedFrames = static_cast<int64_t> (decoded.size()) / channels;
    const int64_t edge = 2048;
    // With lag 100 (decoded late by 100 frames), first is 2048 and last is min (source, decoded -
    // 100) - 2048, so n + lag stays inside the decoded samples.
    const int64_t first = std::max<int64_t> (0, -lag) + edge;
    const int64_t last = std::min (sourceFrames, decodedFrames - lag) - edge;
    double worst = 1000.0;
    for (int c = 0; c < channels; ++c)
    {
        double signal = 0.0, error = 0.0;
        for (int64_t n = first; n < last; ++n)
        {
            const double s = source[static_cast<size_t> (n * channels + c)];
            const double e = s - decoded[static_cast<size_t> ((n + lag) * channels + c)];
            signal += s * s;
            error += e * e;
        }
        // An empty range or a silent source channel returns -1000, which no minSnrDb check passes.
        if (last <= first || signal <= 0.0)
            return -1000.0;
        // The error is floored at 1e-9, so an exact match gives a large finite value instead of
        // infinity.
        worst = std::min (worst, 10.0 * std::log10 (signal / std::max (error, 1e-9)));
    }
    return worst;
}

// --------------------------------------------------------------------- format table

struct Kind
{
    const char* name;
    WavSampleType source;              // what the test WAV holds before any conversion
    const char* extension;
    std::vector<std::string> ffmpegArgs; // empty: the WAV itself is decoded
    int code;                          // expected ADEC_SAMPLE_*
    bool lossless;
    int tolerance;                     // lossless: largest allowed 16-bit difference
    double minSnrDb;                   // lossy
    // Also bounds the lag found by bestLag in the lossy check.
    int maxFrameDifference;            // lossy: decoded minus source frames, either way
    // The kind is tried at 48000 Hz only.
    bool only48k;
};

const std::vector<Kind>& kinds()
{
    // Each row gives: name, source WAV type, extension, ffmpeg arguments, expected sample code,
    // lossless, tolerance, minimum SNR, largest frame difference and 48 kHz only. 24-bit sources
    // are expected to decode as S32, and every lossy codec as FLT.
    static const std::vector<Kind> table {
        { "wav_s16", WavSampleType::int16, "wav", {}, ADEC_SAMPLE_S16, true, 0, 0, 0, false },
        { "wav_s24", WavSampleType::int24, "wav", {}, ADEC_SAMPLE_S32, true, 0, 0, 0, false },
        { "wav_s32", WavSampleType::int32, "wav", {}, ADEC_SAMPLE_S32, true, 0, 0, 0, false },
        { "wav_f32", WavSampleType::float32, "wav", {}, ADEC_SAMPLE_FLT, true, 0, 0, 0, false },
        // ffmpeg turns s16 into u8 by dropping the low byte: the loader's view is then low by up to 255.
        { "wav_u8", WavSampleType::int16, "wav", { "-c:a", "pcm_u8" }, ADEC_SAMPLE_U8, true, 255, 0, 0, false },
        { "wav_f64", WavSampleType::float32, "wav", { "-c:a", "pcm_f64le" }, ADEC_SAMPLE_DBL, true, 0, 0, 0, false },
        { "aiff", WavSampleType::int16, "aiff", { "-c:a", "pcm_s16be" }, ADEC_SAMPLE_S16, true, 0, 0, 0, false },
        { "flac16", WavSampleType::int16, "flac", { "-c:a", "flac" }, ADEC_SAMPLE_S16, true, 0, 0, 0, false },
        { "flac24", WavSampleType::int24, "flac", { "-c:a", "flac" }, ADEC_SAMPLE_S32, true, 0, 0, 0, false },
        { "alac16", WavSampleType::int16, "m4a", { "-c:a", "alac" }, ADEC_SAMPLE_S16, true, 0, 0, 0, false },
        { "alac24", WavSampleType::int24, "m4a", { "-c:a", "alac", "-sample_fmt", "s32p" }, ADEC_SAMPLE_S32, true, 0, 0, 0, false },
        { "mp3", WavSampleType::int16, "mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, ADEC_SAMPLE_FLT, false, 0, 20.0, 1152, false },
        { "aac", WavSampleType::int16, "m4a", { "-c:a", "aac", "-b:a", "192k" }, ADEC_SAMPLE_FLT, false, 0, 20.0, 1024, false },
        { "wma", WavSampleType::int16, "wma", { "-c:a", "wmav2", "-b:a", "192k" }, ADEC_SAMPLE_FLT, false, 0, 20.0, 2048, false },
        { "vorbis", WavSampleType::int16, "ogg", { "-c:a", "libvorbis", "-q:a", "6" }, ADEC_SAMPLE_FLT, false, 0, 20.0, 1024, false },
        { "opus", WavSampleType::int16, "ogg", { "-c:a", "libopus", "-b:a", "160k" }, ADEC_SAMPLE_FLT, false, 0, 20.0, 960, true },
    };
    return table;
}

struct FormatCase
{
    const Kind* kind;
    int channels;
    int sampleRate;
};

// Each kind at 1 and 2 channels and at 44100 and 48000 Hz, with only48k kinds at 48000 only: 15
// kinds × 4 plus opus × 2 makes 62 cases.
std::vector<FormatCase> formatCases()
{
    std::vector<FormatCase> cases;
    for (const auto& kind : kinds())
        for (int channels : { 1, 2 })
            for (int rate : { 44100, 48000 })
                if (! kind.only48k || rate == 48000)
                    cases.push_back ({ &kind, channels, rate });
    return cases;
}

std::string caseName (const testing::TestParamInfo<FormatCase>& info)
{
    // Gives names such as "flac24_stereo_44100". Each case needs its own name, and the kind,
    // channel and rate together give one.
    return std::string (info.param.kind->name) + (info.param.channels == 1 ? "_mono_" : "_stereo_")
         + std::to_string (info.param.sampleRate);
}

// Makes the fixture of one kind: the WAV, converted when the kind asks for it.
std::string makeFixture (const TempFolder& folder, const Kind& kind, int channels, int rate, int64_t frames,
                         std::vector<float>& signal, const pt::test::TestSignalOptions& options = {})
{
    // The fixture paths are fixed within a folder, so a second fixture made in the same folder
    // replaces the first. signal gets the interleaved float signal that was written, and the tests
    // compare decodes with it. An empty result means either the WAV or the conversion failed.
    const std::string wav = folder / "source.wav";
    signal = pt::test::writeTestWav (wav, frames, channels, rate, kind.source, options);
    if (signal.empty())
        return {};
    if (kind.ffmpegArgs.empty())
        return wav;
    const std::string converted = folder / (std::string ("converted.") + kind.extension);
    return pt::test::convertWithFfmpeg (wav, converted, kind.ffmpegArgs) ? converted : std::string();
}

const Kind& kindNamed (const std::string& name)
{
    for (const auto& kind : kinds())
        if (name == kind.name)
            return kind;
    // A misspelt kind throws and fails the test instead of quietly using another row.
    throw std::runtime_error ("no kind " + name);
}

class AdecFormats : public testing::TestWithParam<FormatCase>
{
};

TEST_P (AdecFormats, DecodesToTheSourceSignal)
{
    const auto& [kind, channels, rate] = GetParam();
    ASSERT_TRUE (adec().isLoaded()) << kAdecPath;
    TempFolder folder ("adec-format");
    // 44100 Hz gives 110267 frames.
    const int64_t sourceFrames = rate * 5 / 2 + 17; // 2.5 s, not a multiple of any codec's frame
    std::vector<float> signal;
    const std::string path = makeFixture (folder, *kind, channels, rate, sourceFrames, signal);
    ASSERT_FALSE (path.empty()) << "could not make the " << kind->name << " fixture";

    const Decoded d = decodeFile (adec(), path);
    ASSERT_TRUE (d.opened);
    EXPECT_GE (d.file.num_streams, 1);
    EXPECT_NE (d.file.format_name[0], '\0');
    // The reported duration may be off by at most 50 ms.
    EXPECT_NEAR (static_cast<double> (d.file.duration_us), sourceFrames * 1e6 / rate, 50000.0);
    ASSERT_GE (d.streamIndex, 0);
    EXPECT_EQ (d.stream.type, ADEC_STREAM_AUDIO);
    EXPECT_EQ (d.stream.sample_rate, static_cast<uint32_t> (rate));
    EXPECT_EQ (d.stream.channels, channels);
    ASSERT_EQ (d.stream.sample_format, kind->code);
    EXPECT_EQ (d.stream.bits_per_sample, 8 * bytesOfCode (kind->code));
    EXPECT_FALSE (d.overflow);
    EXPECT_FALSE (d.splitFrame);
    EXPECT_FALSE (d.endless);
    EXPECT_EQ (d.failedDecodes, 0);
    // frameBytes() is non-zero here because the sample format was asserted equal to a known code
    // just above.
    ASSERT_EQ (d.bytes.size() % static_cast<size_t> (d.frameBytes()), 0u);

    const auto expected = sourceAs16 (signal, kind->source);
    const auto decoded = decodedAs16 (d);
    if (kind->lossless)
    {
        ASSERT_EQ (d.frames(), sourceFrames);
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::abs (expected[i] - decoded[i]) > kind->tolerance && mismatches++ == 0)
                first = i;
        EXPECT_EQ (mismatches, 0u) << "first at sample " << first << ": expected " << expected[first]
                                   << ", decoded " << decoded[first];
        // caseName reads only the parameter; the index passed with it is not used.
        std::printf ("[ measured ] %s: %lld frames, %zu samples off by more than %d\n", caseName ({ GetParam(), 0 }).c_str(),
                     static_cast<long long> (d.frames()), mismatches, kind->tolerance);
    }
    else
    {
        // The ffmpeg command runs the same decoders: its output must match ours exactly,
        // which shows that no frame is dropped, duplicated or left in the decoder and that
        // the encoder delay is skipped the same way.
        const std::string reference = folder / "reference.f32";
        ASSERT_TRUE (pt::test::convertWithFfmpeg (path, reference, { "-f", "f32le", "-c:a", "pcm_f32le" }));
        std::ifstream in (reference, std::ios::binary);
        const std::vector<uint8_t> referenceBytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        EXPECT_EQ (d.bytes.size(), referenceBytes.size());
        EXPECT_TRUE (d.bytes == referenceBytes) << "the decoded samples differ from the ffmpeg command's";

        // Lags up to 3000 frames either way are searched, wider than every maxFrameDifference in
        // the table (the largest is 2048).
        const int lag = bestLag (expected, decoded, channels, 3000);
        const double snr = signalToErrorDb (expected, decoded, channels, lag);
        // Positive when the decoder returns more frames than the source held.
        const int64_t extra = d.frames() - sourceFrames;
        std::printf ("[ measured ] %s: lag %d frames, %+lld frames, signal-to-error %.1f dB\n",
                     caseName ({ GetParam(), 0 }).c_str(), lag, static_cast<long long> (extra), snr);
        EXPECT_GT (snr, kind->minSnrDb);
        EXPECT_LE (std::abs (extra), kind->maxFrameDifference);
        EXPECT_LE (std::abs (lag), kind->maxFrameDifference);
    }
}

INSTANTIATE_TEST_SUITE_P (AllKinds, AdecFormats, testing::ValuesIn (formatCases()), caseName);

// --------------------------------------------------------------------- the library itself

const std::vector<std::string>& interfaceNames()
{
    // The seventeen names the library must export, no more and no fewer. The missing-library test
    // expects 17 missing, and the libavutil test 12, which is 17 less the five allocator names.
    static const std::vector<std::string> names {
        "adec_get_version", "adec_get_ffmpeg_revision", "adec_get_audio_buffer_size", "adec_init",
        "adec_open_filename", "adec_close_file", "adec_file_info", "adec_stream_info", "adec_open_stream",
        "adec_close_stream", "adec_read", "adec_decode_audio", "av_malloc", "av_mallocz", "av_free",
        "av_freep", "av_fast_realloc"
    };
    return names;
}

std::string runAndCapture (const std::string& command)
{
    std::string output;
    // If popen fails, the text stays empty, and the asserts that search it fail.
    if (FILE* pipe = ::popen (command.c_str(), "r"))
    {
        char chunk[4096];
        size_t n;
        while ((n = std::fread (chunk, 1, sizeof chunk, pipe)) > 0)
            output.append (chunk, n);
        ::pclose (pipe);
    }
    return output;
}

std::string readWholeFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

TEST (AdecLibrary, LoadsEveryExportAndReportsItself)
{
    auto& lib = adec();
    ASSERT_TRUE (lib.isLoaded());
    EXPECT_EQ (lib.missingExports(), 0);
    EXPECT_EQ (lib.getVersion(), ADEC_VERSION);
    ASSERT_NE (lib.getFfmpegRevision(), nullptr);
    EXPECT_GT (std::strlen (lib.getFfmpegRevision()), 0u);
    // A second init after the one in adec() must still return 0.
    EXPECT_EQ (lib.init(), 0);
    // One FLAC block of 65535 frames with eight 32-bit channels is the largest packet output.
    EXPECT_GE (lib.getAudioBufferSize(), 65535 * 8 * 4);
}

TEST (AdecLibrary, ExportsExactlyTheInterfaceAtItsOwnVersion)
{
    // objdump -T lists: address, flags, section, size, version, name.
    const std::string table = runAndCapture ("objdump -T '" + kAdecPath + "'");
    // If objdump is absent or fails, its header is missing and the assertion prints whatever came
    // back.
    ASSERT_NE (table.find ("DYNAMIC SYMBOL TABLE"), std::string::npos) << table;
    std::map<std::string, std::string> defined; // name -> version
    std::istringstream lines (table);
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back (word);
        // Only symbol rows count: at least six fields, the first 16 characters long as a 64-bit
        // address is. Headers and blank lines are skipped.
        if (f.size() < 6 || f[0].size() != 16)
            continue;
        const std::string& name = f.back();
        const std::string& version = f[f.size() - 2];
        const bool undefined = line.find ("*UND*") != std::string::npos;
        if (! undefined && name != version) // the version node itself appears as an *ABS* entry
            defined[name] = version;
    }
    std::set<std::string> names;
    for (const auto& [name, version] : defined)
    {
        names.insert (name);
        // Every defined name must carry the version node ADEC_1.0.
        EXPECT_EQ (version, "ADEC_1.0") << name;
    }
    EXPECT_EQ (names, std::set<std::string> (interfaceNames().begin(), interfaceNames().end()));

    // nm agrees on the set of defined names.
    std::set<std::string> fromNm;
    std::istringstream nmLines (runAndCapture ("nm -D --defined-only '" + kAdecPath + "'"));
    while (std::getline (nmLines, line))
    {
        std::istringstream fields (line);
        std::string address, type, name;
        // nm may print a name with an @version suffix, which is cut off. Type A rows (absolute,
        // such as the version node) are left out, as with objdump above.
        if (fields >> address >> type >> name && type != "A")
            fromNm.insert (name.substr (0, name.find ('@')));
    }
    EXPECT_EQ (fromNm, names);
}

// Our allocator must serve the loader only: FFmpeg's own libraries ask for av_malloc at
// their versions and have to keep binding to libavutil. The dynamic linker's trace of a
// child process that loads the library shows where each reference went.
TEST (AdecLibrary, FfmpegKeepsBindingToItsOwnAllocator)
{
    char self[4096];
    // The test runs its own executable again as a child, filtered to one test, so the dynamic
    // linker traces the library being loaded.
    const auto n = ::readlink ("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT (n, 0);
    TempFolder folder ("adec-bindings");
    const std::string trace = folder / "ld";
    // With LD_DEBUG_OUTPUT, glibc writes the trace to files named after that path with the process
    // id added, which is why every file in the folder is read below.
    const std::string command = "LD_DEBUG=bindings LD_DEBUG_OUTPUT='" + trace + "' '" + std::string (self, static_cast<size_t> (n))
                              + "' --gtest_filter=AdecLibrary.LoadsEveryExportAndReportsItself >/dev/null 2>&1";
    // system returns 0 only if the child ran and its filtered test passed.
    ASSERT_EQ (std::system (command.c_str()), 0);

    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator (folder.path()))
        all += readWholeFile (entry.path().string());
    ASSERT_FALSE (all.empty()) << "the dynamic linker wrote no trace";

    int ffmpegToLibavutil = 0, ffmpegToAdec = 0, lookupsInAdec = 0;
    std::istringstream lines (all);
    std::string line;
    const std::set<std::string> memoryNames { "av_malloc", "av_mallocz", "av_free", "av_freep", "av_fast_realloc" };
    while (std::getline (lines, line))
    {
        // glibc's binding lines read "binding file A to B: normal symbol `name'"; the name lies
        // between the backtick and the next quote.
        const auto tick = line.find ("symbol `");
        if (line.find ("binding file ") == std::string::npos || tick == std::string::npos)
            continue;
        const auto nameStart = tick + 8;
        const std::string name = line.substr (nameStart, line.find ('\'', nameStart) - nameStart);
        if (memoryNames.count (name) == 0)
            continue;
        const auto to = line.find (" to ");
        const std::string from = line.substr (0, to), target = line.substr (to);
        // The binding side is FFmpeg when its path holds /libav or /libsw, which covers
        // libavcodec, libavformat, libavutil and libswresample.
        const bool fromFfmpeg = from.find ("/libav") != std::string::npos || from.find ("/libsw") != std::string::npos;
        if (fromFfmpeg && target.find ("libavutil.so") != std::string::npos)
            ++ffmpegToLibavutil;
        if (fromFfmpeg && target.find ("libadec.so") != std::string::npos)
        {
            ++ffmpegToAdec;
            ADD_FAILURE() << line;
        }
        if (! fromFfmpeg && target.find ("libadec.so") != std::string::npos)
            ++lookupsInAdec; // AdecSharedLibrary's dlsym of our five
    }
    EXPECT_GT (ffmpegToLibavutil, 0) << "the trace shows no FFmpeg allocator binding at all";
    EXPECT_EQ (ffmpegToAdec, 0);
    EXPECT_EQ (lookupsInAdec, 5);
}

// The loader allocates and frees its output buffer through the library; FFmpeg must go
// on working after that.
TEST (AdecLibrary, OwnAllocatorIsAlignedAndLeavesFfmpegWorking)
{
    auto& lib = adec();
    std::vector<void*> blocks;
    // Sizes from 0 to 4 MiB: each block must be non-null, 64-byte aligned and writable over its
    // whole size, which the memset does.
    for (size_t size : { 0, 1, 63, 64, 1000, 4 << 20 })
    {
        void* p = lib.avMalloc (size);
        ASSERT_NE (p, nullptr) << size;
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 64, 0u) << size;
        std::memset (p, 0xA5, size);
        blocks.push_back (p);
    }
    auto* zeroed = static_cast<uint8_t*> (lib.avMallocz (4096));
    ASSERT_NE (zeroed, nullptr);
    EXPECT_TRUE (std::all_of (zeroed, zeroed + 4096, [] (uint8_t b) { return b == 0; }));
    lib.avFree (zeroed);
    for (void* p : blocks)
        lib.avFree (p);
    // Freeing null must do nothing.
    lib.avFree (nullptr);

    unsigned int size = 0;
    // From null with size 0 it allocates, and size becomes at least the 100 asked for.
    auto* grown = static_cast<uint8_t*> (lib.avFastRealloc (nullptr, &size, 100));
    ASSERT_NE (grown, nullptr);
    EXPECT_GE (size, 100u);
    for (int i = 0; i < 100; ++i)
        grown[i] = static_cast<uint8_t> (i);
    const unsigned int firstSize = size;
    // firstSize already fits, so the same block and the same size come back.
    EXPECT_EQ (lib.avFastRealloc (grown, &size, firstSize), grown) << "enough room: the block stays";
    EXPECT_EQ (size, firstSize);
    // Growing to 100000 must keep the first 100 bytes and stay 64-byte aligned.
    auto* bigger = static_cast<uint8_t*> (lib.avFastRealloc (grown, &size, 100000));
    ASSERT_NE (bigger, nullptr);
    EXPECT_GE (size, 100000u);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (bigger) % 64, 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (bigger[i], static_cast<uint8_t> (i)) << "contents kept across growth";

    void* viaFreep = bigger;
    lib.avFreep (&viaFreep);
    EXPECT_EQ (viaFreep, nullptr);
    lib.avFreep (&viaFreep); // a second time is harmless
    lib.avFreep (nullptr);

    TempFolder folder ("adec-alloc");
    std::vector<float> signal;
    // A full decode after the allocator calls: stereo flac16 of 30000 frames must match the source
    // sample for sample.
    const std::string path = makeFixture (folder, kindNamed ("flac16"), 2, 44100, 30000, signal);
    ASSERT_FALSE (path.empty());
    const Decoded d = decodeFile (lib, path);
    EXPECT_EQ (d.frames(), 30000);
    EXPECT_EQ (decodedAs16 (d), sourceAs16 (signal, WavSampleType::int16));
}

TEST (AdecLibrary, MissingLibraryLeavesEveryCallAtItsFallback)
{
    // A path that cannot load. Every call must then return its fallback (0, null, a non-zero
    // error, outSize cleared to 0) instead of crashing.
    AdecSharedLibrary lib ("/nonexistent/folder/libadec.so");
    EXPECT_FALSE (lib.isLoaded());
    EXPECT_EQ (lib.missingExports(), 17);
    EXPECT_EQ (lib.getVersion(), 0);
    EXPECT_EQ (lib.getFfmpegRevision(), nullptr);
    EXPECT_EQ (lib.getAudioBufferSize(), 0);
    EXPECT_NE (lib.init(), 0);

    TempFolder folder ("adec-missing");
    std::vector<float> signal;
    const std::string wav = makeFixture (folder, kindNamed ("wav_s16"), 2, 44100, 1000, signal);
    ASSERT_FALSE (wav.empty());
    EXPECT_EQ (lib.openFilename (wav.c_str()), nullptr);
    struct adec_file_info fileInfo {};
    fileInfo.size = ADEC_FILE_INFO_SIZE;
    EXPECT_EQ (lib.fileInfo (nullptr, &fileInfo), -1);
    struct adec_stream_info streamInfo {};
    streamInfo.size = ADEC_STREAM_INFO_SIZE;
    EXPECT_NE (lib.streamInfo (nullptr, 0, &streamInfo), 0);
    EXPECT_EQ (lib.openStream (nullptr, 0), nullptr);
    adec_packet packet {};
    packet.size = ADEC_PACKET_SIZE;
    EXPECT_NE (lib.read (nullptr, &packet), 0);
    uint8_t data[16] {}, out[16] {};
    int outSize = sizeof out;
    EXPECT_LT (lib.decodeAudio (nullptr, data, sizeof data, out, &outSize), 0);
    EXPECT_EQ (outSize, 0);
    EXPECT_EQ (lib.avMalloc (16), nullptr);
    EXPECT_EQ (lib.avMallocz (16), nullptr);
    unsigned int size = 0;
    EXPECT_EQ (lib.avFastRealloc (nullptr, &size, 16), nullptr);
    lib.avFree (nullptr);
    lib.avFreep (nullptr);
    lib.closeStream (nullptr);
    lib.closeFile (nullptr);

    // decodeFile stops at openFilename, so opened stays false and nothing is decoded.
    const Decoded d = decodeFile (lib, wav);
    EXPECT_FALSE (d.opened);
    EXPECT_TRUE (d.bytes.empty());
}

// A library that has some of the names (here FFmpeg's libavutil, which has the five
// allocator names) binds those and keeps fallbacks for the rest.
TEST (AdecLibrary, PartialLibraryKeepsFallbacksForMissingNames)
{
    // A mapped file's path starts at the first '/' of its maps line. Every libavutil line names
    // the same file, so the last one read is used.
    ASSERT_TRUE (adec().isLoaded()); // maps libavutil into the process, so its path can be found
    std::string avutil;
    std::istringstream maps (readWholeFile ("/proc/self/maps"));
    for (std::string line; std::getline (maps, line);)
        if (auto at = line.find ('/'); at != std::string::npos && line.find ("/libavutil.so") != std::string::npos)
            avutil = line.substr (at);
    ASSERT_FALSE (avutil.empty());

    AdecSharedLibrary partial (avutil);
    EXPECT_TRUE (partial.isLoaded());
    // 17 names less the five allocator names libavutil has.
    EXPECT_EQ (partial.missingExports(), 12);
    EXPECT_EQ (partial.getVersion(), 0);
    EXPECT_EQ (partial.openFilename ("/nonexistent.wav"), nullptr);
    void* p = partial.avMalloc (32);
    EXPECT_NE (p, nullptr);
    partial.avFree (p);
}

TEST (AdecLibrary, RefusesRecordsOfAnotherSize)
{
    auto& lib = adec();
    TempFolder folder ("adec-records");
    std::vector<float> signal;
    const std::string wav = makeFixture (folder, kindNamed ("wav_s16"), 2, 44100, 5000, signal);
    ASSERT_FALSE (wav.empty());
    void* file = lib.openFilename (wav.c_str());
    ASSERT_NE (file, nullptr);

    // Sizes of 0, one below, one above and an unrelated 32 must all be refused with -1, leaving
    // the record untouched.
    for (int size : { 0, ADEC_FILE_INFO_SIZE - 1, ADEC_FILE_INFO_SIZE + 1, 32 })
    {
        struct adec_file_info info {};
        info.size = size;
        info.num_streams = 77;
        EXPECT_EQ (lib.fileInfo (file, &info), -1) << size;
        EXPECT_EQ (info.num_streams, 77) << "a refused record is left alone";
    }
    // One of the sizes is the file-info size, so a record of the other type is refused too.
    for (int size : { 0, ADEC_STREAM_INFO_SIZE - 1, ADEC_STREAM_INFO_SIZE + 1, ADEC_FILE_INFO_SIZE })
    {
        struct adec_stream_info info {};
        info.size = size;
        info.type = 77;
        EXPECT_NE (lib.streamInfo (file, 0, &info), 0) << size;
        EXPECT_EQ (info.type, 77);
    }
    adec_packet wrongPacket {};
    wrongPacket.size = ADEC_PACKET_SIZE - 1;
    EXPECT_NE (lib.read (file, &wrongPacket), 0);
    EXPECT_EQ (wrongPacket.data, nullptr);
    // Null record pointers are refused as well.
    EXPECT_EQ (lib.fileInfo (file, nullptr), -1);
    EXPECT_NE (lib.streamInfo (file, 0, nullptr), 0);
    EXPECT_NE (lib.read (file, nullptr), 0);

    // The right sizes work on the same handle, and stream numbers are checked.
    struct adec_file_info info {};
    info.size = ADEC_FILE_INFO_SIZE;
    ASSERT_EQ (lib.fileInfo (file, &info), 0);
    EXPECT_EQ (info.size, ADEC_FILE_INFO_SIZE);
    // A WAV holds exactly one stream, index 0, which makes -1, 1 and 1000 out of range below.
    ASSERT_EQ (info.num_streams, 1);
    EXPECT_STREQ (info.format_name, "wav");
    struct adec_stream_info streamInfo {};
    streamInfo.size = ADEC_STREAM_INFO_SIZE;
    EXPECT_EQ (lib.streamInfo (file, 0, &streamInfo), 0);
    EXPECT_EQ (streamInfo.type, ADEC_STREAM_AUDIO);
    for (int bad : { -1, 1, 1000 })
    {
        EXPECT_NE (lib.streamInfo (file, bad, &streamInfo), 0) << bad;
        EXPECT_EQ (lib.openStream (file, bad), nullptr) << bad;
    }
    adec_packet packet {};
    packet.size = ADEC_PACKET_SIZE;
    // The WAV's first packet belongs to stream 0 and carries data.
    EXPECT_EQ (lib.read (file, &packet), 0);
    EXPECT_EQ (packet.stream_index, 0);
    EXPECT_NE (packet.data, nullptr);
    EXPECT_GT (packet.data_size, 0);
    lib.closeFile (file);
}

// Track names hold colons, hashes, question marks and any script; none of them may be
// taken for a protocol or a URL part.
TEST (AdecLibrary, OpensFileNamesThatLookLikeUrls)
{
    TempFolder folder ("adec-names");
    // A scheme-like colon, '#' and '?' as URL fragment and query, non-ASCII text and a leading '-'
    // like a command-line option.
    for (const char* name : { "http: not a url.wav", "Artist - Title #1 (Remix)?.flac", "Ünïcødé ☃ 日本.mp3", "-i.wav" })
    {
        SCOPED_TRACE (name);
        // The extension picks the kind: wav gives wav_s16, flac gives flac16, and anything else
        // (.mp3 here) gives mp3.
        const std::string extension = std::filesystem::path (name).extension().string().substr (1);
        const Kind& kind = kindNamed (extension == "wav" ? "wav_s16" : extension == "flac" ? "flac16" : "mp3");
        std::vector<float> signal;
        const std::string made = makeFixture (folder, kind, 2, 44100, 8000, signal);
        ASSERT_FALSE (made.empty());
        const std::string path = folder / name;
        // Moved to its odd name before the next loop turn, which would otherwise overwrite it,
        // since makeFixture reuses fixed names in the folder.
        std::filesystem::rename (made, path);
        const Decoded d = decodeFile (adec(), path);
        ASSERT_TRUE (d.opened);
        // At least, not exactly, 8000 frames, since an mp3 decode may return more than the source
        // held.
        EXPECT_GE (d.frames(), 8000);
    }
}

// Missing, unreadable and broken files never crash the loader: they either fail to open
// or decode what is there and end.
TEST (AdecLibrary, BadFilesFailCleanly)
{
    auto& lib = adec();
    TempFolder folder ("adec-bad");
    std::vector<float> signal;
    const int64_t frames = 44100 * 2;
    // Makes each fixture in a scratch folder and copies it into folder under a name of its own.
    // signal is overwritten on each call, so after the last one (wav_s16) it holds that WAV's
    // signal, which wavSource relies on.
    auto makeKind = [&] (const char* kind, const char* name)
    {
        TempFolder scratch ("adec-bad-src");
        const std::string made = makeFixture (scratch, kindNamed (kind), 2, 44100, frames, signal);
        const std::string kept = folder / name;
        std::filesystem::copy_file (made, kept);
        return kept;
    };
    auto truncatedCopy = [&] (const std::string& source, double fraction, const char* name)
    {
        const std::string bytes = readWholeFile (source);
        const std::string path = folder / name;
        // Writes only the first fraction of the bytes, truncated: 0.0005 of a 352800-byte data
        // chunk plus its header is about 176 bytes.
        std::ofstream (path, std::ios::binary).write (bytes.data(), static_cast<std::streamsize> (bytes.size() * fraction));
        return path;
    };
    const std::string mp3 = makeKind ("mp3", "whole.mp3");
    const std::string flac = makeKind ("flac16", "whole.flac");
    const std::string m4a = makeKind ("aac", "whole.m4a");
    const std::string wav = makeKind ("wav_s16", "whole.wav");
    const auto wavSource = sourceAs16 (signal, WavSampleType::int16);

    // A directory with an audio extension.
    std::filesystem::create_directory (folder / "a folder.mp3");
    // A file of zero bytes.
    std::ofstream (folder / "empty.wav").flush();
    std::ofstream (folder / "text.mp3") << "This is not audio at all, only a few words of text.\n";
    {
        std::string garbage (65536, '\0');
        // A fixed seed makes the garbage the same on every run; each byte is the top byte of the
        // generator's state.
        uint32_t x = 987654321u;
        for (auto& c : garbage)
        {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char> (x >> 24);
        }
        std::ofstream (folder / "garbage.flac", std::ios::binary) << garbage;
    }

    struct Row
    {
        std::string path;
        bool mustFailToOpen;
    };
    // The first five must fail to open. The truncated copies may open or not, but none may
    // overflow or loop.
    const std::vector<Row> rows {
        { folder / "missing.mp3", true },
        { folder / "a folder.mp3", true },
        { folder / "empty.wav", true },
        { folder / "text.mp3", true },
        { folder / "garbage.flac", true },
        { truncatedCopy (wav, 0.0005, "header-cut.wav"), false },
        { truncatedCopy (wav, 0.5, "half.wav"), false },
        { truncatedCopy (mp3, 0.4, "part.mp3"), false },
        { truncatedCopy (flac, 0.3, "part.flac"), false },
        { truncatedCopy (flac, 0.01, "start.flac"), false },
        { truncatedCopy (m4a, 0.5, "half.m4a"), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const Decoded d = decodeFile (lib, row.path);
        if (row.mustFailToOpen)
        {
            EXPECT_FALSE (d.opened);
        }
        EXPECT_FALSE (d.overflow);
        EXPECT_FALSE (d.endless);
        // Holds for every row, including those that did not open and so have 0 frames.
        EXPECT_LT (d.frames(), frames) << "a cut file cannot hold the whole track";
        std::printf ("[ measured ] %s: %s, %lld frames\n", std::filesystem::path (row.path).filename().c_str(),
                     d.opened ? "opened" : "not opened", static_cast<long long> (d.frames()));
    }
    // A file cut in half still gives its first half, sample for sample.
    const Decoded half = decodeFile (lib, folder / "half.wav");
    ASSERT_TRUE (half.opened);
    // Half of 88200 frames is 44100, and the cut may land up to 10 frames away.
    EXPECT_NEAR (static_cast<double> (half.frames()), frames / 2.0, 10.0);
    const auto halfDecoded = decodedAs16 (half);
    // Compares the decoded samples with the same number of samples from the start of the source.
    EXPECT_TRUE (std::equal (halfDecoded.begin(), halfDecoded.end(), wavSource.begin()));
}

TEST (AdecLibrary, FloatWavKeepsPeaksAboveFullScale)
{
    TempFolder folder ("adec-float");
    pt::test::TestSignalOptions loud;
    // A peak of 1.6 takes the signal past ±1.0. The decoded floats must match bit for bit, and a
    // peak above 1.2 shows that the overs were not clipped.
    loud.peak = 1.6;
    std::vector<float> signal;
    const std::string wav = makeFixture (folder, kindNamed ("wav_f32"), 2, 44100, 20000, signal, loud);
    ASSERT_FALSE (wav.empty());
    const Decoded d = decodeFile (adec(), wav);
    ASSERT_TRUE (d.opened);
    ASSERT_EQ (d.stream.sample_format, ADEC_SAMPLE_FLT);
    ASSERT_EQ (d.bytes.size(), signal.size() * sizeof (float));
    std::vector<float> decoded (signal.size());
    std::memcpy (decoded.data(), d.bytes.data(), d.bytes.size());
    EXPECT_EQ (decoded, signal) << "floats pass through unchanged, overs included";
    float peak = 0.0f;
    for (float x : decoded)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 1.2f);
}

TEST (AdecLibrary, SixChannelFilesReportSixChannels)
{
    for (const char* kindName : { "wav_s16", "flac16" })
    {
        SCOPED_TRACE (kindName);
        TempFolder folder ("adec-six");
        std::vector<float> signal;
        const std::string path = makeFixture (folder, kindNamed (kindName), 6, 48000, 24000, signal);
        ASSERT_FALSE (path.empty());
        const Decoded d = decodeFile (adec(), path);
        ASSERT_TRUE (d.opened);
        EXPECT_EQ (d.stream.channels, 6);
        EXPECT_EQ (d.stream.sample_rate, 48000u);
        // 24000 frames at 48000 Hz is half a second of six interleaved channels.
        EXPECT_EQ (d.frames(), 24000);
        EXPECT_EQ (decodedAs16 (d), sourceAs16 (signal, WavSampleType::int16)) << "channel order kept";
    }
}

// Output that does not fit the caller's buffer waits for the next call: the result is the
// same as with a big buffer, and no call writes past its space or splits a frame.
TEST (AdecLibrary, SmallOutputBufferLosesNothing)
{
    TempFolder folder ("adec-small");
    std::vector<float> signal;
    const std::string flac = makeFixture (folder, kindNamed ("flac24"), 2, 44100, 50000, signal);
    ASSERT_FALSE (flac.empty());
    const Decoded whole = decodeFile (adec(), flac);
    ASSERT_EQ (whole.frames(), 50000);
    // Stereo S32 frames are 8 bytes. 8003 bytes is not a whole number of frames, 4096 is, and 8
    // holds just one. Each must give the same bytes as the full-size decode.
    for (int capacity : { 8 * 1000 + 3, 4096, 8 })
    {
        SCOPED_TRACE (capacity);
        const Decoded pieces = decodeFile (adec(), flac, capacity);
        EXPECT_FALSE (pieces.overflow);
        EXPECT_FALSE (pieces.splitFrame);
        EXPECT_FALSE (pieces.endless);
        EXPECT_EQ (pieces.failedDecodes, 0);
        EXPECT_TRUE (pieces.bytes == whole.bytes);
    }
    // Too small for one frame: the call refuses rather than looping for ever or overflowing.
    const Decoded tooSmall = decodeFile (adec(), flac, 7);
    EXPECT_FALSE (tooSmall.overflow);
    EXPECT_FALSE (tooSmall.endless);
    EXPECT_TRUE (tooSmall.bytes.empty());
}

// --------------------------------------------------------------------- tags

struct TagCase
{
    const char* kind;
    const char* formatName;
    // Every case sets this true; false would skip the genre and comment checks for that format.
    bool keepsGenreAndComment;
};

TEST (AdecLibrary, FileInfoReportsTagsAndDuration)
{
    const std::vector<TagCase> cases {
        { "mp3", "mp3", true },
        { "aac", "mov,mp4,m4a,3gp,3g2,mj2", true },
        { "alac16", "mov,mp4,m4a,3gp,3g2,mj2", true },
        { "flac16", "flac", true },
        { "vorbis", "ogg", true },
        { "opus", "ogg", true },
        { "wma", "asf", true },
    };
    const std::string title = "Tïtle ☃ – one";
    const std::string artist = "Ärtist Ωmega";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        TempFolder folder ("adec-tags");
        // A copy of the table row, so the -metadata arguments are added without changing the
        // shared table.
        Kind kind = kindNamed (c.kind);
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>> {
                 { "title", title }, { "artist", artist }, { "album", "Album Name" }, { "genre", "Techno" }, { "comment", "made by a test" } })
        {
            kind.ffmpegArgs.push_back ("-metadata");
            kind.ffmpegArgs.push_back (key + "=" + value);
        }
        std::vector<float> signal;
        const int rate = 48000;
        const std::string path = makeFixture (folder, kind, 2, rate, 3 * rate, signal);
        ASSERT_FALSE (path.empty());
        void* file = adec().openFilename (path.c_str());
        ASSERT_NE (file, nullptr);
        struct adec_file_info info {};
        info.size = ADEC_FILE_INFO_SIZE;
        ASSERT_EQ (adec().fileInfo (file, &info), 0);
        adec().closeFile (file);
        EXPECT_STREQ (info.format_name, c.formatName);
        EXPECT_EQ (info.title, title);
        EXPECT_EQ (info.artist, artist);
        EXPECT_STREQ (info.album, "Album Name");
        if (c.keepsGenreAndComment)
        {
            EXPECT_STREQ (info.genre, "Techno");
            EXPECT_STREQ (info.comment, "made by a test");
        }
        // The duration is checked to within 60 ms of 3 s.
        EXPECT_NEAR (static_cast<double> (info.duration_us), 3e6, 60000.0);
        EXPECT_GT (info.bit_rate, 0);
    }
}

bool isValidUtf8 (const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const auto c = static_cast<unsigned char> (s[i]);
        // Only the lead-byte pattern gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
        // 3, 11110xxx is 4, anything else fails. "é" is C3 A9, and C3 >> 5 is 6, so 2 bytes.
        // Overlong forms are not checked; the check only shows that no character was split.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char> (s[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST (AdecLibrary, LongTagsAreCutAtACharacterBoundary)
{
    TempFolder folder ("adec-long-tags");
    std::string longTitle, longComment;
    for (int i = 0; i < 300; ++i)
        longTitle += "é"; // 600 bytes, two per character
    for (int i = 0; i < 250; ++i)
        longComment += "\xF0\x9F\x8E\xB5"; // 1000 bytes, four per character
    Kind kind = kindNamed ("flac16");
    kind.ffmpegArgs.insert (kind.ffmpegArgs.end(), { "-metadata", "title=" + longTitle, "-metadata", "comment=" + longComment,
                                                     "-metadata", "artist=" + std::string (2000, 'a') });
    std::vector<float> signal;
    const std::string path = makeFixture (folder, kind, 1, 44100, 4410, signal);
    ASSERT_FALSE (path.empty());
    void* file = adec().openFilename (path.c_str());
    ASSERT_NE (file, nullptr);
    struct adec_file_info info {};
    info.size = ADEC_FILE_INFO_SIZE;
    ASSERT_EQ (adec().fileInfo (file, &info), 0);
    adec().closeFile (file);

    // The 2000-byte artist comes back as 511 bytes, the most a field keeps here. Longer multibyte
    // text is cut back to the last whole character within that space.
    const std::string title = info.title, comment = info.comment, artist = info.artist;
    EXPECT_EQ (title, longTitle.substr (0, 510));           // 255 whole characters in 511 bytes
    EXPECT_EQ (comment, longComment.substr (0, 740));       // 185 whole characters in 743 bytes
    EXPECT_EQ (artist, std::string (511, 'a'));
    EXPECT_TRUE (isValidUtf8 (title));
    EXPECT_TRUE (isValidUtf8 (comment));
}

// --------------------------------------------------------------------- where the library is found

TEST (AdecSharedLibraryPath, EnvironmentOverridesTheModuleFolder)
{
    ::setenv ("PLATTERAMA_ADEC_PATH", "/some/where/libadec-test.so", 1);
    // The environment variable wins. It is removed again at once so later tests see the default.
    EXPECT_EQ (AdecSharedLibrary::defaultPath(), "/some/where/libadec-test.so");
    ::unsetenv ("PLATTERAMA_ADEC_PATH");

    // This test program holds the code, so its folder is where the library is looked for.
    char self[4096];
    const auto n = ::readlink ("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT (n, 0);
    const std::string exe (self, static_cast<size_t> (n));
    // Without the variable, the path is libadec.so in the folder of the running executable.
    EXPECT_EQ (AdecSharedLibrary::defaultPath(), exe.substr (0, exe.rfind ('/')) + "/libadec.so");
}

} // namespace
