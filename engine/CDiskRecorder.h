#pragma once
// The disk recorder: the plug-in's output, after the master stage, into a time-stamped
// WAV file (16-bit stereo at the engine's rate when the recording starts).
//
// The audio thread never takes the writer lock and never waits: `push` copies a block
// into a lock-free single-producer ring, or drops the whole block and counts it when the
// ring is full. "Audio Recorder Thread" drains the ring into the file and rewrites the
// WAV header every two seconds of audio, so a host that dies mid-recording leaves a
// playable file with all but the last seconds. Start and stop run on control threads
// (the command set, the editor) under the writer lock; stop waits for a block being
// pushed, writes everything still in the ring and closes the file.
//
// A write that fails (a full disk, a pulled drive) stops the recording at once: the file
// is closed with a header that covers what reached the disk, and the user is told through
// the notice sink. The bytes go to the disk unbuffered, so that a failed write is seen on
// the block it belongs to and the header never counts audio that was only buffered. At the
// end of a recording that lost blocks because the ring was full, the sink is told how many.
// The sink is called on the recorder's thread or the thread that stops, never under the
// writer lock and never on the audio thread.
//
// File names: the recording path's name, the local start time "_%Y-%m-%d_(%Hh%Mm%Ss)" and
// ".wav". A second recording started within the same second gets "_2", "_3", ... rather
// than replacing the first.

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pt
{

class CDiskRecorder final : private juce::Thread
{
public:
    static constexpr int kRingFrames = 1 << 18;          // about 6 s at 44.1 kHz
    static constexpr double kHeaderEverySeconds = 2.0;
    static constexpr int kWritePiece = 2048;             // frames handed to the writer at once

    explicit CDiskRecorder (juce::File recordingPath = {});
    ~CDiskRecorder() override;

    //==== Control threads =================================================================
    void setRecordingPath (const juce::File& path);
    juce::File recordingPath() const;
    /** Starts a new recording (stopping one that runs). False when the file cannot be made
        or the rate is 0: the recorder stays idle. */
    bool start (double sampleRate);
    void stop();
    /** The "Disk Recorder" command: stops a running recording, else starts one. */
    void toggle (double sampleRate);
    juce::File currentFile() const;

    /** Where the notices for the user go (title, text); nullptr: nowhere. Once this
        returns, the previous sink is no longer called. */
    using NoticeSink = std::function<void (const juce::String& title, const juce::String& text)>;
    void setNoticeSink (NoticeSink sink);

    /** Opens the output for a recording's file (nullptr: it cannot be made). The default
        is the file itself, unbuffered; another disk can be put here. */
    using StreamFactory = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;
    void setStreamFactory (StreamFactory factory);

    /** The file name a recording started at `when` would get (existing files kept). */
    static juce::File fileNameFor (const juce::File& recordingPath, juce::Time when);

    //==== Any thread =======================================================================
    bool isRecording() const noexcept { return active.load (std::memory_order_relaxed); }
    /** Blocks dropped because the ring was full, since the recording started. */
    std::uint64_t droppedBlocks() const noexcept { return dropped.load (std::memory_order_relaxed); }

    //==== Audio thread =====================================================================
    void push (const float* left, const float* right, int n) noexcept;

private:
    struct Notice
    {
        juce::String title, text;
    };

    void run() override;
    /** Writes what the ring holds; under the writer lock. False when a write failed. */
    bool drainLocked();
    /** Ends the recording: the file closed, and what the user must hear of it. Under the
        writer lock. */
    Notice closeLocked (bool writeFailed);
    void tell (const Notice& notice);

    static std::unique_ptr<juce::OutputStream> openUnbuffered (const juce::File& file);

    mutable std::mutex writerLock;
    juce::File path;                                    // under writerLock
    juce::File file;                                    // the recording's file, under writerLock
    std::unique_ptr<juce::AudioFormatWriter> writer;    // under writerLock
    double writerRate = 0.0;
    juce::int64 framesSinceHeader = 0;
    juce::int64 framesWritten = 0;                      // under writerLock
    StreamFactory openStream { openUnbuffered };        // under writerLock

    std::mutex sinkLock;
    NoticeSink noticeSink;                              // under sinkLock

    std::vector<float> ringLeft, ringRight;
    std::atomic<std::uint64_t> written { 0 }, read { 0 };
    std::atomic<bool> active { false };
    std::atomic<int> pushing { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
    std::vector<float> drainLeft, drainRight;
};

} // namespace pt
