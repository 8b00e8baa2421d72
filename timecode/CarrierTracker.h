#pragma once
// Follows the speed and direction of any quadrature sine timecode from its carrier alone.
//
// The formats of the other makers' records and CDs are not known here, but they share a
// stereo sine carrier with the channels a quarter turn apart. This decoder measures the
// carrier from the zero crossings of the left channel (direction from the sign of the
// right channel at each crossing) against a nominal carrier frequency, which the deck's
// "Learn" calibrates. It delivers no positions, so it serves Relative mode only.
//
// Audio thread only after construction.

#include "timecode/TimecodeTracker.h"

#include <array>
#include <cstdint>

namespace pt
{

class CarrierTracker final : public TimecodeTracker
{
public:
    static constexpr double kDefaultCarrierHz = 1000.0;

    CarrierTracker();

    void setSampleRate (double sampleRate) noexcept override;
    void process (const float* left, const float* right, double* speedOut, double* timeOut, int count) noexcept override;
    bool signalPresent() const noexcept override { return peak > 0.0; }
    void setThreshold (double linear) noexcept override { threshold = linear; }
    void reset() noexcept override;
    bool deliversPositions() const noexcept override { return false; }

    /** The carrier frequency that reads as speed 1.0. */
    void setNominalCarrier (double hz) noexcept { if (hz > 0.0) nominalHz = hz; }
    double nominalCarrier() const noexcept { return nominalHz; }

private:
    double rate = 44100.0, inverseRate = 1.0 / 44100.0;
    double nominalHz = kDefaultCarrierHz;
    double speed = 0.0, peak = 0.0, decay = 10.0 / 44100.0, threshold = 0.01;
    std::array<double, 5> crossTimes {};
    int crossCount = 0;
    std::int64_t sampleIndex = 0;
    float lastLeft = 0.0f, lastRight = 0.0f;
};

} // namespace pt
