// The disk recorder: what it writes is what the host got, names never collide, a dead
// host leaves a playable file, and the audio side never waits.

#include "DeckRig.h"
#include "engine/CDiskRecorder.h"
#include "tests/support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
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

    // Pushed faster than any disk: every block is either in the file or counted as dropped.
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
