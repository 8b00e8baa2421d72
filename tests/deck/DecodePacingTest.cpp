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
    // 1152 (MP3): the count runs 1152..9216 and adds 41,472 a 9,216-frame cycle; 31
    // cycles and 7 packets pass 1,310,720. 4096 (FLAC): 4096 + 8192 + 12288 a 12,288-frame
    // cycle; 53 cycles and 2 packets. 1024: 46,080 a 9,216-frame cycle; 28 cycles and 6.
    const Case cases[] = {
        { 1152, 31 * 9216 + 7 * 1152, 26460000 / 9216 },
        { 4096, 53 * 12288 + 2 * 4096, 26460000 / 12288 },
        { 1024, 28 * 9216 + 6 * 1024, 26460000 / 9216 },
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

TEST (DecodePacing, PacketsLargerThanThePauseStepAnnounceAtTheFrameCount)
{
    // Every 16384-frame packet pauses on its own; each still adds its frames first.
    const auto run = feed (16384, 4000000);
    EXPECT_EQ (run.notices, 1);
    EXPECT_EQ (run.framesAtNotice, 81 * 16384);   // the first multiple past 1,310,720
    EXPECT_EQ (run.pauses, int ((4000000 + 16383) / 16384));
}

TEST (DecodePacing, ShortTrackNeverHearsItAndResetStartsOver)
{
    EXPECT_EQ (feed (1152, 250000).notices, 0);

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
