#pragma once
// Writes the control CD: frames 0, 1, 2, ... of ControlCDSignal into a 16-bit stereo
// 44.1 kHz WAV file that the user burns to a CD-R.
//
// `write` does the work on the calling thread (the command-line tool uses it directly);
// the class runs it on a background thread of its own for the preferences page, which
// polls `progress()` and may `cancel()`. A cancelled run stops after the current frame
// and leaves a valid, shorter control CD. The file is written beside its final name and
// renamed into place at the end, so an existing file is replaced only by a whole one.

#include "timecode/ControlCDSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace pt
{

class CDControlGenerator final : private juce::Thread
{
public:
    struct Result
    {
        bool ok = false;
        std::int64_t frames = 0;     // frames written
        bool cancelled = false;
        juce::String error;
    };

    /** Told before each frame (frame, total); returning false stops after the frames so far. */
    using CarryOn = std::function<bool (int frame, int total)>;

    /** Writes `frames` frames (at most the full length) to `file`. */
    static Result write (const juce::File& file, int frames, const CarryOn& carryOn = {});

    /** "Generating: frame F of N  Time -> mm:ss". */
    static juce::String statusText (int frame, int total);

    CDControlGenerator();
    ~CDControlGenerator() override;

    /** Starts a run on the background thread; false while one runs. */
    bool start (const juce::File& file, int frames = ControlCDSignal::kFullLengthFrames);
    void cancel() noexcept { cancelRequested = true; }
    bool isRunning() const noexcept { return running.load(); }
    /** 0..1 of the run in progress (or the last one). */
    double progress() const noexcept { return progressValue.load(); }
    juce::String status() const;
    /** The result of the last finished run. */
    Result lastResult() const;
    /** Waits for a run to end (tests, shutdown). */
    bool waitForEnd (int timeoutMs);

private:
    void run() override;

    juce::File target;
    std::atomic<int> targetFrames { 0 };
    std::atomic<bool> cancelRequested { false }, running { false };
    std::atomic<double> progressValue { 0.0 };
    std::atomic<int> currentFrame { 0 };
    mutable juce::CriticalSection resultLock;
    Result result;
};

} // namespace pt
