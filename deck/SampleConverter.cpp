/*
 * Converts decoder packets of five sample formats into interleaved 16-bit stereo frames. convert
 * rejects unknown formats and channel counts, then caps the frame count by both the whole frames
 * in the buffer and maxFrames. Stereo input goes through convertRun straight into the destination.
 * Mono input is converted in chunks of up to 256 values into a stack buffer, and each value is
 * then written to both channels. With SSE2, float and double input is converted four values at a
 * time, and a scalar tail clamps and rounds the same way.
 */
#include "deck/SampleConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace pt
{

namespace
{
enum Format { kU8 = 0, kS16 = 1, kS32 = 2, kFloat = 3, kDouble = 4 };

// Reads through memcpy because packet bytes need not be aligned for T.
template <typename T>
T read (const unsigned char* p) noexcept
{
    T value;
    std::memcpy (&value, p, sizeof value);
    return value;
}

std::int16_t fromReal (double x) noexcept
{
    double v = x * 32767.0;  // exact for float input: 24 + 15 significant bits
    // Only NaN compares unequal to itself, so NaN gives 0 here rather than reaching the clamp.
    if (v != v)
        return 0;
    // The clamp is symmetric, so -1.0 gives -32767, not -32768; 1.5 gives 49150.5, clamped to
    // 32767.
    v = std::min (32767.0, std::max (-32767.0, v));
    return std::int16_t (std::lrint (v));  // the default rounding mode: nearest, ties to even
}

#if defined(__SSE2__)
// Two doubles to two int32 in lanes 0 and 1 (lanes 2 and 3 are 0).
inline __m128i realToInt32 (__m128d v) noexcept
{
    const __m128d scaled = _mm_mul_pd (v, _mm_set1_pd (32767.0));
    // cmpord is all ones for lanes that are not NaN, so the AND turns a NaN lane into +0.0,
    // matching fromReal.
    const __m128d notNan = _mm_and_pd (scaled, _mm_cmpord_pd (scaled, scaled));
    const __m128d clamped = _mm_min_pd (_mm_max_pd (notNan, _mm_set1_pd (-32767.0)), _mm_set1_pd (32767.0));
    return _mm_cvtpd_epi32 (clamped);  // rounds like lrint: nearest, ties to even
}

inline void storeFour (std::int16_t* out, __m128i lowPair, __m128i highPair) noexcept
{
    // Joins lanes 0 and 1 of both pairs into four int32. The pack's saturation never triggers
    // after the clamp, and storel writes only the low four int16.
    const __m128i four = _mm_unpacklo_epi64 (lowPair, highPair);
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), _mm_packs_epi32 (four, four));
}
#endif

// A run of samples, one output value per input value.
void convertRun (const unsigned char* in, int count, int format, std::int16_t* out) noexcept
{
    int i = 0;
    switch (format)
    {
        case kU8:
            for (; i < count; ++i)
                out[i] = std::int16_t ((int (in[i]) - 128) * 256);
            break;

        case kS16:
            std::memcpy (out, in, sizeof (std::int16_t) * size_t (count));
            break;

        case kS32:
            for (; i < count; ++i)
                out[i] = std::int16_t (read<std::int32_t> (in + 4 * i) >> 16);
            break;

        case kFloat:
#if defined(__SSE2__)
            // Whole groups of four go here; the shared i leaves the last 0 to 3 values to the
            // scalar loop.
            for (; i + 4 <= count; i += 4)
            {
                const __m128 x = _mm_loadu_ps (reinterpret_cast<const float*> (in + 4 * i));
                // The low two floats are widened first; movehl brings the upper two down for the
                // second pair.
                storeFour (out + i, realToInt32 (_mm_cvtps_pd (x)), realToInt32 (_mm_cvtps_pd (_mm_movehl_ps (x, x))));
            }
#endif
            for (; i < count; ++i)
                out[i] = fromReal (read<float> (in + 4 * i));
            break;

        case kDouble:
#if defined(__SSE2__)
            for (; i + 4 <= count; i += 4)
            {
                const double* p = reinterpret_cast<const double*> (in + 8 * i);
                storeFour (out + i, realToInt32 (_mm_loadu_pd (p)), realToInt32 (_mm_loadu_pd (p + 2)));
            }
#endif
            for (; i < count; ++i)
                out[i] = fromReal (read<double> (in + 8 * i));
            break;

        default:
            break;
    }
}
} // namespace

int SampleConverter::bytesPerSample (int sampleFormat) noexcept
{
    switch (sampleFormat)
    {
        case kU8:     return 1;
        case kS16:    return 2;
        case kS32:    return 4;
        case kFloat:  return 4;
        case kDouble: return 8;
        default:      return 0;
    }
}

int SampleConverter::convert (const void* samples, int numBytes, int sampleFormat, int numChannels,
                              std::int16_t* destination, int maxFrames) noexcept
{
    const int sampleBytes = bytesPerSample (sampleFormat);
    if (sampleBytes == 0 || (numChannels != 1 && numChannels != 2) || numBytes <= 0 || maxFrames <= 0)
        return 0;

    // Integer division drops a partial frame: 10 bytes of stereo 16-bit input (4 bytes per frame)
    // give 2 frames.
    const int frames = std::min (numBytes / (sampleBytes * numChannels), maxFrames);
    const auto* in = static_cast<const unsigned char*> (samples);

    if (numChannels == 2)
    {
        convertRun (in, 2 * frames, sampleFormat, destination);
        return frames;
    }

    // Mono: convert a chunk, then write each value to both channels.
    constexpr int kChunk = 256;
    std::int16_t chunk[kChunk];
    for (int done = 0; done < frames;)
    {
        const int n = std::min (kChunk, frames - done);
        // Mono input has one sample per frame, so its byte offset is done times sampleBytes.
        convertRun (in + size_t (done) * size_t (sampleBytes), n, sampleFormat, chunk);
        // Each output frame takes two int16, which is why the offset is doubled.
        std::int16_t* out = destination + 2 * size_t (done);
        for (int k = 0; k < n; ++k)
            out[2 * k] = out[2 * k + 1] = chunk[k];
        done += n;
    }
    return frames;
}

} // namespace pt
