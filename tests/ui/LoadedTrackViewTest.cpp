// A real file dropped on the deck goes through the decoder library and the loader, and the
// strip draws what the loader's overview says: the whole road, no hand-made bins.

#include "UiTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"
#include "engine/DeckLoader.h"
#include "ui/DeckComponent.h"

#include <cmath>
#include <vector>

namespace pt
{
namespace
{

const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

TEST (LoadedTrackView, DroppedToneLoadsAndTheStripShowsRedColumnsBeatMarksAndThePlayLine)
{
    constexpr int rate = 44100, seconds = 20;
    test::TempFolder folder { "pt-ui-load" };
    const std::string path = folder.path() + "/tone100.wav";
    std::vector<float> samples (std::size_t (rate * seconds) * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = float (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * double (i) / rate));
    ASSERT_TRUE (test::writeWav (path, samples, 2, rate, test::WavSampleType::int16));

    DeckRig rig;
    rig.eng().settingsRecord().setSpectralWaveform (1);
    DeckComponent deck (rig.eng(), 0);
    deck.setSize (520, 360);
    ASSERT_TRUE (deck.isInterestedInFileDrag ({ juce::String (path) }));
    deck.filesDropped ({ juce::String (path) }, 10, 10);
    ASSERT_TRUE (rig.eng().loader (0)->waitUntilIdle (20000));
    ASSERT_EQ (rig.deck().frames(), rate * seconds);

    // A constant grid at 120 BPM from the start (a pure tone has no beat of its own for the
    // analysis to find; the grid panel sets tempo, anchor and mode the same way).
    rig.eng().transport().setTempo (0, 120.0);
    rig.deck().downbeatPosition = 0;
    rig.eng().transport().setGridMode (0, true);
    rig.deck().position = 10.0 * rate + 1000;

    auto& strip = deck.waveform();
    const auto shot = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    const int width = strip.getWidth();
    const auto& image = strip.columnImage();

    // The 100 Hz tone's energy sits in the lowest FFT bins: red columns everywhere.
    for (int x = 5; x < width; x += 37)
    {
        const auto c = image.getPixelAt (x, DeckWaveform::kCentreRow);
        EXPECT_GT (c.getRed(), 100) << x;
        EXPECT_LT (c.getGreen() + c.getBlue(), c.getRed()) << x;
    }

    // Beat marks where the grid puts the beats: every 22,050 frames at 120 BPM.
    const double tempo = rig.deck().tempo.load();
    ASSERT_GT (tempo, 0.0);
    const double beat = 60.0 * rate / tempo;
    const double drawn = double (strip.lastDrawnPosition());
    const auto background = shot.getPixelAt (2, 2);
    int marked = 0;
    for (double frame = std::ceil ((drawn - width / 2 * 512.0) / beat) * beat; frame < drawn + width / 2 * 512.0; frame += beat)
    {
        const int x = int (std::floor ((frame - drawn + width / 2 * 512) / 512));
        if (x < 2 || x >= width - 2 || std::abs (x - width / 2) < 4)
            continue;
        EXPECT_NE (shot.getPixelAt (x, 2).getARGB(), background.getARGB()) << "beat at frame " << frame;
        ++marked;
    }
    EXPECT_GE (marked, 4);
    EXPECT_GT (shot.getPixelAt (width / 2, strip.getHeight() / 2).getBrightness(), 0.95f);
}

} // namespace
} // namespace pt
