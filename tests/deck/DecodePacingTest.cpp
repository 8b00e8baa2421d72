// The loader's pause and first-part counters, fed packet by packet.

#include "deck/DecodePacing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pt
{
namespace
{
struct Run
{
    std::int64_t framesAtNotice = 0;
    int notices = 0;
    int pauses = 0;
};

Run feed (int packetFrames, std::int64_t totalFrames)
{
    DecodePacing pacing;
    Run run;
    std::int64_t frames = 0;
    while (frames < totalFrames)
    {
        frames += packetFrames;
        const auto step = pacing.afterPacket (packetFrames);
        run.pauses += step.pause ? 1 : 0;
        if (step.firstPartReady)
        {
            if (run.notices++ == 0)
            {
                run.framesAtNotice = frames;
            }
        }
    }
    return run;
}

TEST (DecodePacing, FirstPartTotalAddsTheRunningCountAfterEveryPacket)
{
    struct Case { int packetFrames; std::int64_t framesAtNotice; int pausesIn10Min; };
    // 1152 (MP3): the count runs 1152..8064 then pauses, adding 32,256 a 9,216-frame
    // cycle; 40 cycles and 6 packets pass 1,310,720. 4096 (FLAC): 4096 + 8192 + 0 a
    // 12,288-frame cycle, so the total keeps pace with the frames.
    const Case cases[] = {
        { 1152, 40 * 9216 + 6 * 1152, 26460000 / 9216 },
        { 4096, 1310720, 26460000 / 12288 },
        { 1024, 35 * 9216 + 6 * 1024, 26460000 / 9216 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.packetFrames);
        const auto run = feed (c.packetFrames, 26460000);
        EXPECT_EQ (run.notices, 1);
        EXPECT_EQ (run.framesAtNotice, c.framesAtNotice);
        EXPECT_LT (run.framesAtNotice, 1310721);
        EXPECT_NEAR (run.pauses, c.pausesIn10Min, 1);
    }
}

TEST (DecodePacing, PacketsLargerThanThePauseStepStillAnnounceTheFirstPart)
{
    // Every 16384-frame packet pauses and leaves the running count at zero.
    const auto run = feed (16384, 4000000);
    EXPECT_EQ (run.notices, 1);
    EXPECT_EQ (run.framesAtNotice, 81 * 16384);   // the first multiple past 1,310,720
    EXPECT_EQ (run.pauses, int ((4000000 + 16383) / 16384));
}

TEST (DecodePacing, ShortTrackNeverHearsItAndResetStartsOver)
{
    EXPECT_EQ (feed (1152, 300000).notices, 0);

    DecodePacing pacing;
    int notices = 0;
    for (int load = 0; load < 2; ++load)
    {
        pacing.reset();
        for (int i = 0; i < 2000; ++i)
            notices += pacing.afterPacket (1152).firstPartReady ? 1 : 0;
    }
    EXPECT_EQ (notices, 2);
}

} // namespace
} // namespace pt
