#pragma once
// A deck's use of the timecode on its input pair, once per block on the audio thread.
//
// The input pair is multiplied by the input gain (and negated for "Invert Phase"),
// drawn on the calibration scope and handed to the decoder of the chosen brand in
// chunks of 32 samples: the control CD's own tracker for brand 0, the carrier follower
// for the others. The result is one playback speed per sample (times the learned
// calibration) and, in Absolute mode once the decoder has a fix, the record's position at
// the start of the block, which the engine holds the deck to (a jump of 588 frames or
// more through the deck's declick, a gentle pull on the speed below that). The average
// speed of every chunk goes into a speed history that the editor reads.
//
// `prepare` allocates (off the audio thread); `process` never allocates, locks or waits.
// "Learn" is a request flag: the next block measures the calibration from the recent
// speed, or restores the factory value when the record stands still.

#include "timecode/CDTracker.h"
#include "timecode/CarrierTracker.h"
#include "timecode/TimecodeScope.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace pt
{

class DeckTimecode
{
public:
    enum class Mode : std::uint8_t { Absolute = 0, Relative = 1, Internal = 2 };
    static constexpr int kChunk = 32;
    static constexpr int kHistory = 1024;             // chunk speeds kept for the editor
    static constexpr double kJumpFrames = 588.0;      // position differences that jump
    static constexpr double kVinylUnitsPerSecond = 86.1328125;
    static constexpr int kBrandCount = 9;

    struct Settings
    {
        Mode mode = Mode::Internal;
        int brand = 0;                 // 0 the control CD, 1..8 the other brands
        double gain = 1.0;             // linear
        bool invertPhase = false;
        double threshold = 0.0251;     // linear, from RUMBLE
        double calibration = 1.0;      // speed multiplier from "Learn"
        double leadInSeconds = 2.0;
    };

    struct Block
    {
        bool drives = false;            // the timecode sets the deck's speed this block
        const float* speed = nullptr;   // one per sample, in units of the nominal speed
        bool hasPosition = false;       // Absolute mode with a fix
        double positionSeconds = 0.0;   // the record's position at the block's first sample
    };

    DeckTimecode();

    void prepare (double sampleRate, int maxBlock);
    /** The host's rate, when it changed (no allocation: any block may call it). */
    void setSampleRate (double sampleRate) noexcept
    {
        if (sampleRate > 0.0 && sampleRate != rate)
        {
            rate = sampleRate;
            cd.setSampleRate (rate);
            carrier.setSampleRate (rate);
        }
    }
    void reset() noexcept;

    Block process (const float* inputLeft, const float* inputRight, int n, const Settings& settings) noexcept;

    /** "Learn": any thread; consumed by the next block. */
    void requestLearn() noexcept { learnRequest.store (true, std::memory_order_relaxed); }
    /** The calibration the last learn produced (the deck's setting takes it over). */
    bool takeLearned (double& calibration) noexcept;

    /** dB of the RUMBLE control to the decoder's threshold. */
    static double thresholdFromDb (double db) noexcept;
    /** Absolute mode is possible for a brand whose positions are known here. */
    static bool brandHasPositions (int brand) noexcept { return brand == 0; }
    static constexpr int kTorqCdBrand = 6;
    /** LEAD IN shifts the positions of records that start with a lead-in groove: the vinyl
        brands whose positions are decoded. The control CD's time starts at the track's start
        and a CD has no groove; a decoder that knows only the record's motion has no place
        that a lead-in could shift, so for it LEAD IN has no meaning at all. */
    static bool leadInApplies (int brand) noexcept { return brand != 0 && brand != kTorqCdBrand && brandHasPositions (brand); }

    TimecodeScope& scope() noexcept { return scopeImage; }
    const TimecodeScope& scope() const noexcept { return scopeImage; }
    CDTracker& cdTracker() noexcept { return cd; }
    CarrierTracker& carrierTracker() noexcept { return carrier; }

    /** Chunk speeds written so far, and the one `age` chunks back (0 the newest). */
    std::uint64_t historyCount() const noexcept { return historyWritten.load (std::memory_order_acquire); }
    float historySpeed (int age) const noexcept;
    bool signalPresent() const noexcept { return present.load (std::memory_order_relaxed); }

private:
    TimecodeTracker& trackerFor (int brand) noexcept;

    CDTracker cd;
    CarrierTracker carrier;
    TimecodeScope scopeImage;
    double rate = 44100.0;
    int lastBrand = -1;
    Mode lastMode = Mode::Internal;
    std::vector<float> speeds;
    std::array<std::atomic<float>, kHistory> history;
    std::atomic<std::uint64_t> historyWritten { 0 };
    std::atomic<bool> present { false };
    std::atomic<bool> learnRequest { false };
    std::atomic<bool> learnedReady { false };
    std::atomic<double> learned { 1.0 };
    std::array<float, kHistory> rawHistory {};   // chunk speeds before calibration (audio thread)
};

} // namespace pt
