#pragma once
// The deck's two ring buffers: stretched (or plainly played) output waiting for the
// engine to take a block. Power-of-two size with a mask; the audio thread alone writes
// and reads them, so the indices are plain integers.

#include <cstdint>
#include <vector>

namespace pt
{

class StereoRing
{
public:
    explicit StereoRing (int capacityPowerOfTwo = 32768)
        : left (size_t (capacityPowerOfTwo), 0.0f), right (size_t (capacityPowerOfTwo), 0.0f),
          mask (std::uint32_t (capacityPowerOfTwo - 1)) {}

    int size() const noexcept { return int (writeIndex - readIndex); }
    int capacity() const noexcept { return int (mask + 1); }
    int space() const noexcept { return capacity() - size(); }

    void write (const float* l, const float* r, int n) noexcept
    {
        for (int i = 0; i < n; ++i, ++writeIndex)
        {
            left[writeIndex & mask] = l[i];
            right[writeIndex & mask] = r[i];
        }
    }

    void read (float* l, float* r, int n) noexcept
    {
        for (int i = 0; i < n; ++i, ++readIndex)
        {
            l[i] = left[readIndex & mask];
            r[i] = right[readIndex & mask];
        }
    }

    /** The last `n` frames already read (what was just heard), oldest first. Frames the
        ring never held read as silence. */
    void copyHeard (float* l, float* r, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const std::uint32_t back = std::uint32_t (n - i);
            const bool held = back <= readIndex && back <= mask + 1;
            const auto at = (readIndex - back) & mask;
            l[i] = held ? left[at] : 0.0f;
            r[i] = held ? right[at] : 0.0f;
        }
    }

    void reset() noexcept { writeIndex = readIndex = 0; }
    /** Drops what waits unread, keeping what was heard. */
    void discardUnread() noexcept { writeIndex = readIndex; }

private:
    std::vector<float> left, right;
    std::uint32_t mask;
    std::uint32_t writeIndex = 0, readIndex = 0;
};

} // namespace pt
