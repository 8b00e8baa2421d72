/*
 * Renders the control CD signal into a 16-bit stereo WAV file, either on the caller's thread
 * through the static write or on this object's own thread. start resets the shared atomics and
 * launches run, which calls write with a callback that publishes the current frame and progress
 * and stops on cancel or thread exit. run copies the outcome under resultLock and clears running
 * last, so once isRunning reads false, lastResult holds that run's result. write renders into a
 * ".partial" sibling and moves it over the target only after the writer has closed without error.
 */
#include "timecode/CDControlGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace pt
{

CDControlGenerator::Result CDControlGenerator::write (const juce::File& file, int frames, const CarryOn& carryOn)
{
    Result r;
    // A negative count becomes 0, which still yields a WAV file holding no frames.
    frames = std::clamp (frames, 0, ControlCDSignal::kFullLengthFrames);

    file.getParentDirectory().createDirectory();
    const auto temporary = file.getSiblingFile (file.getFileName() + ".partial");
    // Removes a leftover partial file so the new stream does not append to stale data.
    temporary.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (temporary.createOutputStream());
    if (stream == nullptr || stream->failedToOpen())
    {
        r.error = "cannot write " + temporary.getFullPathName();
        return r;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), ControlCDSignal::kSampleRate, 2, 16, {}, 0));
    if (writer == nullptr)
    {
        r.error = "cannot create a WAV writer";
        return r;
    }
    // Released only once the writer exists; if writer creation fails, the unique_ptr still deletes
    // the stream.
    stream.release();   // the writer owns it

    // Frames are written in batches; cancelling still stops after the current frame.
    constexpr int kBatch = 64;
    const ControlCDSignal signal;
    juce::AudioBuffer<float> buffer (2, kBatch * ControlCDSignal::kFrameSamples);
    int inBatch = 0;
    auto flushBatch = [&]
    {
        // Writes only the filled part of the buffer: a final batch of 10 frames writes 10 *
        // kFrameSamples samples per channel.
        const bool ok = inBatch == 0 || writer->writeFromAudioSampleBuffer (buffer, 0, inBatch * ControlCDSignal::kFrameSamples);
        inBatch = 0;
        return ok;
    };

    for (int n = 0; n < frames; ++n)
    {
        // Asked before each frame with the count written so far. A cancelled run keeps those
        // frames and still goes through the flush and move below, so it ends with ok and cancelled
        // both true.
        if (carryOn && ! carryOn (n, frames))
        {
            r.cancelled = true;
            break;
        }
        signal.writeFrame (std::uint32_t (n), buffer.getWritePointer (0, inBatch * ControlCDSignal::kFrameSamples),
                           buffer.getWritePointer (1, inBatch * ControlCDSignal::kFrameSamples));
        ++r.frames;
        if (++inBatch == kBatch && ! flushBatch())
        {
            r.error = "write failed: " + temporary.getFullPathName();
            writer.reset();
            temporary.deleteFile();
            return r;
        }
    }
    // Writes the tail of fewer than 64 frames, including the frames rendered before a cancel.
    if (! flushBatch())
        r.error = "write failed: " + temporary.getFullPathName();
    writer.reset();   // writes the final header and closes the file

    // Any error leaves the existing target untouched and discards the partial file.
    if (r.error.isEmpty() && ! temporary.moveFileTo (file))
        r.error = "cannot move the file into place: " + file.getFullPathName();
    if (r.error.isNotEmpty())
    {
        temporary.deleteFile();
        return r;
    }
    r.ok = true;
    return r;
}

juce::String CDControlGenerator::statusText (int frame, int total)
{
    // Elapsed audio time of the frame, truncated to whole seconds. For example, 125 s shows as
    // "02:05"; minutes are not wrapped into hours.
    const double seconds = double (frame) * ControlCDSignal::kFrameSamples / ControlCDSignal::kSampleRate;
    const int whole = int (seconds);
    return "Generating: frame " + juce::String (frame) + " of " + juce::String (total) + "  Time -> "
           + juce::String (whole / 60).paddedLeft ('0', 2) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

CDControlGenerator::CDControlGenerator() : juce::Thread ("CDControlGenerator") {}

CDControlGenerator::~CDControlGenerator()
{
    // Cancelling first makes the callback return false at the next frame, so the join below
    // usually ends well before its 10 s limit.
    cancel();
    stopThread (10000);
}

bool CDControlGenerator::start (const juce::File& file, int frames)
{
    if (running.load() || isThreadRunning())
        return false;
    // Joins a thread whose run has already returned, so startThread can launch it again.
    stopThread (100);   // a finished run's thread object is joined before it is reused
    target = file;
    targetFrames = frames;
    cancelRequested = false;
    progressValue = 0.0;
    currentFrame = 0;
    // Set before the thread starts so that isRunning and waitForEnd see the run at once.
    running = true;
    startThread();
    return true;
}

void CDControlGenerator::run()
{
    auto r = write (target, targetFrames, [this] (int frame, int total)
    {
        currentFrame = frame;
        // A total of zero reads as complete.
        progressValue = total > 0 ? double (frame) / double (total) : 1.0;
        return ! cancelRequested.load() && ! threadShouldExit();
    });
    // The callback reports only frames before writing, so the last value is (frames - 1) / frames;
    // a successful run is raised to 1.0 here.
    if (r.ok && ! r.cancelled)
        progressValue = 1.0;
    {
        const juce::ScopedLock sl (resultLock);
        result = r;
    }
    // Cleared only after the result is stored, so waiters never see a stale result.
    running = false;
}

juce::String CDControlGenerator::status() const
{
    // Uses the requested count, which write may have clamped.
    return statusText (currentFrame.load(), targetFrames);
}

CDControlGenerator::Result CDControlGenerator::lastResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}

bool CDControlGenerator::waitForEnd (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + std::uint32_t (timeoutMs);
    while (running.load())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

} // namespace pt
