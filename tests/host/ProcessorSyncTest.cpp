// The processor under a host play-head: the deck follows the host's beat.

#include "ClickTrack.h"
#include "DeckRig.h"
#include "plugin/CPlatterama.h"

#include <gtest/gtest.h>

#include <cstdlib>


namespace pt
{
namespace
{

using namespace test;

/** A host that counts in beats only: tempo, ppq and the playing flag, no seconds. */
class BeatsOnlyPlayHead : public juce::AudioPlayHead
{
public:
    double ppq = 0.0, bpm = 124.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

TEST (DeckSync, TheProcessorFollowsAHostPlayHeadThatCountsInBeats)
{
    TempDataRoot root;
    ::setenv ("PLATTERAMA_DATA_DIR", root.path().c_str(), 1);
    CPlatterama processor;
    ::unsetenv ("PLATTERAMA_DATA_DIR");

    const auto burst = clickBurst;
    const double burstCentre = clickBurstCentre();
    auto& deck = *processor.engine().deck (0);
    DeckRig::installTrack (deck, [&] (int i) { return burst (i % 22050); }, 44100 * 10);
    processor.engine().setTempoRangeIndex (3);

    BeatsOnlyPlayHead head;
    head.ppq = 37.3;
    processor.setPlayHead (&head);
    processor.prepareToPlay (44100.0, 512);
    processor.engine().commands().set (CommandIndex::PlaySynchronized, 1.0f);

    const double startPpq = head.ppq;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int block = 0; block < 44100 * 4 / 512; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        head.ppq += 512.0 / 44100.0 * head.bpm / 60.0;
    }
    processor.releaseResources();

    // Where the host's beats fall in the rendered output, and where the clicks do.
    const double framesPerBeat = 44100.0 * 60.0 / head.bpm;
    const auto clicks = clickFrames (out, int (framesPerBeat));
    ASSERT_GE (clicks.size(), 6u);
    for (size_t k = 1; k < clicks.size(); ++k)
    {
        const double beats = startPpq + (clicks[k] - burstCentre / (head.bpm / 120.0)) / framesPerBeat;
        const double offBeatMs = (beats - std::round (beats)) * 60000.0 / head.bpm;
        EXPECT_LT (std::abs (offBeatMs), 1.0) << "click " << k;
    }
}

} // namespace
} // namespace pt
