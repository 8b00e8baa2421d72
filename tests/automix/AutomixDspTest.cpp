#include "automix/BassCut.h"
#include "automix/MusicBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pt::automix
{
namespace
{

double gainDb (double hz, float bass, double rate)
{
    BassCut cut;
    cut.prepare (rate);
    const int n = int (rate);   // one second; the first half settles
    std::vector<float> l (static_cast<size_t> (n)), r (static_cast<size_t> (n)), g (static_cast<size_t> (n), bass);
    for (int i = 0; i < n; ++i)
        l[size_t (i)] = r[size_t (i)] = float (std::sin (2.0 * M_PI * hz * i / rate));
    cut.process (l.data(), r.data(), g.data(), n);
    double in = 0.0, out = 0.0;
    for (int i = n / 2; i < n; ++i)
    {
        const double x = std::sin (2.0 * M_PI * hz * i / rate);
        in += x * x;
        out += double (l[size_t (i)]) * l[size_t (i)];
        EXPECT_EQ (l[size_t (i)], r[size_t (i)]);
    }
    return 10.0 * std::log10 (out / in);
}

TEST (BassCut, HoldsOutTheLowBandAndGivesTheVoiceBackWhole)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_LT (gainDb (50.0, 0.0f, rate), -35.0);
        EXPECT_LT (gainDb (90.0, 0.0f, rate), -20.0);
        EXPECT_NEAR (gainDb (2000.0, 0.0f, rate), 0.0, 0.1);
        EXPECT_NEAR (gainDb (50.0, 1.0f, rate), 0.0, 1e-4);
        EXPECT_NEAR (gainDb (2000.0, 1.0f, rate), 0.0, 1e-4);
    }

    // At full bass the voice passes sample for sample, so handing it over is seamless.
    BassCut cut;
    cut.prepare (44100.0);
    std::vector<float> l (777), r (777), g (777, 1.0f);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = float (std::sin (0.01 * double (i)) * 0.9 + ((i * 7919) % 13) * 0.01);
    const auto original = l;
    cut.process (l.data(), r.data(), g.data(), int (l.size()));
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_NEAR (l[i], original[i], 1e-6f);
}

TEST (MusicBounds, SkipsLeadingAndTrailingSilence)
{
    // Frames 200..699 carry sound on one channel or the other, loud only on every third
    // frame (201 is the first loud one, 699 the last); a frame at the floor is not sound.
    std::vector<std::int16_t> x (2 * 1000, 0);
    for (int i = 200; i < 700; ++i)
        x[size_t (2 * i + (i % 2))] = std::int16_t (i % 3 == 0 ? -3000 : 20);
    x[2 * 850 + 1] = MusicBounds::kFloor;
    auto b = MusicBounds::measure (x.data(), 1000);
    EXPECT_EQ (b.start, 201.0);
    EXPECT_EQ (b.end, 700.0);
    b = MusicBounds::measure (x.data(), 0);
    EXPECT_EQ (b.end, 0.0);
    std::vector<std::int16_t> silent (200, 3);
    b = MusicBounds::measure (silent.data(), 100);
    EXPECT_EQ (b.start, 0.0);
    EXPECT_EQ (b.end, 0.0);
}

} // namespace
} // namespace pt::automix
