/*
 * Checks the control CD signal and its file writer: which slots each cycle of a frame sets and the
 * samples that follow from them, a full-length 16-bit stereo WAV, a decode of a written file
 * through CDTracker, cancelling both inline and on the generator's own thread, and failing on a
 * path that cannot be written. Every file test writes into a TempFolder that is deleted when the
 * test ends.
 */
#include "tests/timecode/TimecodeSignals.h"
#include "timecode/CDControlGenerator.h"
#include "timecode/CDTracker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace pt
{
namespace
{

// A fresh path in the system temp directory that the constructor turns into a folder and the
// destructor deletes with everything the test wrote into it.
struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("pt-controlcd");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag deletes it if opening fails. A
    // file that is not a readable WAV gives null, which the tests check before reading.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}

TEST (ControlCDSignal, FrameZeroHoldsASyncAndFiveParityOnlySymbols)
{
    // Cycle 0 of a frame is the sync, with all six slots set. For frame 0 every nibble is zero, so
    // cycles 1 to 5 set only the parity slot, which makes slots 1 to 5 hold one set slot.
    const auto sync = ControlCDSignal::slots (0, 0);
    EXPECT_TRUE (std::all_of (sync.begin(), sync.end(), [] (bool b) { return b; }));
    for (int c = 1; c <= 5; ++c)
    {
        const std::array<bool, 6> parityOnly { false, false, false, false, false, true };
        EXPECT_EQ (ControlCDSignal::slots (0, c), parityOnly) << "cycle " << c;
    }

    // Frame 0xA5F3C: the nibbles most significant first, each framed by slot 0 clear and
    // a parity slot that makes slots 1 to 5 odd.
    const std::uint32_t n = 0xA5F3C;
    for (int c = 1; c <= 5; ++c)
    {
        const auto s = ControlCDSignal::slots (n, c);
        // Cycle c holds the nibble at bit 4 * (5 - c). For 0xA5F3C, cycle 1 shifts by 16 and gives
        // 0xA, and cycle 5 shifts by 0 and gives 0xC, so five cycles carry a 20-bit frame number.
        const unsigned nibble = (n >> (4 * (5 - c))) & 15u;
        EXPECT_FALSE (s[0]);
        EXPECT_EQ (unsigned (s[1]) << 3 | unsigned (s[2]) << 2 | unsigned (s[3]) << 1 | unsigned (s[4]), nibble);
        // For nibble 0xA (1010) two data slots are set, so the parity slot must also be set to
        // make three.
        EXPECT_EQ ((s[1] + s[2] + s[3] + s[4] + s[5]) % 2, 1);
    }

    // The samples: carrier on both channels, a pulse half on the left in set slots only.
    const ControlCDSignal signal;
    // 288 samples make a frame: 6 cycles of 48 samples, each cycle 6 slots of 8 samples.
    std::vector<float> left (288), right (288);
    signal.writeFrame (0, left.data(), right.data());
    for (int k = 0; k < 288; ++k)
    {
        const int cycle = k / 48, inCycle = k % 48, slot = inCycle / 8;
        const bool set = cycle == 0 || slot == 5;
        // Even and odd slots use the two 8-sample halves of the pulse table. For k = 88: cycle 1,
        // inCycle 40, slot 5, so the slot is set and the index is 8 + 0 = 8.
        const float pulse = set ? signal.pulseTable()[size_t ((slot % 2) * 8 + inCycle % 8)] : 0.0f;
        EXPECT_FLOAT_EQ (left[size_t (k)], signal.sineTable()[size_t (inCycle)] + pulse) << k;
        EXPECT_FLOAT_EQ (right[size_t (k)], -0.5f * signal.cosineTable()[size_t (inCycle)]) << k;
    }
}

TEST (CDControlGenerator, AFullRunWritesTheWholeLengthInSixteenBitStereo)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("control_cd.wav");
    int lastSeen = -1;
    // 1000 frames past the full length are asked for, and the write stops at 244800 frames.
    // Progress is reported with that total, and the last frame reported is 244799.
    const auto r = CDControlGenerator::write (file, ControlCDSignal::kFullLengthFrames + 1000,
                                              [&] (int frame, int total) { lastSeen = frame; EXPECT_EQ (total, 244800); return true; });
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.frames, 244800);
    EXPECT_EQ (lastSeen, 244799);
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    // 244800 frames of 288 samples at 44100 Hz come to about 1599 seconds of audio.
    EXPECT_EQ (reader->lengthInSamples, juce::int64 (244800) * 288);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_FALSE (file.getSiblingFile ("control_cd.wav.partial").exists());
}

TEST (CDControlGenerator, DecodingTheFileGivesSpeedOneAndConsecutiveFrames)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("cd.wav");
    ASSERT_TRUE (CDControlGenerator::write (file, 1500).ok);
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer (2, int (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    CDTracker tracker;
    std::vector<double> speed (32), time (32);
    std::int64_t previous = -1;
    int frames = 0;
    // 1500 frames are 432000 samples, exactly 13500 blocks of 32, so no samples are left out.
    for (int at = 0; at + 32 <= buffer.getNumSamples(); at += 32)
    {
        tracker.process (buffer.getReadPointer (0, at), buffer.getReadPointer (1, at), speed.data(), time.data(), 32);
        // The carrier's speed is exact; what the tracker gives out may carry the
        // 0.001 nudge that brings its tracked time onto the decoded one.
        if (at > 2000)
        {
            ASSERT_EQ (tracker.currentSpeed(), 1.0);
            for (double v : speed)
                ASSERT_NEAR (v, 1.0, 0.001 + 1e-12);
        }
        // A new accepted word counts as one frame. Each one must be the previous plus one, so no
        // frame is skipped or repeated while locked.
        if (tracker.lastAcceptedWord() != previous)
        {
            if (previous >= 0)
            {
                ASSERT_EQ (tracker.lastAcceptedWord(), previous + 1);
            }
            previous = tracker.lastAcceptedWord();
            ++frames;
        }
    }
    // Allows a few frames to go unheard while the tracker locks on.
    EXPECT_GT (frames, 1490);
    // Frame 1499's closing crossing would be the first sample after the file: never heard.
    EXPECT_EQ (previous, 1498);
}

TEST (CDControlGenerator, CancelLeavesAValidShorterFileAndTheThreadReportsProgress)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("short.wav");
    // The callback returns false for the first time at frame 700, so frames 0 to 699 are written:
    // 700 * 288 = 201600 samples. The result is still ok, and it is marked cancelled.
    const auto r = CDControlGenerator::write (file, 5000, [] (int frame, int) { return frame < 700; });
    EXPECT_TRUE (r.ok);
    EXPECT_TRUE (r.cancelled);
    EXPECT_EQ (r.frames, 700);
    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 700 * 288);
    // Releases the first file's reader before the pointer is reused for the threaded file.
    reader.reset();

    // On its own thread: cancelled part way, the file is whole and shorter.
    CDControlGenerator generator;
    const auto threaded = temp.dir.getChildFile ("threaded.wav");
    ASSERT_TRUE (generator.start (threaded));
    // Waits until some progress has been made, so the cancel lands part way through the run and
    // the status text has been filled in.
    while (generator.progress() < 0.01)
        juce::Thread::sleep (1);
    EXPECT_TRUE (generator.status().startsWith ("Generating: "));
    EXPECT_TRUE (generator.status().contains (" Time -> "));
    generator.cancel();
    // Waits up to 20000 for the thread to end, so lastResult is read only after the write has
    // finished.
    ASSERT_TRUE (generator.waitForEnd (20000));
    const auto result = generator.lastResult();
    EXPECT_TRUE (result.cancelled);
    EXPECT_GT (result.frames, 0);
    EXPECT_LT (result.frames, ControlCDSignal::kFullLengthFrames);
    reader = openWav (threaded);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, result.frames * 288);
}

TEST (CDControlGenerator, AnUnwritableFileFailsAndKeepsNothing)
{
    // Under /proc no folder or file can be created, so the write must fail and say why.
    const auto r = CDControlGenerator::write (juce::File ("/proc/no-such/control_cd.wav"), 10);
    EXPECT_FALSE (r.ok);
    EXPECT_FALSE (r.error.isEmpty());
}

} // namespace
} // namespace pt
