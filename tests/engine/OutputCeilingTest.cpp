// What the host receives is never beyond full scale and never NaN or infinite, whatever is
// mixed into it: the deck, its input-through, the tail of a deck that stopped, the
// library's preview (even one whose file holds absurd samples), in any host block size.
// And the preview, mixed on the audio thread, tells its end to the engine's listeners
// from another thread.

#include "DeckRig.h"
#include "tests/support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace pt
{
namespace
{

/** A stereo 32-bit float WAV: what a preview file may hold, samples beyond 1.0 included. */
bool writeFloatWav (const juce::File& file, int frames, const std::function<float (int)>& signal)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), DeckRig::kRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i, signal (i));
        buffer.setSample (1, i, signal (i));
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/** Drives the engine as a host does, feeding `input` to the plug-in's input pair, and
    keeps the worst output sample seen. */
class OutputProbe
{
public:
    OutputProbe (DeckRig& r, int blockSize) : rig (r), block (blockSize), l (size_t (blockSize)), rr (size_t (blockSize)) {}

    std::function<float (juce::int64 frame)> input = [] (juce::int64) { return 0.0f; };

    /** Renders `frames` frames; returns the block's largest |sample|. */
    double render (int frames)
    {
        double blockPeak = 0.0;
        for (int done = 0; done < frames;)
        {
            const int n = std::min (block, frames - done);
            for (int i = 0; i < n; ++i)
                l[size_t (i)] = rr[size_t (i)] = input (frame + i);
            float* ch[2] = { l.data(), rr.data() };
            rig.eng().processBlock (ch, 2, n, DeckRig::kRate, rig.host);
            for (int i = 0; i < n; ++i)
                for (float v : { l[size_t (i)], rr[size_t (i)] })
                {
                    if (! std::isfinite (v))
                        ++nonFinite;
                    else
                        blockPeak = std::max (blockPeak, double (std::abs (v)));
                }
            done += n;
            frame += n;
            // Real time, roughly: the preview's read-ahead thread keeps up as it would.
            if ((frame / 512) != ((frame - n) / 512))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        peak = std::max (peak, blockPeak);
        return blockPeak;
    }

    /** Renders until a block's peak exceeds `level` (true) or a generous deadline passes
        (false: the preview never started). */
    bool renderUntilAbove (double level)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < deadline)
            if (render (std::max (block, 256)) > level)
                return true;
        return false;
    }

    double peak = 0.0;
    int nonFinite = 0;

private:
    DeckRig& rig;
    int block;
    std::vector<float> l, rr;
    juce::int64 frame = 0;
};

class OutputCeilingTest : public ::testing::TestWithParam<int> {};

TEST_P (OutputCeilingTest, ALoudPreviewOverTheDecksOwnSignalStaysWithinFullScale)
{
    test::TempFolder temp ("pt-ceiling");
    const juce::File previewFile (juce::String (temp.path()) + "/preview.wav");
    ASSERT_TRUE (writeFloatWav (previewFile, 10 * 44100, [] (int i) { return float (0.9 * std::sin (2.0 * M_PI * 1000.0 * i / 44100.0)); }));

    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 441.0, 0.95); }, 20 * 44100);
    auto& unit = rig.eng().mixStage (0)->effects().unit (0);
    unit.setType (EffectType::Delay);   // a tail that rings on after the deck stops
    unit.setOn (true);
    rig.eng().live().decks[0].inputThrough = 1;   // and the host's input, through the deck

    OutputProbe probe (rig, GetParam());
    probe.input = [] (juce::int64 f) { return float (0.9 * std::sin (2.0 * M_PI * 330.0 * double (f) / 44100.0)); };

    // The deck plays loud while the preview is started: the preview waits for the deck.
    rig.press (CommandIndex::PlayPause);
    probe.render (8192);
    ASSERT_TRUE (rig.eng().preview().load (previewFile));
    rig.eng().preview().play();
    probe.render (22050);
    const double deckPeak = probe.peak;
    EXPECT_GT (deckPeak, 0.5) << "the deck was heard";

    // The deck stops: its tail and its input-through now sound together with the preview.
    rig.press (CommandIndex::PlayPause);
    ASSERT_TRUE (probe.renderUntilAbove (std::min (deckPeak + 0.03, 0.99))) << "the preview was never heard";
    probe.render (44100);

    EXPECT_LE (probe.peak, 1.0);
    EXPECT_EQ (probe.nonFinite, 0);
    RecordProperty ("peak", juce::String (probe.peak, 4).toStdString());
}

TEST_P (OutputCeilingTest, APreviewFileWithNonFiniteAndHugeSamplesNeverReachesTheHostAsSuch)
{
    test::TempFolder temp ("pt-ceiling");
    const juce::File previewFile (juce::String (temp.path()) + "/broken.wav");
    ASSERT_TRUE (writeFloatWav (previewFile, 5 * 44100, [] (int i)
    {
        switch (i)
        {
            case 20000: return std::numeric_limits<float>::quiet_NaN();
            case 30000: return std::numeric_limits<float>::infinity();
            case 40000: return -std::numeric_limits<float>::infinity();
            case 50000: return 8.0f;
            default:    return float (0.7 * std::sin (2.0 * M_PI * 500.0 * i / 44100.0));
        }
    }));

    DeckRig rig;   // no track: the deck itself is silent
    OutputProbe probe (rig, GetParam());
    ASSERT_TRUE (rig.eng().preview().load (previewFile));
    rig.eng().preview().play();
    ASSERT_TRUE (probe.renderUntilAbove (0.3)) << "the preview was never heard";
    probe.render (3 * 44100);

    EXPECT_LE (probe.peak, 1.0);
    EXPECT_EQ (probe.nonFinite, 0);
}

TEST (PreviewEnd, ReachesTheEngineListenersFromAThreadThatIsNotTheAudioThread)
{
    test::TempFolder temp ("pt-ceiling");
    const juce::File previewFile (juce::String (temp.path()) + "/short.wav");
    ASSERT_TRUE (writeFloatWav (previewFile, 44100 / 5, [] (int i) { return float (0.5 * std::sin (0.05 * i)); }));

    struct Listener final : EngineListener
    {
        void previewFinished() override
        {
            const std::lock_guard<std::mutex> g (lock);
            callers.push_back (std::this_thread::get_id());
        }
        std::vector<std::thread::id> seen()
        {
            const std::lock_guard<std::mutex> g (lock);
            return callers;
        }
        std::mutex lock;
        std::vector<std::thread::id> callers;
    } listener;

    DeckRig rig;
    rig.eng().addListener (&listener);
    OutputProbe probe (rig, 480);
    ASSERT_TRUE (rig.eng().preview().load (previewFile));
    rig.eng().preview().play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (rig.eng().preview().isPlaying() && std::chrono::steady_clock::now() < deadline)
        probe.render (480);
    ASSERT_FALSE (rig.eng().preview().isPlaying());
    EXPECT_GT (probe.peak, 0.3) << "the preview was heard";
    while (listener.seen().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto callers = listener.seen();
    rig.eng().removeListener (&listener);
    ASSERT_EQ (callers.size(), 1u);
    EXPECT_NE (callers[0], std::this_thread::get_id()) << "told on the audio thread";
}

// Odd sizes, one longer than the engine's input buffer (it is rendered in pieces).
INSTANTIATE_TEST_SUITE_P (BlockSizes, OutputCeilingTest, ::testing::Values (1, 37, 333, 4097, 20000),
                          [] (const auto& info) { return "Block" + std::to_string (info.param); });

} // namespace
} // namespace pt
