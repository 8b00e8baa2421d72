/*
 * Tests Env, the beat-position envelope whose points each carry an x, a level, a tension and the
 * type of the segment they end. The tests check the value each shape gives between two points,
 * evaluation on and beyond points, and deleting or adding points with the marker indices. They
 * also cover the stored forms: toBlob/fromBlob bytes and toText/fromText hex. Bad text must be
 * refused without changing the target, and out-of-range fields must read back bounded so that
 * evaluate stays finite.
 */
#include "envelopes/Env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace pt
{
namespace
{

/** A two-point envelope rising 0 -> 1 over one beat with one segment of `type`. */
Env rising (SegmentType type, double tension)
{
    // The Hold point only sets the start level at 0, because the second point's type shapes the 0
    // to 1 segment it ends.
    Env e;
    e.addPoint (0.0, 0.0, SegmentType::Hold);
    e.addPoint (1.0, 1.0, type, tension);
    return e;
}

TEST (EnvShapes, EveryTypeAtSeveralTensions)
{
    // Each row: type, tension, and the value at t = 0.25, 0.5, 0.75 worked out by hand
    // from the shape's formula.
    const double B = std::pow (1000001.0, 0.5);   // tension +-0.5
    // single is the positive-tension curve and singleNeg its point mirror, singleNeg(t) = 1 −
    // single(1 − t); with B^0.5 ≈ 31.62, single(0.5) = 1 − 1/32.62 ≈ 0.969, far above the straight
    // line's 0.5.
    auto single = [&] (double t) { return 1.0 - (std::pow (B, 1.0 - t) - 1.0) / (B - 1.0); };
    auto singleNeg = [&] (double t) { return (std::pow (B, t) - 1.0) / (B - 1.0); };
    // At t 0.5 and P −0.5 this gives 0.5 − (0.015625 − 0.5) × (−0.5) = 0.5 − 0.2421875 ≈ 0.258.
    auto alt = [] (double t, double P) { return t - (std::pow (t, 6.0) - t) * P; };

    struct Case { SegmentType type; double tension; double q1, half, q3; double tolerance; };
    // The DoubleCurve row squeezes the single curve into each half and mirrors the second half:
    // mid-way through the first half it gives single(0.5) × 0.5, and since single(1) = 1 the
    // middle is exactly 0.5.
    const Case cases[] = {
        { SegmentType::SingleCurve, 0.0, 0.25, 0.5, 0.75, 1e-12 },
        { SegmentType::SingleCurve, 0.5, single (0.25), single (0.5), single (0.75), 1e-5 },
        { SegmentType::SingleCurve, -0.5, singleNeg (0.25), singleNeg (0.5), singleNeg (0.75), 1e-5 },
        { SegmentType::DoubleCurve, 0.5, single (0.5) * 0.5, 1.0 - single (1.0) * 0.5, 1.0 - single (0.5) * 0.5, 1e-5 },
        { SegmentType::Hold, 0.5, 0.0, 0.0, 0.0, 0.0 },
        { SegmentType::Stairs, -1.0, 0.5, 0.5, 0.5, 1e-6 },       // N = 0: P 1, Q -0.5, R 1/2
        { SegmentType::SmoothStairs, 0.0, 0.25, 0.5, 0.75, 2e-3 }, // N = 1000: fine steps
        { SegmentType::Pulse, -1.0, 1.0, 0.0, 0.0, 0.0 },         // N = 0: P 2, Q -0.5
        { SegmentType::Wave, -1.0, (std::sin ((0.125 + 0.75) * 2 * M_PI) + 1) * 0.5, 0.5,
                                    (std::sin ((0.375 + 0.75) * 2 * M_PI) + 1) * 0.5, 1e-5 },
        { SegmentType::AltSingleCurve, -0.5, alt (0.25, -0.5), alt (0.5, -0.5), alt (0.75, -0.5), 1e-6 },
        { SegmentType::HalfSine, 0.5, 0.25 - (0.25 - std::sin (0.25 * M_PI / 2)) * 0.5,
                                       0.5 - (0.5 - std::sin (0.5 * M_PI / 2)) * 0.5,
                                       0.75 - (0.75 - std::sin (0.75 * M_PI / 2)) * 0.5, 1e-6 },
        { SegmentType::HalfSine, 0.0, 0.25, 0.5, 0.75, 1e-12 },
        { SegmentType::Smooth, 1.0, 0.25, 0.5, 0.75, 1e-6 },   // w = 0: the straight line
        { SegmentType::Smooth, 0.0, 0.25, 0.5, 0.75, 1e-6 },   // alone, its end slopes are the line's
    };
    for (const auto& c : cases)
    {
        const auto e = rising (c.type, c.tension);
        const auto label = std::string (segmentTypeLabel (int (c.type))) + " " + std::to_string (c.tension);
        EXPECT_NEAR (e.evaluate (0.25), c.q1, c.tolerance) << label;
        EXPECT_NEAR (e.evaluate (0.5), c.half, c.tolerance) << label;
        EXPECT_NEAR (e.evaluate (0.75), c.q3, c.tolerance) << label;
    }

    // Every continuous shape, at every tension, starts at the first level (the stepped
    // and periodic ones may start on a step).
    for (int type = 0; type < kNumSegmentTypes; ++type)
        for (double tension : { -1.0, -0.3, 0.0, 0.3, 1.0 })
            if (SegmentType (type) != SegmentType::Pulse && SegmentType (type) != SegmentType::Wave
                && SegmentType (type) != SegmentType::Stairs)
                EXPECT_NEAR (rising (SegmentType (type), tension).evaluate (0.0), 0.0, 1e-6) << type << " " << tension;
}

TEST (EnvShapes, ARunOfSmoothPointsHasNoKinks)
{
    Env e;
    e.addPoint (0.0, 0.0, SegmentType::Hold);
    e.addPoint (1.0, 1.0, SegmentType::Smooth, 0.0);
    e.addPoint (3.0, 0.2, SegmentType::Smooth, 0.0);
    // The slopes are 1 (0 to 1 over one beat) and −0.4 (1 to 0.2 over two beats); at the shared
    // point both one-sided difference quotients must equal their mean, 0.3.
    const double h = 1e-6;
    const double left = (e.evaluate (1.0) - e.evaluate (1.0 - h)) / h;
    const double right = (e.evaluate (1.0 + h) - e.evaluate (1.0)) / h;
    EXPECT_NEAR (left, right, 1e-3);
    EXPECT_NEAR (left, 0.5 * (1.0 + -0.4), 1e-3) << "the average of the two segments' slopes";
}

TEST (EnvEvaluation, HoldJumpsAtThePointAndPointsBelongToTheSegmentTheyEnd)
{
    Env e;
    e.addPoint (0.0, 0.2, SegmentType::Hold);
    e.addPoint (2.0, 0.7, SegmentType::Hold);
    e.addPoint (3.0, 0.4, SegmentType::SingleCurve, 0.0);
    // Hold keeps the previous level right up to its point and takes its own level on it: 0.2
    // through 1.999, 0.7 at 2.0. The straight segment after it gives 0.7 + 0.5 × (0.4 − 0.7) =
    // 0.55 at 2.5.
    EXPECT_FLOAT_EQ (float (e.evaluate (0.0)), 0.2f);
    EXPECT_FLOAT_EQ (float (e.evaluate (1.999)), 0.2f);
    EXPECT_FLOAT_EQ (float (e.evaluate (2.0)), 0.7f) << "x equal to a point selects the segment ending there";
    EXPECT_NEAR (e.evaluate (2.5), 0.55, 1e-6);
    EXPECT_EQ (e.evaluate (3.5), 0.0) << "beyond the last point";
    EXPECT_EQ (Env().evaluate (1.0), 0.0) << "no points";

    Env zero;
    zero.addPoint (0.0, 0.3, SegmentType::Hold);
    // Two points at the same x make a zero-length segment; evaluating on it yields the start level
    // 0.3, not the curve's end.
    zero.addPoint (0.0, 0.9, SegmentType::SingleCurve, 0.5);
    EXPECT_FLOAT_EQ (float (zero.evaluate (0.0)), 0.3f) << "a zero-length segment gives its start";
}

TEST (EnvEditing, DeletingAMiddlePointKeepsLaterPointsAndMovesMarkers)
{
    Env e;
    for (int i = 0; i < 5; ++i)
        e.addPoint (i * 1.5, 0.1 * i, SegmentType::SingleCurve, 0.0);
    // Markers hold point indices. Deleting index 2 lowers B from 4 to 3, keeps C and D, which are
    // below it, and never touches A.
    e.markerA = 3;
    e.markerB = 4;
    e.markerC = 1;
    e.markerD = 0;
    e.deletePoint (2);
    ASSERT_EQ (e.pointCount(), 4);
    // The later points keep their absolute x, 4.5 and 6.0, instead of moving left by the deleted
    // point's 1.5.
    EXPECT_DOUBLE_EQ (e.pointX (2), 4.5);
    EXPECT_DOUBLE_EQ (e.pointX (3), 6.0);
    EXPECT_EQ (e.markerA, 3) << "marker A is never adjusted";
    EXPECT_EQ (e.markerB, 3);
    EXPECT_EQ (e.markerC, 1) << "below the deleted point";
    EXPECT_EQ (e.markerD, 0);

    // Growing from 4 to 6 points appends a last point with dx 1, level 1 and tension 0.5.
    e.setPointCount (6);
    EXPECT_EQ (e.points().back().dx, 1.0);
    EXPECT_EQ (e.points().back().y, 1.0f);
    EXPECT_EQ (e.points().back().tension, 0.5f);
}

TEST (EnvStoredForm, BlobRoundTripKeepsEverythingAndHasItsSize)
{
    Env e;
    e.addPoint (0.0, 1.0, SegmentType::Hold);
    e.addPoint (2.0, 0.75, SegmentType::Hold);
    e.addPoint (2.0, 0.75, SegmentType::Smooth, 0.3);
    e.addPoint (4.0, 1.0, SegmentType::Wave, -0.7);
    e.header = 3;
    e.flags[1] = 1;
    e.filler[0] = 0xff;
    e.markerA = -1; e.markerB = 3; e.markerC = -1; e.markerD = 300;

    // The blob is a 32-byte fixed part plus 24 bytes a point, here 128. The text writes each byte
    // as two hex digits with single spaces between them, so it is 3 × 128 − 1 characters long.
    const auto blob = e.toBlob();
    EXPECT_EQ (blob.size(), 32u + 24u * 4u);
    const auto text = e.toText();
    EXPECT_EQ (text.rfind ("03 00 00 00 03 00 00 00 04 00 00 00", 0), 0u) << text.substr (0, 40);
    EXPECT_EQ (text.size(), blob.size() * 3 - 1);

    Env back;
    ASSERT_TRUE (back.fromText (text));
    EXPECT_EQ (back.toBlob(), blob);
    EXPECT_EQ (back.header, 3);
    EXPECT_EQ (back.flags[1], 1);
    EXPECT_EQ (back.markerB, 3);
    // 300 & 0xff is 44, so marker D survives only as one byte.
    EXPECT_EQ (back.markerD, 300 & 0xff) << "marker D keeps its low byte";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (back.points()[size_t (i)].dx, e.points()[size_t (i)].dx);
        EXPECT_EQ (back.points()[size_t (i)].y, e.points()[size_t (i)].y);
        EXPECT_EQ (back.points()[size_t (i)].type, e.points()[size_t (i)].type);
    }
    for (double x = 0.0; x <= 4.0; x += 0.125)
        EXPECT_EQ (back.evaluate (x), e.evaluate (x));
}

TEST (EnvStoredForm, ForeignOrTruncatedTextIsRefusedAndChangesNothing)
{
    Env e;
    e.addPoint (0.0, 0.5, SegmentType::Hold);
    e.addPoint (4.0, 0.5, SegmentType::Hold);
    const auto good = e.toText();

    // Refused: empty text, non-hex text, the good text minus its last byte, a bare 12-byte prefix,
    // and the good text with one byte too many.
    for (const std::string bad : { std::string(), std::string ("zz"), good.substr (0, good.size() - 3),
                                   std::string ("03 00 00 00 03 00 00 00 ff ff ff 7f"), good + " 0" })
    {
        Env target = e;
        EXPECT_FALSE (target.fromText (bad)) << bad.substr (0, 30);
        EXPECT_EQ (target.toText(), good);
    }
}

TEST (EnvEvaluation, ASegmentOfAlmostNoLengthStaysFiniteAllAround)
{
    // A point 2 beats in, then one a denormal distance after it (a damaged file can say
    // so): before, on and after them the value is a level, never a division's overflow.
    for (const auto type : { SegmentType::SingleCurve, SegmentType::Smooth, SegmentType::Wave, SegmentType::HalfSine })
    {
        SCOPED_TRACE (segmentTypeLabel (int (type)));
        Env e;
        e.addPoint (2.0, 0.0, SegmentType::Hold);
        e.addPoint (2.0, 1.0, type, 0.3);
        // The denormal dx puts the second point a hair after x 2; one over that length would
        // exceed the largest double.
        e.setPoint (1, 4.2439915819305446e-314, 1.0, 0.3, int (type));
        for (double x = 0.0; x <= 4.0; x += 1.0 / 16.0)
        {
            const double v = e.evaluate (x);
            ASSERT_TRUE (std::isfinite (v)) << "at x " << x;
            EXPECT_GE (v, -1e-6);   // the curves' float parameters round a little
            EXPECT_LE (v, 1.0 + 1e-6);
        }
    }
}

TEST (EnvStoredForm, PointValuesBeyondTheirRangesAreBoundedOnRead)
{
    // A stored two-point envelope with one field of its second point replaced. Whatever a
    // file says, the envelope read back stays within what the editor makes, and its value
    // is finite everywhere.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan ("");
    enum Field { Dx, Y, Tension };
    // Levels clamp to 0..1, tensions to −1..1 and dx to 0..1024. A NaN and an infinite tension
    // read as 0, and in-range values pass unchanged.
    const struct { Field field; double stored; double expected; } cases[] = {
        { Y, 1e300, 1.0 },  { Y, -5.0, 0.0 },     { Y, nan, 0.0 },          { Y, 0.25, 0.25 },
        { Tension, 1e30, 1.0 }, { Tension, -3.0, -1.0 }, { Tension, inf, 0.0 }, { Tension, 0.5, 0.5 },
        { Tension, 1e-40, double (1e-40f) },   // a float so close to 0 that the curve is a line
        { Dx, 1e308, 1024.0 }, { Dx, -1.0, 0.0 }, { Dx, nan, 0.0 },        { Dx, 3.0, 3.0 },
    };
    for (const auto& c : cases)
        for (const auto type : { SegmentType::SingleCurve, SegmentType::AltSingleCurve, SegmentType::Smooth,
                                 SegmentType::Stairs, SegmentType::HalfSine })
        {
            SCOPED_TRACE (std::to_string (int (c.field)) + " stored as " + std::to_string (c.stored)
                          + ", type " + segmentTypeLabel (int (type)));
            Env e;
            e.addPoint (0.0, 0.0, SegmentType::Hold);
            e.addPoint (1.0, 1.0, type, 0.5);
            auto blob = e.toBlob();
            // The second point's 24-byte record starts at byte 36: dx is the double at +0, the
            // level the double at +8 and the tension the float at +16.
            const std::size_t second = 12 + 24;
            if (c.field == Dx)
                std::memcpy (blob.data() + second, &c.stored, 8);
            else if (c.field == Y)
                std::memcpy (blob.data() + second + 8, &c.stored, 8);
            else
            {
                // Tension is stored as a float: infinity stays infinite, and 1e-40 becomes a
                // denormal float that is read back as is.
                const float tension = float (c.stored == 1e30 ? 1e30f : c.stored);
                std::memcpy (blob.data() + second + 16, &tension, 4);
            }

            Env read;
            ASSERT_TRUE (read.fromBlob (blob));
            const auto& p = read.points()[1];
            const double got = c.field == Dx ? p.dx : c.field == Y ? double (p.y) : double (p.tension);
            EXPECT_EQ (got, c.expected);
            for (double x = 0.0; x <= 4.0; x += 1.0 / 64.0)
                ASSERT_TRUE (std::isfinite (read.evaluate (x))) << "at x " << x;
        }
}

} // namespace
} // namespace pt
