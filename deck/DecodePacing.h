#pragma once
// The loader's two per-packet counters.
//
// `sinceYield` counts the frames decoded since the loader last gave the machine a
// breather; past 8192 it asks for a pause and restarts. After every packet the running
// `sinceYield` is added to a second total, and the first time that total passes
// 1,310,720 the deck hears that a first part of the track is ready. Because the running
// count is added (not the packet's frames), the total grows faster than the frame count
// when packets are small: with 1152-frame packets the notice comes after about 374,000
// frames (8.5 s at 44.1 kHz), with 4096-frame packets after about 1.3 million. Listeners
// only need "enough to start playing", and stored analysis files and peers never see
// this total, so the rule is kept as the loader has always counted.
//
// One exception: a packet of more than 8192 frames pauses on its own, leaving the running
// count at zero, so a file made of such packets would never hear the notice. The notice
// therefore also comes once the decoded frames themselves pass the same figure.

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
        if (sinceYield > kYieldFrames)
        {
            step.pause = true;
            sinceYield = 0;
        }

        total += sinceYield;
        decoded += frames;
        if (! announced && (total > kFirstPartTotal || decoded > kFirstPartTotal))
        {
            announced = true;
            step.firstPartReady = true;
        }
        return step;
    }

private:
    int sinceYield = 0;
    std::int64_t total = 0;
    std::int64_t decoded = 0;
    bool announced = false;
};

} // namespace pt
