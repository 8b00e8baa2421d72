#pragma once
// Decoder of the deck's own control CD signal (see ControlCDSignal for the format).
//
// Speed: the left channel carries a 918.75 Hz sine, the right channel the same carrier a
// quarter turn away; every zero crossing of the left channel gives a direction (from the
// crossing's kind and the sign of the right channel) and a time, and the last five
// crossings (two cycles) give the speed. Time: pulses riding on the carrier hold six bits
// per cycle; a cycle of six ones is a sync, the five after it hold one 20-bit frame
// number. A frame number is believed only when it continues the previous one, so one bad
// word never moves the deck. The tracked time follows the decoded time with a small nudge
// and jumps to it only when they are more than 5 ms apart.
//
// Audio thread only after construction.

#include "timecode/TimecodeTracker.h"

#include <array>
#include <cstdint>

namespace pt
{

class CDTracker final : public TimecodeTracker
{
public:
    static constexpr double kCarrierHz = 918.75;             // 48 samples a cycle at 44.1 kHz
    static constexpr double kFrameSeconds = 0.006530612244897959;   // 288 / 44100
    static constexpr double kDefaultThreshold = 0.01;
    static constexpr double kFixTolerance = 0.005;           // seconds
    static constexpr double kNudge = 0.001;
    static constexpr double kLostDecay = 0.2;
    static constexpr int kRing = 256;

    CDTracker();

    void setSampleRate (double sampleRate) noexcept override;
    void process (const float* left, const float* right, double* speedOut, double* timeOut, int count) noexcept override;
    bool signalPresent() const noexcept override { return peak > 0.0; }
    void setThreshold (double linear) noexcept override { threshold = linear; }
    void reset() noexcept override;
    bool deliversPositions() const noexcept override { return true; }

    double sampleRate() const noexcept { return rate; }
    double currentSpeed() const noexcept { return speed; }
    double trackedTime() const noexcept { return tracked; }
    double decodedTime() const noexcept { return decoded; }
    /** A frame number has been accepted since the last reset. */
    bool hasFix() const noexcept { return fixed; }
    /** The last frame number accepted, -1 before the first. */
    std::int64_t lastAcceptedWord() const noexcept { return acceptedWord; }
    /** Counts accepted frame numbers (for tests and the scope's status line). */
    std::uint64_t acceptedWords() const noexcept { return acceptedCount; }
    double peakLevel() const noexcept { return peak; }

private:
    bool isChatter (double now) const noexcept;
    double crossingFraction() const noexcept;
    void crossing (double when, int direction, double rightNow) noexcept;
    void decodeCycle (double start, double end, int direction) noexcept;
    void symbol (int bits, int direction) noexcept;
    void word (std::uint32_t w, int direction) noexcept;
    double residualAt (double when) const noexcept;

    double rate = 44100.0, inverseRate = 1.0 / 44100.0;
    std::array<float, kRing> ringLeft {}, ringRight {}, residual {};
    std::int64_t sampleIndex = 0;            // index of the next input sample
    std::array<double, 5> crossTimes {};     // [0] newest
    std::array<int, 5> crossDirections {};
    std::array<bool, 5> crossBoundary {};    // crossing where the quadrature channel is positive
    int crossCount = 0;
    double speed = 0.0, decoded = 0.0, tracked = 0.0;
    double peak = 0.0, decay = 10.0 / 44100.0, threshold = kDefaultThreshold;
    float lastLeft = 0.0f, lastRight = 0.0f;
    std::uint32_t building = 0;
    int bitCount = 0;
    std::array<std::int64_t, 2> lastWords { -1, -1 };
    bool waitForSync = true;
    double lastCycleEnd = -1.0;          // where the last decoded cycle ended
    bool fixed = false;
    bool pendingFix = false;
    std::int64_t acceptedWord = -1;
    std::uint64_t acceptedCount = 0;
};

} // namespace pt
