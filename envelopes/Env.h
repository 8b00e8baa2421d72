#pragma once
// An envelope: breakpoints with a level in 0..1 and a curve shape for the segment that
// leads to each point, over an x axis in beats.
//
// Gatewarp pads and ZezezEvav knobs both drive the deck through envelopes. An `Env` is
// a plain value: built and edited on a control thread, then published to the audio
// thread as an immutable copy (the owner swaps whole envelopes, so evaluation never
// sees a half-built point array). Its stored form is a little-endian byte blob, written
// as lower-case hexadecimal text in the `data` attribute of an `Env` XML element.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pt
{

enum class SegmentType : std::uint8_t
{
    SingleCurve = 0, DoubleCurve, Hold, Stairs, SmoothStairs, Pulse, Wave,
    AltSingleCurve, AltDoubleCurve, HalfSine, Smooth
};

constexpr int kNumSegmentTypes = 11;
/** The editor's menu text of each segment type. */
const char* segmentTypeLabel (int type) noexcept;

struct EnvPoint
{
    double dx = 1.0;          // distance from the previous point (the first: its x)
    float y = 1.0f;           // level 0..1
    float tension = 0.5f;     // -1..1 (clamped when used); 0 is a straight line
    std::uint8_t type = 0;    // SegmentType

    // Derived from the above whenever the envelope changes.
    float c = 0.0f;           // curvature; 2 marks a straight line
    float g = 0.0f, k = 0.0f, s = 0.0f;
    float P = 0.0f, Q = 0.0f, R = 0.0f;
    float a = 0.0f, b = 0.0f, w = 0.0f;
};

class Env
{
public:
    static constexpr std::int32_t kFormatVersion = 3;
    static constexpr double kStraight = 2.0;

    Env();

    // Stored fields, kept and written back as they were read.
    std::int32_t header = 3;
    std::uint8_t flags[4] {};
    std::uint8_t filler[3] {};
    std::int32_t markerA = -1, markerB = 0, markerC = -1, markerD = -1;

    const std::vector<EnvPoint>& points() const noexcept { return pts; }
    int pointCount() const noexcept { return int (pts.size()); }

    /** Grows with default points (dx 1, y 1, tension 0.5, Single Curve) or drops from the end. */
    void setPointCount (int n);
    /** Removes point i; the next point takes over its dx, so later points keep their x.
        Markers B, C and D at or after i (and at least 1) move down by one. */
    void deletePoint (int i);
    /** Appends a point at absolute x (not before the last point). */
    void addPoint (double x, double y, SegmentType type = SegmentType::Hold, double tension = 0.0);
    /** Changes one point's fields and recomputes. */
    void setPoint (int i, double dx, double y, double tension, int type);

    /** The value at x (beats): 0 beyond the last point or with no points. */
    double evaluate (double x) const noexcept;
    /** The same, starting the search at the segment `hint` names and leaving the segment
        found there: a reader whose x moves on steadily pays one comparison per call. */
    double evaluate (double x, int& hint) const noexcept;

    /** Absolute x of point i. */
    double pointX (int i) const noexcept;

    // Stored form ---------------------------------------------------------------------------
    std::vector<std::uint8_t> toBlob() const;
    std::string toText() const;
    /** Parses a blob; false (and the envelope unchanged) when it is truncated or foreign. */
    bool fromBlob (const std::vector<std::uint8_t>& blob);
    bool fromText (const std::string& hexText);

    /** Shape of one segment type at t in 0..1, for the point's derived parameters. */
    static double shape (const EnvPoint& p, double t) noexcept;

private:
    void recompute();

    double valueInSegment (size_t i, double x) const noexcept;

    std::vector<EnvPoint> pts;
    std::vector<double> ends;   // absolute x of each point, summed as evaluation defines it
};

} // namespace pt
