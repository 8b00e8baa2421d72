#pragma once
// Time-stretchers of the deck on Rubber Band 3 in real-time mode.
//
// `CStretchClassic` runs the library's faster engine (R2), `CStretchPro` and
// `CStretchSolo` its finer engine (R3; Solo with the short window, for lower latency).
// All three share this class; only the engine options differ.
//
// The library delays its output by its start delay and asks for a padded start. We pad
// with silence at every reset and drop the delayed frames, so output frame k matches
// input frame k. When the pitch factor changes (key lock switched), the library's delay
// changes with it; we drop or repeat that difference once, so the audio stays where the
// deck's position says it is. The fixed-size output blocks the deck wants come from a
// small FIFO behind the library.

#include "vendor_dsp/TimeStretcher.h"

#include <array>
#include <memory>
#include <vector>

namespace RubberBand { class RubberBandStretcher; }

namespace pt
{

class CStretchRubberBand : public CStretch
{
public:
    enum class Engine { Faster, Finer, FinerShortWindow };

    CStretchRubberBand (Engine engine, int blockSize, int numChannels, double sampleRate);
    ~CStretchRubberBand() override;

    void setFactors (double stretch, double pitch, int reserved = 0) noexcept override;
    int inputFramesNeeded() noexcept override;
    int process (const float* const* input, int numFrames, float* const* output) noexcept override;
    void reset() noexcept override;
    void resetWithHistory (const float* const* history, int numFrames) noexcept override;

    int blockSize() const noexcept override { return block; }
    int numChannels() const noexcept override { return channels; }
    double sampleRate() const noexcept override { return rate; }

    /** Output frames still to drop to keep alignment (for tests and diagnostics). */
    int pendingDropFrames() const noexcept { return toDrop; }
    /** The library's current output delay, in output frames. */
    int startDelay() const noexcept;

private:
    void padStart (const float* const* history = nullptr, int historyFrames = 0) noexcept;
    void growBuffersForEveryFactor();

    // The widest tempo ratios a deck asks for (0.48..1.56: the 100% range with a pitch
    // bend). Visiting them once sizes every buffer for any key as well; visiting pitch
    // factors here would leave the faster engine in another state and shift its timing.
    static constexpr double kWarmStretchMin = 1.0 / 1.56, kWarmStretchMax = 1.0 / 0.48;
    void drainLibrary() noexcept;
    int fifoFrames() const noexcept { return fifoWrite - fifoRead; }
    void compactFifo() noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int block, channels;
    double rate;
    double currentStretch = 1.0, currentPitch = 1.0;
    int currentDelay = 0;
    int toDrop = 0;     // output frames the library delivers before the aligned start
    int toRepeat = 0;   // frames to repeat when the delay got shorter

    static constexpr int kFifoFrames = 32768;
    std::vector<std::vector<float>> fifo;  // per channel
    int fifoRead = 0, fifoWrite = 0;
    std::vector<float> silence;            // the padding source
    std::vector<const float*> silencePtrs;
    std::vector<float*> retrievePtrs;
};

class CStretchClassic final : public CStretchRubberBand
{
public:
    CStretchClassic (int blockSize, int numChannels, double sampleRate)
        : CStretchRubberBand (Engine::Faster, blockSize, numChannels, sampleRate) {}
};

class CStretchPro final : public CStretchRubberBand
{
public:
    CStretchPro (int blockSize, int numChannels, double sampleRate)
        : CStretchRubberBand (Engine::Finer, blockSize, numChannels, sampleRate) {}
};

class CStretchSolo final : public CStretchRubberBand
{
public:
    CStretchSolo (int blockSize, int numChannels, double sampleRate)
        : CStretchRubberBand (Engine::FinerShortWindow, blockSize, numChannels, sampleRate) {}
};

} // namespace pt
