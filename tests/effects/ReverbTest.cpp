// The reverb: tuning scaled to the rate, the dry path at wet 0, freeze, and a tail that
// ends in exact silence, never in denormals.

#include "effects/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pt
{
namespace
{

TEST (Reverb, BufferLengthsFollowTheRate)
{
    Reverb reverb;
    reverb.prepare (44100.0, 512);
    EXPECT_EQ (reverb.combLength (0, 0), 1116);
    EXPECT_EQ (reverb.combLength (1, 0), 1116 + 23);
    EXPECT_EQ (reverb.allPassLength (0, 3), 225);

    reverb.prepare (48000.0, 512);   // no allocation: buffers were sized for 192 kHz
    EXPECT_EQ (reverb.combLength (0, 0), 1214);
    EXPECT_EQ (reverb.combLength (0, 7), 1617 * 48000 / 44100);
    EXPECT_EQ (reverb.allPassLength (1, 0), (556 + 23) * 48000 / 44100);

    reverb.prepare (192000.0, 512);
    EXPECT_EQ (reverb.combLength (1, 7), (1617 + 23) * 192000 / 44100);
}

std::vector<float> noise (int n, unsigned seed)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = float (int (seed >> 8) - (1 << 23)) / float (1 << 23) * 0.5f;
    }
    return x;
}

TEST (Reverb, WetZeroPassesTheInput)
{
    Reverb reverb;
    reverb.prepare (44100.0, 512);
    reverb.setParameter (0, 0.0f);
    reverb.setParameter (4, 0.0f);
    reverb.setDry (0.5f);   // dry gain 1: the input itself
    auto l = noise (8192, 1), r = noise (8192, 2);
    const auto inL = l, inR = r;
    for (int done = 0; done < 8192; done += 512)
        reverb.process (l.data() + done, r.data() + done, 512);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_NEAR (l[i], inL[i], 1e-6f) << i;
        ASSERT_NEAR (r[i], inR[i], 1e-6f) << i;
    }
}

TEST (Reverb, FreezeHoldsTheTailAndTakesNoInput)
{
    // Two reverbs with the same history; after the freeze one gets loud input, the other
    // silence. Their wet outputs must stay identical, and the tail must not decay.
    Reverb a, b;
    for (auto* rv : { &a, &b })
    {
        rv->prepare (44100.0, 512);
        rv->setParameter (4, 0.0f);
        rv->setDry (0.0f);
        rv->setParameter (0, 1.0f);
    }
    auto l = noise (22016, 3), r = noise (22016, 4);
    auto l2 = l, r2 = r;
    a.process (l.data(), r.data(), int (l.size()));
    b.process (l2.data(), r2.data(), int (l2.size()));

    a.setMode (1.0f);
    b.setMode (1.0f);
    auto energy = [] (const std::vector<float>& x) { double e = 0; for (float v : x) e += double (v) * v; return e; };
    double first = 0.0, last = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        auto loudL = noise (512, 10u + unsigned (block)), loudR = noise (512, 99u + unsigned (block));
        std::vector<float> quietL (512, 0.0f), quietR (512, 0.0f);
        a.process (loudL.data(), loudR.data(), 512);
        b.process (quietL.data(), quietR.data(), 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (loudL[size_t (i)], quietL[size_t (i)]) << block << " " << i;
        if (block == 10) first = energy (quietL);
        if (block == 199) last = energy (quietL);
    }
    EXPECT_GT (first, 1e-3);
    EXPECT_NEAR (last / first, 1.0, 0.5);   // still ringing two seconds later
}

TEST (Reverb, TailEndsInExactSilence)
{
    Reverb reverb;
    reverb.prepare (48000.0, 512);
    reverb.setParameter (3, 1.0f);   // the largest room
    reverb.setParameter (4, 0.0f);
    auto l = noise (4096, 5), r = noise (4096, 6);
    reverb.process (l.data(), r.data(), 4096);

    std::vector<float> sl (512), sr (512);
    for (int block = 0; block < 48000 * 40 / 512; ++block)
    {
        std::fill (sl.begin(), sl.end(), 0.0f);
        std::fill (sr.begin(), sr.end(), 0.0f);
        reverb.process (sl.data(), sr.data(), 512);
        for (float v : sl)
            ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL);
    }
    for (float v : sl)
        EXPECT_EQ (v, 0.0f);
}

} // namespace
} // namespace pt
