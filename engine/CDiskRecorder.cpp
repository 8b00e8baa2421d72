/*
 * Moves the plug-in output from the audio thread into a WAV file through a ring tracked by two
 * counters. `push` advances `written`; `drainLocked` copies from `read` up to `written` and
 * advances `read`. `run` calls `drainLocked` every 20 ms on the recorder's own thread. `start`
 * builds the writer under `writerLock` and only then sets `active`; `stop` clears `active`, waits
 * out a push in progress, drains and closes. A write failure goes to `closeLocked`, whose notice
 * `tell` hands to the sink once the writer lock is released.
 */
#include "engine/CDiskRecorder.h"

#include <algorithm>
#include <cstring>

namespace pt
{

CDiskRecorder::CDiskRecorder (juce::File recordingPath)
    : juce::Thread ("Audio Recorder Thread"), path (std::move (recordingPath))
{
    // The drain buffers match the ring, so even a full ring is copied out in one pass.
    ringLeft.assign (size_t (kRingFrames), 0.0f);
    ringRight.assign (size_t (kRingFrames), 0.0f);
    drainLeft.assign (size_t (kRingFrames), 0.0f);
    drainRight.assign (size_t (kRingFrames), 0.0f);
    // The thread runs for the object's whole life; with no writer, its drains return at once.
    startThread();
}

CDiskRecorder::~CDiskRecorder()
{
    // Stopping first drains, closes and tells before the thread goes; `stopThread` then waits up
    // to 2000 ms for `run` to return.
    stop();
    stopThread (2000);
}

void CDiskRecorder::setNoticeSink (NoticeSink sink)
{
    const std::lock_guard<std::mutex> g (sinkLock);
    noticeSink = std::move (sink);
}

void CDiskRecorder::setStreamFactory (StreamFactory factory)
{
    const std::lock_guard<std::mutex> g (writerLock);
    // An empty factory puts the default back, so `openStream` is never empty.
    openStream = factory ? std::move (factory) : StreamFactory (openUnbuffered);
}

std::unique_ptr<juce::OutputStream> CDiskRecorder::openUnbuffered (const juce::File& file)
{
    // A buffer size of 0 makes the stream write straight through.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 0);
    if (stream->failedToOpen())
        return {};
    return stream;
}

void CDiskRecorder::tell (const Notice& notice)
{
    // An empty title marks a close with nothing to say.
    if (notice.title.isEmpty())
        return;
    const std::lock_guard<std::mutex> g (sinkLock);
    if (noticeSink)
        noticeSink (notice.title, notice.text);
}

void CDiskRecorder::setRecordingPath (const juce::File& p)
{
    const std::lock_guard<std::mutex> g (writerLock);
    path = p;
}

juce::File CDiskRecorder::recordingPath() const
{
    const std::lock_guard<std::mutex> g (writerLock);
    return path;
}

juce::File CDiskRecorder::currentFile() const
{
    const std::lock_guard<std::mutex> g (writerLock);
    return file;
}

juce::File CDiskRecorder::fileNameFor (const juce::File& recordingPath, juce::Time when)
{
    const auto folder = recordingPath.getParentDirectory();
    const auto stem = recordingPath.getFileNameWithoutExtension() + when.formatted ("_%Y-%m-%d_(%Hh%Mm%Ss)");
    auto candidate = folder.getChildFile (stem + ".wav");
    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + "_" + juce::String (n) + ".wav");
    return candidate;
}

void CDiskRecorder::toggle (double sampleRate)
{
    if (isRecording())
        stop();
    else
        start (sampleRate);
}

bool CDiskRecorder::start (double sampleRate)
{
    // A running recording is closed, and its notice told, before the new one begins.
    stop();
    // Also refuses a NaN or negative rate.
    if (! (sampleRate > 0.0))
        return false;

    const std::lock_guard<std::mutex> g (writerLock);
    // An unset path leaves the recorder idle.
    if (path == juce::File())
        return false;
    const auto target = fileNameFor (path, juce::Time::getCurrentTime());
    target.getParentDirectory().createDirectory();
    auto stream = openStream (target);
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> made (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
    if (made == nullptr)
    {
        stream.reset();
        // The stream is destroyed first, so the file is closed when it is deleted.
        target.deleteFile();
        return false;
    }
    stream.release();   // the writer owns it
    made->flush();      // a valid, empty WAV from the first moment

    writer = std::move (made);
    writerRate = sampleRate;
    file = target;
    framesSinceHeader = 0;
    framesWritten = 0;
    dropped.store (0, std::memory_order_relaxed);
    // Nothing pushes now: the ring starts empty.
    read.store (written.load (std::memory_order_acquire), std::memory_order_release);
    // Set last: `push` only writes into the ring once the writer, the counters and `read` are
    // ready.
    active.store (true, std::memory_order_seq_cst);
    return true;
}

void CDiskRecorder::stop()
{
    // With seq_cst on both sides, either `push` sees `active` false after setting `pushing`, or
    // this loop sees `pushing` at 1 and waits; so no block lands in the ring after the drain
    // below.
    active.store (false, std::memory_order_seq_cst);
    // A block being pushed right now finishes first (a copy of one block).
    while (pushing.load (std::memory_order_seq_cst) != 0)
        juce::Thread::yield();

    Notice notice;
    {
        const std::lock_guard<std::mutex> g (writerLock);
        if (writer == nullptr)
            return;
        const bool ok = drainLocked();
        // A failed final drain is reported as a write failure.
        notice = closeLocked (! ok);
    }
    tell (notice);
}

CDiskRecorder::Notice CDiskRecorder::closeLocked (bool writeFailed)
{
    // Cleared again because `run` reaches here on a failure without going through `stop`.
    active.store (false, std::memory_order_seq_cst);
    writer.reset();   // final header (it covers only what was written), file closed

    const auto lost = dropped.load (std::memory_order_relaxed);
    const juce::String droppedText = lost == 0 ? juce::String()
        : " " + juce::String (juce::int64 (lost)) + (lost == 1 ? " block was" : " blocks were")
              + " left out because the disk could not keep up.";
    // Example: 5292000 frames at 44100 Hz are 120 s, shown as 2:00; 65 s shows 1:05.
    const auto seconds = writerRate > 0.0 ? juce::int64 (double (framesWritten) / writerRate) : juce::int64 (0);
    const auto length = juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);

    if (writeFailed)
        return { "Recording stopped",
                 "The disk recorder could not write to " + file.getFullPathName()
                     + " (the disk may be full) and has stopped. The first " + length
                     + " of the recording are kept in that file." + droppedText };
    if (lost > 0)
        return { "Recording incomplete", "The recording in " + file.getFullPathName() + " is not complete:" + droppedText };
    return {};
}

void CDiskRecorder::push (const float* left, const float* right, int n) noexcept
{
    // A relaxed early-out keeps idle blocks cheap; the seq_cst recheck below is the one that pairs
    // with `stop`.
    if (n <= 0 || ! active.load (std::memory_order_relaxed))
        return;
    pushing.store (1, std::memory_order_seq_cst);
    if (active.load (std::memory_order_seq_cst))
    {
        const auto w = written.load (std::memory_order_relaxed);
        const auto r = read.load (std::memory_order_acquire);
        // w - r is the fill. With the 262144-frame ring holding 262000, a 512-frame block finds
        // 144 free and is dropped whole.
        if (std::uint64_t (kRingFrames) - (w - r) < std::uint64_t (n))
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
        }
        else
        {
            const auto at = size_t (w % std::uint64_t (kRingFrames));
            const size_t first = std::min (size_t (n), size_t (kRingFrames) - at);
            std::memcpy (ringLeft.data() + at, left, first * sizeof (float));
            std::memcpy (ringRight.data() + at, right, first * sizeof (float));
            // Without a wrap these copy zero frames. With `at` at 262000 and n 512, 144 frames go
            // to the end and 368 to the start.
            std::memcpy (ringLeft.data(), left + first, (size_t (n) - first) * sizeof (float));
            std::memcpy (ringRight.data(), right + first, (size_t (n) - first) * sizeof (float));
            // The release store makes the samples visible before `drainLocked`'s acquire load sees
            // the new count.
            written.store (w + std::uint64_t (n), std::memory_order_release);
        }
    }
    pushing.store (0, std::memory_order_release);
}

bool CDiskRecorder::drainLocked()
{
    if (writer == nullptr)
        return true;
    const auto w = written.load (std::memory_order_acquire);
    const auto r = read.load (std::memory_order_relaxed);
    // The counters only grow, so their difference is the fill even after the index wraps around
    // the ring.
    const auto available = size_t (w - r);
    if (available == 0)
        return true;

    const auto at = size_t (r % std::uint64_t (kRingFrames));
    const size_t first = std::min (available, size_t (kRingFrames) - at);
    std::memcpy (drainLeft.data(), ringLeft.data() + at, first * sizeof (float));
    std::memcpy (drainRight.data(), ringRight.data() + at, first * sizeof (float));
    std::memcpy (drainLeft.data() + first, ringLeft.data(), (available - first) * sizeof (float));
    std::memcpy (drainRight.data() + first, ringRight.data(), (available - first) * sizeof (float));
    // Space is handed back before the slow disk writes, so `push` can refill while they run.
    read.store (w, std::memory_order_release);

    // In pieces, so that the length told after a failure is what the file holds. On a
    // failed write the writer has already put down a header for what it wrote before:
    // the file stays readable up to there.
    for (size_t done = 0; done < available; done += kWritePiece)
    {
        const float* channels[2] = { drainLeft.data() + done, drainRight.data() + done };
        const auto piece = std::min (size_t (kWritePiece), available - done);
        if (! writer->writeFromFloatArrays (channels, 2, int (piece)))
            return false;
        framesWritten += juce::int64 (piece);
    }
    framesSinceHeader += juce::int64 (available);
    // Example: at 44100 Hz the header is rewritten after every 88200 drained frames; a failed
    // flush ends the recording like a failed write.
    if (double (framesSinceHeader) >= kHeaderEverySeconds * writerRate)
    {
        framesSinceHeader = 0;
        return writer->flush();   // rewrites the header with the length so far
    }
    return true;
}

void CDiskRecorder::run()
{
    while (! threadShouldExit())
    {
        Notice notice;
        {
            const std::lock_guard<std::mutex> g (writerLock);
            // On failure the file is closed here; with the writer gone, later passes return at
            // once.
            if (! drainLocked())
                notice = closeLocked (true);
        }
        tell (notice);
        // About 882 frames at 44.1 kHz accumulate per wait, far below the ring's size.
        wait (20);
    }
}

} // namespace pt
