// Decoded samples of every format and channel count into the store's 16-bit stereo frames.

#include "deck/SampleConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pt
{
namespace
{

using Frames = std::vector<std::pair<int, int>>;
using Bytes = std::vector<unsigned char>;

// Copies the values' in-memory bytes, so the buffer holds host-endian samples, as a decoder would
// hand them over.
template <typename T>
Bytes bytesOf (std::initializer_list<T> values)
{
    Bytes bytes (values.size() * sizeof (T));
    std::memcpy (bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Converts into a destination with guard values around it; returns the frames written and
// checks that nothing beyond them was touched.
Frames convertChecked (const Bytes& bytes, int format, int channels, int maxFrames = 1000)
{
    constexpr std::int16_t kGuard = 0x5A5A;
    // Room for 1000 stereo frames plus 8 spare samples, all set to kGuard; with the default
    // maxFrames of 1000, everything past the written frames must still read kGuard.
    std::vector<std::int16_t> out (2 * 1000 + 8, kGuard);
    const int written = SampleConverter::convert (bytes.data(), int (bytes.size()), format, channels, out.data(), maxFrames);

    Frames frames;
    for (int i = 0; i < written; ++i)
        frames.emplace_back (out[size_t (2 * i)], out[size_t (2 * i + 1)]);
    // The scan starts after the 2*written samples returned; a negative return is clamped to zero
    // so the whole buffer is checked. break reports only the first stray write.
    for (size_t i = size_t (2 * std::max (written, 0)); i < out.size(); ++i)
        if (out[i] != kGuard)
        {
            ADD_FAILURE() << "sample " << i << " beyond the written frames was changed";
            break;
        }
    return frames;
}

struct Case
{
    std::string name;
    // Format codes as the cases use them: 0 unsigned 8-bit, 1 signed 16-bit, 2 signed 32-bit, 3
    // float, 4 double; any other code stores nothing.
    int format;
    int channels;
    Bytes bytes;
    // (left, right) pairs; a mono input is copied to both sides. Floats: 0.25*32767 = 8191.75
    // rounds to 8192; 1e-5 gives 0.33, so 0; 2e-5 gives 0.66, so 1; 0.999 gives 32734; -0.001
    // gives -33. -1.0 maps to -32767, not -32768, so clipping is symmetric. Nine stereo floats
    // make four frames, and the ninth value is dropped.
    Frames expected;
};

// Non-finite inputs check that NaN becomes 0 and that infinities clip to plus or minus 32767.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<Case> cases()
{
    // Worked integer cases: u8 0 gives (0-128)*256 = -32768, 255 gives 127*256 = 32512, and 129
    // gives 256. Five u8 stereo bytes make two frames, and the odd byte is dropped. s32 keeps the
    // top 16 bits by truncation: 0x0001FFFF gives 1, 0x00008000 gives 0, and 0xFEDC0000 gives
    // 0xFEDC, i.e. -0x0124.
    return {
        // Unsigned 8-bit: centre 128 is silence.
        { "u8 mono", 0, 1, bytesOf<std::uint8_t> ({ 0, 128, 255, 127 }),
          { { -32768, -32768 }, { 0, 0 }, { 32512, 32512 }, { -256, -256 } } },
        { "u8 stereo", 0, 2, bytesOf<std::uint8_t> ({ 0, 255, 128, 129, 7 }),
          { { -32768, 32512 }, { 0, 256 } } },

        { "s16 mono", 1, 1, bytesOf<std::int16_t> ({ -32768, 32767, 5 }),
          { { -32768, -32768 }, { 32767, 32767 }, { 5, 5 } } },
        { "s16 stereo", 1, 2, bytesOf<std::int16_t> ({ 1, -1, 32767, -32768, 99 }),
          { { 1, -1 }, { 32767, -32768 } } },

        // Signed 32-bit: the upper half, sign included.
        { "s32 mono", 2, 1, bytesOf<std::int32_t> ({ 0x7FFFFFFF, std::numeric_limits<std::int32_t>::min(), 0x0001FFFF, -1, 0x00008000 }),
          { { 32767, 32767 }, { -32768, -32768 }, { 1, 1 }, { -1, -1 }, { 0, 0 } } },
        { "s32 stereo", 2, 2, bytesOf<std::int32_t> ({ 0x12345678, std::int32_t (0xFEDC0000u), -65536, 65535 }),
          { { 0x1234, -0x0124 }, { -1, 0 } } },

        // Floats: x 32767, clipped (never wrapped), rounded to nearest; NaN is silence.
        { "float mono", 3, 1, bytesOf<float> ({ 0.0f, 1.0f, -1.0f, 1.5f, -2.0f, 0.25f, -0.25f, kNan, kInf, -kInf, 1e-5f, 2e-5f }),
          { { 0, 0 }, { 32767, 32767 }, { -32767, -32767 }, { 32767, 32767 }, { -32767, -32767 },
            { 8192, 8192 }, { -8192, -8192 }, { 0, 0 }, { 32767, 32767 }, { -32767, -32767 }, { 0, 0 }, { 1, 1 } } },
        { "float stereo", 3, 2, bytesOf<float> ({ 1.25f, -1.25f, 0.5f, -0.5f, kNan, 0.999f, -0.001f, 100.0f, 0.75f }),
          { { 32767, -32767 }, { 16384, -16384 }, { 0, 32734 }, { -33, 32767 } } },
        { "double mono", 4, 1, bytesOf<double> ({ 0.0, 1.0, -3.0, 0.25, std::nan (""), 0.5 / 32767.0 + 1e-9, -1e300 }),
          { { 0, 0 }, { 32767, 32767 }, { -32767, -32767 }, { 8192, 8192 }, { 0, 0 }, { 1, 1 }, { -32767, -32767 } } },
        { "double stereo", 4, 2, bytesOf<double> ({ 1.0000001, -0.5, 0.1, -0.1, 2.0, -2.0 }),
          { { 32767, -16384 }, { 3277, -3277 }, { 32767, -32767 } } },

        // More than two channels (or none) stores nothing, whatever the format.
        { "u8 6ch", 0, 6, Bytes (60, 200), {} },
        { "s16 6ch", 1, 6, bytesOf<std::int16_t> ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }), {} },
        { "s32 6ch", 2, 6, Bytes (48, 1), {} },
        { "float 6ch", 3, 6, bytesOf<float> ({ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }), {} },
        { "double 6ch", 4, 6, bytesOf<double> ({ 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 }), {} },
        { "s16 no channels", 1, 0, bytesOf<std::int16_t> ({ 1, 2 }), {} },
        { "s16 3ch", 1, 3, bytesOf<std::int16_t> ({ 1, 2, 3 }), {} },

        // Unknown format codes and partial frames store nothing.
        { "format 5", 5, 2, Bytes (16, 1), {} },
        { "format -1", -1, 2, Bytes (16, 1), {} },
        { "double stereo partial frame", 4, 2, Bytes (15, 0), {} },
    };
}

TEST (SampleConverter, ConvertsEveryFormatAndChannelCount)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // Through convertChecked, each case also proves that nothing past the returned frames was
        // written.
        EXPECT_EQ (convertChecked (c.bytes, c.format, c.channels), c.expected);
    }
}

TEST (SampleConverter, StopsAtTheFramesTheDestinationHolds)
{
    const Bytes six = bytesOf<std::int16_t> ({ 1, 2, 3, 4, 5, 6 });
    // maxFrames caps the output: six stereo samples are three frames, but only two fit; in mono a
    // limit of 1 writes one frame, duplicated; a limit of 0 writes nothing.
    EXPECT_EQ (convertChecked (six, 1, 2, 2), (Frames { { 1, 2 }, { 3, 4 } }));
    EXPECT_EQ (convertChecked (six, 1, 1, 1), (Frames { { 1, 1 } }));
    EXPECT_TRUE (convertChecked (six, 1, 2, 0).empty());

    const Bytes floats = bytesOf<float> ({ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
    EXPECT_EQ (convertChecked (floats, 3, 2, 3).size(), 3u);
    // The same cap on the float path: 5 stereo frames are cut to 3, and 10 mono frames to 9.
    EXPECT_EQ (convertChecked (floats, 3, 1, 9).size(), 9u);
}

// Long runs go through the wide path and the leftover values through the narrow one; both
// must round and clip alike, wherever in memory the decoder's buffer starts.
TEST (SampleConverter, LongUnalignedFloatRunsMatchTheRuleSampleBySample)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> level (-1.3, 1.3);
    // 2001 samples: 2001 mono frames, or 1000 stereo frames with one value left over.
    constexpr int kSamples = 2 * 1000 + 1;  // stereo with a partial frame at the end

    auto expected = [] (double x)
    {
        // The reference rule: scale by 32767, clip to plus or minus 32767, then round to nearest
        // with nearbyint. The input range of plus or minus 1.3 makes some values clip.
        const double v = std::min (32767.0, std::max (-32767.0, x * 32767.0));
        return int (std::nearbyint (v));
    };

    std::vector<double> values (kSamples);
    for (auto& v : values)
        v = level (random);

    for (const int channels : { 1, 2 })
    {
        for (const int format : { 3, 4 })
        {
            SCOPED_TRACE ("format " + std::to_string (format) + ", channels " + std::to_string (channels));
            const size_t size = format == 3 ? 4 : 8;
            // The extra leading byte, skipped when converting, puts every sample one byte off its
            // natural alignment.
            Bytes bytes (1 + kSamples * size);  // one byte in: no alignment at all
            for (int i = 0; i < kSamples; ++i)
            {
                if (format == 3)
                {
                    // Narrowing to float here, and again in the expected value below, makes both
                    // sides round the same float.
                    const float f = float (values[size_t (i)]);
                    std::memcpy (bytes.data() + 1 + i * size, &f, size);
                }
                else
                    std::memcpy (bytes.data() + 1 + i * size, &values[size_t (i)], size);
            }

            // 2*kSamples holds the 2001 mono frames, each written as two samples.
            std::vector<std::int16_t> out (2 * kSamples);
            const int frames = SampleConverter::convert (bytes.data() + 1, int (kSamples * size), format, channels, out.data(), kSamples);
            // maxFrames of kSamples never limits, so the count shows the rule for partial frames:
            // 2001/2 = 1000 stereo frames.
            ASSERT_EQ (frames, kSamples / channels);

            for (int f = 0; f < frames; ++f)
            {
                const double left = format == 3 ? double (float (values[size_t (f * channels)])) : values[size_t (f * channels)];
                // Mono input is expected in both output channels.
                const double right = channels == 1 ? left
                                   : format == 3 ? double (float (values[size_t (f * 2 + 1)])) : values[size_t (f * 2 + 1)];
                // ASSERT stops at the first mismatched frame, so one bad rule does not print
                // thousands of failures.
                ASSERT_EQ (out[size_t (2 * f)], expected (left)) << "frame " << f;
                ASSERT_EQ (out[size_t (2 * f + 1)], expected (right)) << "frame " << f;
            }
        }
    }
}

} // namespace
} // namespace pt
