// The disk recorder: what it writes is what the host got, names never collide, a dead
// host leaves a playable file, and the audio side never waits.

#include "DeckRig.h"
#include "engine/CDiskRecorder.h"
#include "tests/support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pt
{
namespace
{

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    auto stream = f.createInputStream();
    if (stream == nullptr)
        return {};
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

juce::Array<juce::File> recordings (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
}

/** A disk with room for `capacity` bytes of the file: a write that would grow the file
    beyond it puts down what fits and fails, as a full disk does, while overwriting bytes
    already there (the header) still works. */
class FullDiskStream final : public juce::OutputStream
{
public:
    FullDiskStream (const juce::File& file, juce::int64 capacityBytes) : out (file, 0), capacity (capacityBytes) {}

    void flush() override { out.flush(); }
    bool setPosition (juce::int64 position) override { return out.setPosition (position); }
    juce::int64 getPosition() override { return out.getPosition(); }
    bool write (const void* data, size_t bytes) override
    {
        const auto room = std::max<juce::int64> (0, capacity - out.getPosition());
        if (juce::int64 (bytes) <= room)
            return out.write (data, bytes);
        if (room > 0)
            out.write (data, size_t (room));
        return false;
    }

private:
    juce::FileOutputStream out;
    juce::int64 capacity;
};

/** Notices given by a recorder, from whatever thread gives them. */
struct NoticeLog
{
    void add (const juce::String& title, const juce::String& text)
    {
        const std::lock_guard<std::mutex> g (lock);
        texts.add (title + "\n" + text);
    }
    juce::StringArray all() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return texts;
    }

    mutable std::mutex lock;
    juce::StringArray texts;
};

TEST (CDiskRecorder, ARecordingHoldsExactlyThePluginsOutputWhileItWasOn)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 441.0) + 0.2 * sine (i, 3001.0); }, 10 * 44100);
    rig.press (CommandIndex::PlayPause);
    rig.render (10000, 500);

    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DiskRecorder), 0.0f);
    rig.press (CommandIndex::DiskRecorder);
    ASSERT_EQ (rig.eng().commands().get (CommandIndex::DiskRecorder), 1.0f);
    const auto file = rig.eng().diskRecorder().currentFile();
    const auto recorded = rig.render (3 * 44100 + 123, 333);   // odd blocks, over a header rewrite
    rig.press (CommandIndex::DiskRecorder);                    // toggling stops, and starts nothing
    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DiskRecorder), 0.0f);
    rig.render (5000, 500);

    EXPECT_EQ (file.getParentDirectory().getFileName(), "disk_recorder");
    EXPECT_TRUE (file.getFileName().startsWith ("record_"));
    EXPECT_EQ (recordings (file.getParentDirectory()).size(), 1);
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, recorded.size());
    juce::AudioBuffer<float> back (2, recorded.size());
    reader->read (&back, 0, recorded.size(), 0, true, true);
    double worst = 0.0;
    for (int i = 0; i < recorded.size(); ++i)
    {
        worst = std::max (worst, double (std::abs (back.getSample (0, i) - recorded.left[size_t (i)])));
        worst = std::max (worst, double (std::abs (back.getSample (1, i) - recorded.right[size_t (i)])));
    }
    EXPECT_LT (worst, 1.5 / 32767.0);   // 16-bit rounding, nothing more
    EXPECT_GT (largestStep (recorded.left), 0.01);   // and it was music, not silence
    EXPECT_EQ (rig.eng().diskRecorder().droppedBlocks(), 0u);
}

TEST (CDiskRecorder, TwoRecordingsInTheSameSecondKeepBothFiles)
{
    test::TempFolder temp ("pt-recorder");
    const juce::File path (juce::String (temp.path()) + "/rec/take.wav");
    const auto when = juce::Time (2026, 2, 4, 21, 5, 9);   // 4 March 2026, 21:05:09
    const auto first = CDiskRecorder::fileNameFor (path, when);
    EXPECT_EQ (first.getFileName(), "take_2026-03-04_(21h05m09s).wav");
    first.create();
    const auto second = CDiskRecorder::fileNameFor (path, when);
    EXPECT_EQ (second.getFileName(), "take_2026-03-04_(21h05m09s)_2.wav");

    CDiskRecorder recorder (path);
    std::vector<float> block (256, 0.25f);
    juce::Array<juce::File> made;
    for (int take = 0; take < 3; ++take)
    {
        ASSERT_TRUE (recorder.start (44100.0));
        made.add (recorder.currentFile());
        recorder.push (block.data(), block.data(), 256);
        recorder.stop();
    }
    for (const auto& f : made)
    {
        const auto reader = openWav (f);
        ASSERT_NE (reader, nullptr) << f.getFullPathName();
        EXPECT_EQ (reader->lengthInSamples, 256);
    }
    EXPECT_NE (made[0], made[1]);
    EXPECT_NE (made[1], made[2]);
}

TEST (CDiskRecorder, StaysIdleWithoutARateOrAWritableFileAndCountsWhatItDrops)
{
    test::TempFolder temp ("pt-recorder");
    CDiskRecorder recorder (juce::File (juce::String (temp.path()) + "/r.wav"));
    EXPECT_FALSE (recorder.start (0.0));
    EXPECT_FALSE (recorder.isRecording());
    recorder.setRecordingPath (juce::File ("/proc/none/r.wav"));
    EXPECT_FALSE (recorder.start (44100.0));
    EXPECT_FALSE (recorder.isRecording());

    // Pushed faster than any disk: every block is either in the file or counted as dropped,
    // and the count is told when the recording ends.
    NoticeLog notices;
    recorder.setNoticeSink ([&] (const juce::String& title, const juce::String& text) { notices.add (title, text); });
    recorder.setRecordingPath (juce::File (juce::String (temp.path()) + "/r.wav"));
    ASSERT_TRUE (recorder.start (44100.0));
    std::vector<float> block (512, 0.1f);
    constexpr int kBlocks = 2000;
    for (int b = 0; b < kBlocks; ++b)
        recorder.push (block.data(), block.data(), 512);
    const auto file = recorder.currentFile();
    recorder.stop();
    const auto dropped = recorder.droppedBlocks();
    EXPECT_GT (dropped, 0u);   // 2000 blocks are four times the ring
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, juce::int64 (kBlocks - int (dropped)) * 512);
    const auto told = notices.all();
    ASSERT_EQ (told.size(), 1);
    EXPECT_TRUE (told[0].startsWith ("Recording incomplete\n"));
    EXPECT_TRUE (told[0].contains (" " + juce::String (juce::int64 (dropped)) + " blocks were left out")) << told[0];

    // A recording that lost nothing ends without a word.
    ASSERT_TRUE (recorder.start (44100.0));
    recorder.push (block.data(), block.data(), 512);
    recorder.stop();
    EXPECT_EQ (notices.all().size(), 1);
}

TEST (CDiskRecorder, AFullDiskStopsTheRecordingTellsTheUserAndKeepsWhatWasWritten)
{
    HeadlessUserPrompt prompt;   // outlives the engine
    DeckRig rig;
    rig.eng().setUserPrompt (&prompt);
    rig.install ([] (int i) { return sine (i, 441.0); }, 20 * 44100);
    rig.press (CommandIndex::PlayPause);
    rig.render (4096, 512);

    static constexpr juce::int64 kDiskBytes = 200 * 1024;   // a little over a second of audio
    rig.eng().diskRecorder().setStreamFactory ([] (const juce::File& f) -> std::unique_ptr<juce::OutputStream>
    {
        return std::make_unique<FullDiskStream> (f, kDiskBytes);
    });
    rig.press (CommandIndex::DiskRecorder);
    ASSERT_TRUE (rig.eng().diskRecorder().isRecording());
    const auto file = rig.eng().diskRecorder().currentFile();

    // The host renders on, a little faster than real time, until the recorder gives up
    // (a generous deadline only ends a faulty run).
    Rendered recorded;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (rig.eng().diskRecorder().isRecording() && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto part = rig.render (2048, 512);
        recorded.left.insert (recorded.left.end(), part.left.begin(), part.left.end());
        recorded.right.insert (recorded.right.end(), part.right.begin(), part.right.end());
        juce::Thread::sleep (5);
    }
    EXPECT_FALSE (rig.eng().diskRecorder().isRecording());
    EXPECT_EQ (rig.eng().commands().get (CommandIndex::DiskRecorder), 0.0f);
    EXPECT_GT (recorded.size(), (kDiskBytes - 44) / 4) << "more than fits was rendered before it stopped";

    // The notice reaches the user's prompt, once.
    const auto recorderNotices = [&prompt]
    {
        juce::StringArray found;
        for (const auto& text : prompt.notices())
            if (text.startsWith ("Recording"))
                found.add (text);
        return found;
    };
    while (recorderNotices().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_EQ (recorderNotices().size(), 1);
    const auto notice = recorderNotices()[0];
    EXPECT_TRUE (notice.startsWith ("Recording stopped\n")) << notice;
    EXPECT_TRUE (notice.contains (file.getFullPathName())) << notice;
    EXPECT_TRUE (notice.contains ("0:01")) << notice;   // how much of it is kept

    // The file reads back as a WAV holding exactly the first part of what the host got.
    EXPECT_LE (file.getSize(), kDiskBytes);
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, (kDiskBytes - 44 - 16384) / 4);
    EXPECT_LE (44 + reader->lengthInSamples * 4, file.getSize());
    const int n = int (reader->lengthInSamples);
    juce::AudioBuffer<float> back (2, n);
    ASSERT_TRUE (reader->read (&back, 0, n, 0, true, true));
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, double (std::abs (back.getSample (0, i) - recorded.left[size_t (i)])));
    EXPECT_LT (worst, 1.5 / 32767.0);

    // Stopping by hand now neither tells anything twice nor makes another file.
    rig.eng().diskRecorder().stop();
    EXPECT_EQ (recorderNotices().size(), 1);
    EXPECT_EQ (recordings (file.getParentDirectory()).size(), 1);
    rig.close();
}

TEST (CDiskRecorder, AFullDiskStopsTheRecordingAndLeavesAReadableFile)
{
    // The operating system's own refusal: a child process whose files may not grow beyond
    // 256 KiB (about 1.5 s of 16-bit stereo) records four seconds. Its writes then fail
    // as they would on a full disk (EFBIG in place of ENOSPC, the same path).
    test::TempFolder temp ("pt-recorder");
    const juce::File path (juce::String (temp.path()) + "/full.wav");
    constexpr rlim_t kLimit = 256 * 1024;

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { kLimit, kLimit };
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            _exit (4);
        CDiskRecorder recorder (path);
        if (! recorder.start (44100.0))
            _exit (3);
        std::vector<float> block (441);
        for (int b = 0; b < 400; ++b)
        {
            for (int i = 0; i < 441; ++i)
                block[size_t (i)] = float (0.5 * std::sin (2.0 * M_PI * 441.0 * (b * 441 + i) / 44100.0));
            recorder.push (block.data(), block.data(), 441);
            juce::Thread::sleep (1);
        }
        // The recorder notices by itself; a generous deadline only ends a faulty run.
        for (int wait = 0; wait < 2000 && recorder.isRecording(); ++wait)
            juce::Thread::sleep (10);
        _exit (recorder.isRecording() ? 1 : 0);   // no stop() here: the recorder's own
    }
    int status = 0;
    waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: still recording after the disk was full";

    const auto files = recordings (path.getParentDirectory());
    ASSERT_EQ (files.size(), 1);
    EXPECT_LE (files[0].getSize(), juce::int64 (kLimit));
    const auto reader = openWav (files[0]);
    ASSERT_NE (reader, nullptr);
    // The header covers what reached the disk, no more: nearly all of the 256 KiB.
    EXPECT_GT (reader->lengthInSamples, juce::int64 (kLimit) / 4 - 44100 / 2);
    EXPECT_LE (44 + reader->lengthInSamples * 4, files[0].getSize());
    const int n = int (reader->lengthInSamples);
    juce::AudioBuffer<float> back (2, n);
    ASSERT_TRUE (reader->read (&back, 0, n, 0, true, true));
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (back.getSample (0, i) - 0.5 * std::sin (2.0 * M_PI * 441.0 * i / 44100.0)));
    EXPECT_LT (worst, 2.0 / 32767.0) << "the audio up to the failure is intact";
}

TEST (CDiskRecorder, AHostKilledMidRecordingLeavesAPlayableFile)
{
    test::TempFolder temp ("pt-recorder");
    const juce::File path (juce::String (temp.path()) + "/killed.wav");
    int ready[2];
    ASSERT_EQ (pipe (ready), 0);

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The "host": records five seconds of audio as a host would hand it over, then says
        // so and keeps recording until it is killed.
        close (ready[0]);
        CDiskRecorder recorder (path);
        if (! recorder.start (44100.0))
            _exit (3);
        std::vector<float> block (441);
        for (int b = 0;; ++b)
        {
            for (int i = 0; i < 441; ++i)
                block[size_t (i)] = float (0.5 * std::sin (2.0 * M_PI * 441.0 * (b * 441 + i) / 44100.0));
            recorder.push (block.data(), block.data(), 441);
            if (b == 500)
            {
                juce::Thread::sleep (300);   // the recorder thread has written these
                const char c = 1;
                (void) ! write (ready[1], &c, 1);
            }
            juce::Thread::sleep (1);
        }
    }
    close (ready[1]);   // a child that fails to start closes the last writer: read returns 0
    char c = 0;
    const auto got = read (ready[0], &c, 1);
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    close (ready[0]);
    ASSERT_EQ (got, 1) << "the recording child did not start";

    const auto files = recordings (path.getParentDirectory());
    ASSERT_EQ (files.size(), 1);
    const auto reader = openWav (files[0]);
    ASSERT_NE (reader, nullptr);
    // All but the last seconds: the header was rewritten at least at 2 and 4 s.
    EXPECT_GE (reader->lengthInSamples, 4 * 44100);
    EXPECT_LE (reader->lengthInSamples, files[0].getSize() / 4);
    juce::AudioBuffer<float> back (2, 44100);
    reader->read (&back, 0, 44100, 44100, true, true);
    EXPECT_NEAR (back.getMagnitude (0, 0, 44100), 0.5f, 0.01f);
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (CDiskRecorder, StartingAndStoppingWhileTheAudioThreadRendersNeverWaitsOrRaces)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 441.0); }, 20 * 44100);
    rig.press (CommandIndex::PlayPause);

    // The "audio thread" renders without pause while the command side toggles recordings.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> l (256), r (256);
        float* ch[2] = { l.data(), r.data() };
        HostPosition host;
        while (! stop.load())
        {
            rig.eng().processBlock (ch, 2, 256, 44100.0, host);
            blocks.fetch_add (1);
        }
    });
    juce::Array<juce::File> files;
    for (int take = 0; take < 12; ++take)
    {
        rig.press (CommandIndex::DiskRecorder);
        files.addIfNotAlreadyThere (rig.eng().diskRecorder().currentFile());
        const int until = blocks.load() + 20;
        while (blocks.load() < until)
            std::this_thread::yield();
        rig.press (CommandIndex::DiskRecorder);
    }
    stop = true;
    audio.join();

    EXPECT_EQ (files.size(), 12);
    for (const auto& f : files)
    {
        const auto reader = openWav (f);
        ASSERT_NE (reader, nullptr) << f.getFullPathName();
        EXPECT_GE (reader->lengthInSamples, 20 * 256 - 256);
    }
}

} // namespace
} // namespace pt
