#pragma once
// The loader's two per-packet counters.
//
// `sinceYield` counts the frames decoded since the loader last gave the machine a
// breather. After every packet the running `sinceYield` is added to a second total, and
// the first time that total passes 1,310,720 the deck hears that a first part of the
// track is ready; past 8192 the count asks for a pause and restarts. Because the running
// count is added (not the packet's frames), the total grows faster than the frame count
// when packets are small: with 1152-frame packets the notice comes after about 294,000
// frames (6.7 s at 44.1 kHz), with 4096-frame packets after about 660,000, and never
// later than 1,310,720 frames. Listeners only need "enough to start playing", and stored
// files and peers never see this total.

#include <cstdint>

namespace pt
{

class DecodePacing
{
public:
    static constexpr int kYieldFrames = 8192;
    static constexpr std::int64_t kFirstPartTotal = 1310720;

    struct Step
    {
        bool pause = false;          ///< time to give the machine a breather
        bool firstPartReady = false; ///< true on exactly one packet per load
    };

    void reset() noexcept { *this = {}; }

    Step afterPacket (int frames) noexcept
    {
        Step step;
        sinceYield += frames;

        total += sinceYield;
        if (! announced && total > kFirstPartTotal)
        {
            announced = true;
            step.firstPartReady = true;
        }

        if (sinceYield > kYieldFrames)
        {
            step.pause = true;
            sinceYield = 0;
        }
        return step;
    }

private:
    int sinceYield = 0;
    std::int64_t total = 0;
    bool announced = false;
};

} // namespace pt
