// The deck's waveform strip and overview bar, rendered into images without a display.

#include "UiTestSupport.h"
#include "ui/DeckWaveform.h"
#include "ui/DeckWaveformThumbnail.h"

#include <cmath>

namespace pt
{
namespace
{

const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

constexpr double kRate = 44100.0;
constexpr int kWidth = 400;
constexpr int kBin = 512;

double tone (int frame, double hz, double amplitude = 0.5)
{
    return amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * frame / kRate);
}

bool isTransparentColumn (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() != 0)
            return false;
    return true;
}

struct StripRig
{
    DeckRig rig;
    DeckWaveform strip { rig.eng(), 0 };

    StripRig() { strip.setSize (kWidth, 182); }

    void spectral (bool on) { rig.eng().settingsRecord().setSpectralWaveform (on ? 1 : 0); }
    /** Frame x of column `x` after the strip was drawn at `position`. */
    static int binOfColumn (double position, int x) { return int (position) / kBin - kWidth / 2 + x; }
};

TEST (DeckWaveformStrip, SpectralModeDrawsALowToneRedAndPlainModeInTheDeckColour)
{
    StripRig s;
    test::installWithOverview (s.rig, [] (int i) { return tone (i, 100.0); }, int (kRate * 20));
    s.rig.deck().position = kRate * 10;

    s.spectral (true);
    s.strip.updateImage();
    const auto red = s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow);
    EXPECT_EQ (red.getAlpha(), 255);
    EXPECT_GT (red.getRed(), 120);
    EXPECT_LT (red.getGreen(), red.getRed() / 2);
    EXPECT_LT (red.getBlue(), red.getRed() / 2);

    // The column spans exactly the bin's maximum above and minimum below the centre row.
    const auto bin = std::size_t (s.strip.lastDrawnPosition() / kBin);
    const int maximum = s.rig.deck().overview().maximum[bin].load();
    const int minimum = s.rig.deck().overview().minimum[bin].load();
    ASSERT_GE (maximum, 15);
    ASSERT_LE (minimum, -15);
    EXPECT_NE (s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow - maximum).getAlpha(), 0);
    EXPECT_EQ (s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow - maximum - 1).getAlpha(), 0);
    EXPECT_NE (s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow - minimum - 1).getAlpha(), 0);
    EXPECT_EQ (s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow - minimum).getAlpha(), 0);

    s.spectral (false);   // the mode change redraws every column
    EXPECT_EQ (s.strip.updateImage(), kWidth);
    const auto plain = s.strip.columnImage().getPixelAt (kWidth / 2, DeckWaveform::kCentreRow);
    const auto expected = DeckWaveform::brightened (juce::Colour (DeckWaveform::kPlainColour), (maximum - minimum) / 255.0);
    EXPECT_EQ (plain.getARGB(), expected.getARGB());
    EXPECT_GT (plain.getBlue(), plain.getRed());
}

TEST (DeckWaveformStrip, SilentBinsAndBinsOutsideTheTrackDrawNothing)
{
    StripRig s;
    const int silentFrames = 60 * kBin;
    test::installWithOverview (s.rig, [=] (int i) { return i < silentFrames ? 0.0 : tone (i, 440.0); }, 160 * kBin);

    const auto& data = s.rig.deck().overview();
    EXPECT_EQ (data.low[10].load() + data.mid[10].load() + data.high[10].load(), 0);

    for (bool spectral : { true, false })
    {
        s.spectral (spectral);
        s.rig.deck().position = 0.0;   // bins before the track fill the left half
        s.strip.requestFullRedraw();
        s.strip.updateImage();
        const auto& image = s.strip.columnImage();
        for (int x = 0; x < kWidth; ++x)
        {
            const int bin = StripRig::binOfColumn (0.0, x);
            const bool shouldDraw = bin >= 60 && bin < 160;
            EXPECT_EQ (! isTransparentColumn (image, x), shouldDraw) << "column " << x << " bin " << bin << " spectral " << spectral;
        }
    }
}

TEST (DeckWaveformStrip, AMoveOfThreeBinsShiftsTheImageAndDrawsThreeColumns)
{
    StripRig s;
    s.spectral (true);
    // A sweep so that neighbouring columns differ and a wrong shift shows.
    test::installWithOverview (s.rig, [] (int i) { return tone (i, 50.0 + i * 0.01, 0.2 + 0.6 * std::fmod (i / 40000.0, 1.0)); },
                               int (kRate * 30));
    s.rig.deck().position = kRate * 10 + 100;
    EXPECT_EQ (s.strip.updateImage(), kWidth);
    EXPECT_EQ (s.strip.updateImage(), 0);          // nothing moved: the image is reused
    s.rig.deck().position = kRate * 10 + 300;      // same bin
    EXPECT_EQ (s.strip.updateImage(), 0);

    const auto before = s.strip.columnImage().createCopy();
    s.rig.deck().position = s.rig.deck().position.load() + 3 * kBin;
    EXPECT_EQ (s.strip.updateImage(), 3);
    const auto& after = s.strip.columnImage();
    for (int x = 0; x < kWidth - 3; ++x)
        for (int y = 0; y < DeckWaveform::kImageHeight; y += 3)
            ASSERT_EQ (after.getPixelAt (x, y).getARGB(), before.getPixelAt (x + 3, y).getARGB()) << x << "," << y;

    // The incremental image equals a strip drawn from nothing at the new position, also
    // after a move backwards.
    s.rig.deck().position = s.rig.deck().position.load() - 5 * kBin;
    EXPECT_EQ (s.strip.updateImage(), 5);
    DeckWaveform fresh (s.rig.eng(), 0);
    fresh.setSize (kWidth, 182);
    EXPECT_EQ (fresh.updateImage(), kWidth);
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < DeckWaveform::kImageHeight; ++y)
            ASSERT_EQ (s.strip.columnImage().getPixelAt (x, y).getARGB(), fresh.columnImage().getPixelAt (x, y).getARGB()) << x << "," << y;

    // A jump wider than the view redraws everything.
    s.rig.deck().position = kRate * 25;
    EXPECT_EQ (s.strip.updateImage(), kWidth);
}

TEST (DeckWaveformStrip, RenderedStripShowsBeatMarksAndThePlayLineAtTheCentre)
{
    StripRig s;
    // A click on every beat (120 BPM: 22,050 frames), quiet otherwise.
    test::installWithOverview (s.rig, [] (int i) { return i % 22050 < 300 ? 0.8 : 0.0; }, int (kRate * 30));
    s.rig.deck().position = kRate * 10 + 5000;   // the strip spans about 2.3 s either side

    const auto shot = s.strip.createComponentSnapshot (s.strip.getLocalBounds(), true, 1.0f);
    const auto drawn = double (s.strip.lastDrawnPosition());
    auto columnOf = [&] (double frame) { return int (std::floor ((frame - drawn + kWidth / 2 * kBin) / kBin)); };
    const auto background = shot.getPixelAt (kWidth / 2 - 30, 3);

    // Row 3 lies above the waveform: only marks reach it.
    int bars = 0, beats = 0;
    for (int beat = 0; beat < 60; ++beat)
    {
        const int x = columnOf (beat * 22050.0);
        if (x < 3 || x >= kWidth - 3 || std::abs (x - kWidth / 2) < 4)
            continue;
        const auto mark = shot.getPixelAt (x, 3);
        EXPECT_NE (mark.getARGB(), background.getARGB()) << "beat " << beat;
        if (beat % 4 == 0)
        {
            EXPECT_GT (mark.getBrightness(), 0.5f) << "the bar line of beat " << beat << " is a full mark";
            ++bars;
        }
        ++beats;
        // Half beats carry no mark: they look like the columns beside them.
        const int half = columnOf (beat * 22050.0 + 11025.0);
        if (half > 20 && half < kWidth - 20 && std::abs (half - kWidth / 2) > 8)
            EXPECT_EQ (shot.getPixelAt (half, 3).getARGB(), shot.getPixelAt (half + 6, 3).getARGB()) << "half beat after " << beat;
    }
    EXPECT_GE (beats, 8);   // 400 columns of 512 frames hold 9.3 beats
    EXPECT_GE (bars, 2);

    // The play line: white at the centre over the whole height.
    for (int y : { 20, 91, 160 })
        EXPECT_GT (shot.getPixelAt (kWidth / 2, y).getBrightness(), 0.95f) << y;
}

TEST (DeckWaveformStrip, ARunningAnalysisShowsScanning)
{
    StripRig s;
    test::installWithOverview (s.rig, [] (int) { return 0.0; }, int (kRate * 10));
    // Amber text in the bottom-left corner while the tempo analysis runs, none otherwise.
    auto amberPixels = [&]
    {
        const auto shot = s.strip.createComponentSnapshot (s.strip.getLocalBounds(), true, 1.0f);
        int amber = 0;
        for (int y = s.strip.getHeight() - 16; y < s.strip.getHeight(); ++y)
            for (int x = 0; x < 90; ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                amber += c.getRed() > 150 && c.getGreen() > 80 && c.getBlue() < 120 ? 1 : 0;
            }
        return amber;
    };
    EXPECT_EQ (amberPixels(), 0);
    s.rig.deck().analysing = 1;
    EXPECT_GT (amberPixels(), 20);
    s.rig.deck().analysing = 0;
    EXPECT_EQ (amberPixels(), 0);
}

TEST (DeckWaveformStrip, AViewOfAnotherDeckDrawsNothing)
{
    DeckRig rig;
    test::installWithOverview (rig, [] (int i) { return tone (i, 100.0); }, int (kRate * 5));
    rig.deck().position = kRate * 2;
    DeckWaveform other (rig.eng(), 1);
    other.setSize (kWidth, 182);
    other.updateImage();
    for (int x = 0; x < kWidth; ++x)
        ASSERT_TRUE (isTransparentColumn (other.columnImage(), x));
}

struct BarRig
{
    DeckRig rig;
    DeckWaveformThumbnail bar { rig.eng(), 0 };
    BarRig() { bar.setSize (300, 40); }
};

TEST (DeckWaveformThumbnail, PressSeeksToTheSameFractionOfTheTrackAndDragFollows)
{
    BarRig b;
    const int frames = int (kRate * 60);
    test::installWithOverview (b.rig, [] (int i) { return tone (i, 100.0); }, frames);

    b.bar.pressAt (150.0f);
    EXPECT_DOUBLE_EQ (b.rig.deck().position.load(), frames / 2.0);
    b.bar.dragTo (75.0f);
    EXPECT_DOUBLE_EQ (b.rig.deck().position.load(), frames / 4.0);

    // A deck held by the jog wheel ignores drags, but a press still seeks.
    b.rig.deck().scratchHold = 1;
    b.bar.dragTo (225.0f);
    EXPECT_DOUBLE_EQ (b.rig.deck().position.load(), frames / 4.0);
    b.bar.pressAt (0.0f);
    EXPECT_DOUBLE_EQ (b.rig.deck().position.load(), 0.0);
}

TEST (DeckWaveformThumbnail, DrawsPlayedPartAndPlayLineOnlyForATrackLongerThanTheBar)
{
    BarRig b;
    const auto emptyShot = b.bar.createComponentSnapshot (b.bar.getLocalBounds());
    test::installWithOverview (b.rig, [] (int i) { return tone (i, 100.0); }, 200);   // shorter than 300 pixels
    const auto shortShot = b.bar.createComponentSnapshot (b.bar.getLocalBounds());
    for (int x = 0; x < 300; x += 7)
        ASSERT_EQ (shortShot.getPixelAt (x, 20).getARGB(), emptyShot.getPixelAt (x, 20).getARGB());

    test::installWithOverview (b.rig, [] (int i) { return tone (i, 100.0); }, int (kRate * 60));
    b.rig.deck().position = kRate * 30;
    const auto shot = b.bar.createComponentSnapshot (b.bar.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (150, 2).getARGB(), juce::Colour (DeckWaveformThumbnail::kPlayLine).getARGB());
    // The played half is shaded darker than the unplayed half of the same waveform.
    EXPECT_LT (shot.getPixelAt (100, 20).getBrightness(), shot.getPixelAt (200, 20).getBrightness());
}

TEST (DeckWaveformThumbnail, RepaintsOnlyWhenWhatItShowsChanges)
{
    DeckRig rig;
    test::installWithOverview (rig, [] (int i) { return 0.4 * std::sin (i * 0.01); }, 44100 * 60);
    rig.deck().publishFrames (44100 * 60);
    DeckWaveformThumbnail bar (rig.eng(), 0);
    bar.setSize (300, 36);
    EXPECT_TRUE (bar.refresh());
    EXPECT_FALSE (bar.refresh()) << "nothing changed";
    rig.deck().position = 10.0;                       // far less than a pixel (8820 frames)
    EXPECT_FALSE (bar.refresh());
    rig.deck().position = 8820.0;                     // one pixel further
    EXPECT_TRUE (bar.refresh());
    rig.deck().cues[2] = 44100.0;                     // a hot cue appears
    EXPECT_TRUE (bar.refresh());
    rig.eng().settingsRecord().setSpectralWaveform (0);
    EXPECT_TRUE (bar.refresh());
    EXPECT_FALSE (bar.refresh());
}

TEST (DeckWaveformStrip, AStripMovedStepByStepLooksLikeOneDrawnAtOnce)
{
    // The view keeps its stretched picture and stretches only the columns that scrolled in:
    // after many small moves, forwards and back, it must match a view drawn from scratch.
    StripRig moved, fresh;
    for (auto* s : { &moved, &fresh })
        test::installWithOverview (s->rig, [] (int i) { return tone (i, 60.0 + i * 0.002, 0.2 + 0.6 * std::fmod (i / 30000.0, 1.0)); },
                                   int (kRate * 20));
    double position = kRate * 5;
    moved.rig.deck().position = position;
    moved.strip.createComponentSnapshot (moved.strip.getLocalBounds(), true, 1.0f);
    for (int step : { 3, 7, 1, 40, -5, 2, -60, 11 })
    {
        position += step * kBin;
        moved.rig.deck().position = position;
        moved.strip.createComponentSnapshot (moved.strip.getLocalBounds(), true, 1.0f);
    }
    fresh.rig.deck().position = position;
    const auto a = moved.strip.createComponentSnapshot (moved.strip.getLocalBounds(), true, 1.0f);
    const auto b = fresh.strip.createComponentSnapshot (fresh.strip.getLocalBounds(), true, 1.0f);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

} // namespace
} // namespace pt
