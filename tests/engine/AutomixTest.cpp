// Automix through the engine: real files in a list, loaded by the deck's loaders, mixed on
// the audio thread, judged by what comes out.

#include "deck/Deck.h"
#include "engine/Automix.h"
#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AutomixTracks.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace pt
{
namespace
{
using test::ClickSong;

constexpr double kRate = 44100.0;

struct FixedList final : AutomixListSource
{
    std::vector<automix::ListEntry> entries() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return list;
    }
    void add (const std::string& path)
    {
        const std::lock_guard<std::mutex> g (lock);
        list.push_back ({ int (list.size()) + 1, int (list.size()) + 100, path });
    }
    std::mutex lock;
    std::vector<automix::ListEntry> list;
};

struct Notices final : EngineListener
{
    void engineNotice (int, const juce::String& text) override
    {
        const std::lock_guard<std::mutex> g (lock);
        texts.add (text);
    }
    juce::StringArray all()
    {
        const std::lock_guard<std::mutex> g (lock);
        return texts;
    }
    std::mutex lock;
    juce::StringArray texts;
};

class AutomixPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<Engine> (root.options());
        engine->automix()->setListSource (&list);
        engine->addListener (&notices);
        engine->setTempoRangeIndex (7);   // 16%: the slider reaches 8% either way
    }

    void TearDown() override
    {
        engine->removeListener (&notices);
        engine.reset();
    }

    std::string song (const std::string& name, const ClickSong& s)
    {
        const auto path = media.path() + "/" + name + ".wav";
        EXPECT_TRUE (s.write (path));
        return path;
    }

    void settings (int crossfadeSeconds, bool djStyle, bool bassSwap)
    {
        engine->live().automixCrossfadeSeconds = std::uint8_t (crossfadeSeconds);
        engine->live().djStyleAutomix = std::uint8_t (djStyle ? 1 : 0);
        engine->live().automixBassCrossfade = std::uint8_t (bassSwap ? 1 : 0);
    }

    static bool waitFor (const std::function<bool()>& condition, int ms = 120000)
    {
        for (int waited = 0; waited < ms; waited += 5)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return condition();
    }

    /** Switches automix on and waits until the first song plays and the next is planned. */
    void startAndWaitForPlan()
    {
        engine->requestAutomix (true);
        ASSERT_TRUE (engine->isAutomixActive());
        ASSERT_TRUE (waitFor ([this] { return engine->deck (0)->playing.load() > 0; }));
        ASSERT_TRUE (waitFor ([this] { return engine->automix()->transitionPlanned(); }));
    }

    /** Left channel of `seconds` rendered in host blocks of `block` frames. */
    std::vector<float> render (double seconds, int block = 512)
    {
        std::vector<float> out, l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
        const int frames = int (seconds * kRate);
        for (int done = 0; done < frames; done += block)
        {
            float* ch[2] = { l.data(), r.data() };
            engine->processBlock (ch, 2, block, kRate, HostPosition::none());
            out.insert (out.end(), l.begin(), l.end());
        }
        return out;
    }

    TempDataRoot root;
    test::TempFolder media { "pt-automix-media" };
    FixedList list;
    Notices notices;
    std::unique_ptr<Engine> engine;
};

const ClickSong kSongA { 120.0, 800.0, 55.0, 16 };
const ClickSong kSongB { 126.0, 2400.0, 82.0, 16 };

TEST_F (AutomixPlay, DjStyleTransitionLocksBeatsAndBarsGlidesAndHandsTheDeckOver)
{
    const auto a = song ("a", kSongA), b = song ("b", kSongB);
    list.add (a);
    list.add (b);
    settings (8, true, false);
    startAndWaitForPlan();

    const auto out = render (50.0, 480);
    EXPECT_EQ (engine->deck (0)->trackInfo().path, b);
    EXPECT_TRUE (waitFor ([this] { return engine->automix()->handOvers() == 1; }, 5000));

    const auto clicksA = test::clicksOf (out, kSongA.clickHz, kRate, 0, int (out.size()));
    const auto clicksB = test::clicksOf (out, kSongB.clickHz, kRate, 0, int (out.size()));
    ASSERT_GT (clicksA.size(), 40u);
    ASSERT_GT (clicksB.size(), 20u);
    const double firstB = clicksB.front().frame, lastA = clicksA.back().frame;

    // The transition starts the crossfade time before the outgoing song's music ends (its
    // last 2 s are silence), on a bar: that is where its beats begin to glide.
    // (Automix starts the first song where its music starts.)
    const double musicEndA = kSongA.musicFrames();
    double glideStart = 0.0;
    for (size_t i = 3; i < clicksA.size() && glideStart == 0.0; ++i)
        if (std::abs (clicksA[i].frame - clicksA[i - 1].frame - kSongA.beatFrames()) > 0.001 * kRate)
            glideStart = clicksA[i - 1].frame;
    EXPECT_NEAR (glideStart, musicEndA - 8.0 * kRate, kSongA.beatFrames() + 0.01 * kRate);

    // Wherever both songs are clearly heard (a faint click under a loud one cannot be
    // timed), their beats coincide within 2 ms, and the incoming downbeats fall on the
    // outgoing ones.
    double loudestA = 0.0, loudestB = 0.0;
    for (const auto& k : clicksA) loudestA = std::max (loudestA, k.peak);
    for (const auto& k : clicksB) loudestB = std::max (loudestB, k.peak);
    // A downbeat click stands out from both neighbours, whichever way the fade goes.
    auto isDownbeat = [] (const std::vector<test::Click>& c, size_t i)
    {
        return i > 0 && i + 1 < c.size() && c[i].peak > 1.3 * std::max (c[i - 1].peak, c[i + 1].peak);
    };
    int together = 0, downbeats = 0;
    for (size_t i = 0; i < clicksB.size(); ++i)
    {
        size_t nearest = 0;
        for (size_t j = 1; j < clicksA.size(); ++j)
            if (std::abs (clicksA[j].frame - clicksB[i].frame) < std::abs (clicksA[nearest].frame - clicksB[i].frame))
                nearest = j;
        if (clicksB[i].peak < loudestB / 3.0 || clicksA[nearest].peak < loudestA / 3.0)
            continue;
        EXPECT_LT (std::abs (clicksA[nearest].onset - clicksB[i].onset), 0.002 * kRate)
            << "incoming beat at " << clicksB[i].frame / kRate << " s";
        ++together;
        if (isDownbeat (clicksB, i))
        {
            ++downbeats;
            EXPECT_TRUE (isDownbeat (clicksA, nearest)) << "incoming downbeat at " << clicksB[i].frame / kRate << " s";
        }
    }
    EXPECT_GE (together, 6);
    EXPECT_GE (downbeats, 1);

    // After the glide the incoming song plays at its own tempo.
    const auto& c = clicksB;
    const double spacing = (c[c.size() - 2].onset - c[c.size() - 32].onset) / 30.0;
    EXPECT_NEAR (spacing, kSongB.beatFrames(), 2.0);

    // Never over full scale; as loud through the transition as either song alone.
    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 1.0f);
    const int beat = int (kSongA.beatFrames());
    const double alone = test::rmsDb (out, int (firstB) - 9 * beat, int (firstB) - beat);
    const double after = test::rmsDb (out, int (lastA) + beat, int (lastA) + 9 * beat);
    for (int at = int (firstB); at + 2 * beat < int (lastA); at += 2 * beat)
    {
        const double level = test::rmsDb (out, at, at + 2 * beat);
        EXPECT_GT (level, std::min (alone, after) - 3.0) << at / kRate << " s";
        EXPECT_LT (level, std::max (alone, after) + 3.0) << at / kRate << " s";
    }
}

TEST_F (AutomixPlay, BassSwapKeepsOneLowBandAndACutLeavesNoGap)
{
    const auto a = song ("a", kSongA), b = song ("b", kSongB), c = song ("c", kSongA);
    list.add (a);
    list.add (b);
    list.add (c);
    settings (8, true, true);
    startAndWaitForPlan();

    auto out = render (45.0, 333);
    const auto clicksA = test::clicksOf (out, kSongA.clickHz, kRate, 0, int (out.size()));
    const auto clicksB = test::clicksOf (out, kSongB.clickHz, kRate, 0, int (out.size()));
    ASSERT_FALSE (clicksB.empty());
    const int start = int (clicksB.front().frame), end = int (clicksA.back().frame);
    const int w = int (0.2 * kRate);
    const double fullA = test::toneDb (out, kSongA.bassHz, kRate, start - 2 * kRate, start - kRate);
    const double fullB = test::toneDb (out, kSongB.bassHz, kRate, end + kRate, end + 2 * kRate);
    // At every moment of the transition one of the two low bands is held out (at least
    // 20 dB under its own level): the outgoing one's early on, then the incoming one's.
    // (The one window the swap falls into holds a little of both.)
    int incomingHeldOut = 0, outgoingHeldOut = 0, both = 0;
    for (int at = start; at + w < end; at += w)
    {
        const double a = test::toneDb (out, kSongA.bassHz, kRate, at, at + w) - fullA;
        const double b = test::toneDb (out, kSongB.bassHz, kRate, at, at + w) - fullB;
        both += a < -20.0 || b < -20.0 ? 0 : 1;
        incomingHeldOut += b < -20.0 ? 1 : 0;
        outgoingHeldOut += a < -20.0 ? 1 : 0;
        if (outgoingHeldOut > 0)
            EXPECT_GT (b, -9.0) << "the incoming bass is back after the swap, at " << at / kRate << " s";
    }
    EXPECT_LE (both, 1);
    EXPECT_GE (incomingHeldOut, 5);
    EXPECT_GE (outgoingHeldOut, 5);

    // Next the crossfade time goes to 0 and DJ-style off: the third song is cut in at the
    // end of the second one's music, with no gap.
    ASSERT_EQ (engine->deck (0)->trackInfo().path, b);
    const int plans = engine->automix()->plansOffered();
    settings (0, false, false);
    std::vector<float> lead;
    for (int i = 0; i < 2000 && engine->automix()->plansOffered() == plans; ++i)
    {
        const auto piece = render (0.01, 441);   // a host keeps calling while automix re-plans
        lead.insert (lead.end(), piece.begin(), piece.end());
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_GT (engine->automix()->plansOffered(), plans);
    out = render (40.0, 1024);
    out.insert (out.begin(), lead.begin(), lead.end());
    EXPECT_EQ (engine->deck (0)->trackInfo().path, c);
    // The third song starts on its (loud) downbeat click. (The band-pass rings up over
    // the first frames of the recording: clicks from 0.5 s on.)
    const auto clicksC = test::clicksOf (out, kSongA.clickHz, kRate, int (0.5 * kRate), int (out.size()), 0.5);
    ASSERT_FALSE (clicksC.empty());
    const int cut = int (clicksC.front().frame);
    EXPECT_LE (test::longestSilence (out, cut - 2 * int (kRate), cut + int (kRate), kRate), int (0.02 * kRate));
    // No overlap: the second song's clicks are gone once the third's begin.
    const auto bandB = test::bandPass (out, kSongB.clickHz, kRate);
    const int second = int (kRate);
    EXPECT_LT (test::rmsDb (bandB, cut + 1000, cut + second), test::rmsDb (bandB, cut - second, cut - 1000) - 20.0);
}

TEST_F (AutomixPlay, ListRulesEmptySkipAndEndOfList)
{
    // An empty list: a notice, and automix stays off.
    engine->requestAutomix (true);
    EXPECT_FALSE (engine->isAutomixActive());
    EXPECT_TRUE (notices.all().contains (Automix::kEmptyListNotice));

    ClickSong shortSong = kSongA;
    shortSong.bars = 4;
    const auto a = song ("a", shortSong);
    const auto broken = media.path() + "/broken.wav";
    juce::File (broken).replaceWithText ("not audio at all");
    const auto b = song ("b", shortSong);
    list.add (a);
    list.add (media.path() + "/missing.mp3");
    list.add (broken);
    list.add (b);
    settings (2, false, false);
    startAndWaitForPlan();

    // Play/Pause, Cue and Play Synchronized are locked while automix runs.
    engine->commands().set (CommandIndex::Cue, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE (notices.all().contains (CommandSet::kPlayLockedNotice));

    render (12.0);
    EXPECT_EQ (engine->deck (0)->trackInfo().path, b);
    EXPECT_GE (notices.all().size(), 3);   // the empty list, the lock, and skips
    EXPECT_TRUE (notices.all().contains ("*** Load Error ***|File not found|or DRM protected"));

    // The last song plays out, and automix switches itself off.
    render (10.0);
    EXPECT_EQ (engine->deck (0)->playing.load(), 0);
    EXPECT_TRUE (waitFor ([this] { return ! engine->isAutomixActive(); }, 5000));
}

} // namespace
} // namespace pt
