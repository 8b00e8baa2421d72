// Locked to the host's beat through the VST 2 entry, as a DAW drives the deck: a click
// track at 120 BPM is imported and analysed by the command-line tool, selected and loaded
// through the browser commands, and played under Sync Lock while the host's musical
// position (ppqPos), tempo and transport move as a DAW's do. Every click that comes out
// is placed against the host's beat at that sample; each scenario reports the median and
// the worst offset.

#include "tests/host/HostTestFiles.h"
#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pt::test
{
namespace
{

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kBeatFrames = 22050;           // the click track's 120 BPM
constexpr int kSyncLockA = 17, kKeyLockA = 41;
constexpr double kTrackSeconds = 600.0;

/** One click: a short, bright burst. */
double clickSample (int k)
{
    return k >= 0 && k < 64 ? std::sin (k * 0.9) * (1.0 - k / 64.0) * 0.8 : 0.0;
}

/** Where a click first reaches a third of its peak, in frames after it starts. */
double clickOnset()
{
    double peak = 0.0;
    for (int k = 0; k < 64; ++k)
        peak = std::max (peak, std::abs (clickSample (k)));
    int k = 0;
    while (std::abs (clickSample (k)) < peak / 3.0)
        ++k;
    const double below = std::abs (clickSample (k - 1)), above = std::abs (clickSample (k));
    return k - (above - peak / 3.0) / (above - below);
}

/** The analysed click track, made once for every scenario (each copies its data folder). */
class ClickLibrary
{
public:
    static const ClickLibrary& get()
    {
        static ClickLibrary library;
        return library;
    }

    TempFolder folder { "platterama-beatlock" };
    std::string track = folder / "clicks.wav";
    std::string seed = folder / "seed";
    bool ready = false;

private:
    ClickLibrary()
    {
        writeHostWav (track, kTrackSeconds, [] (double t)
        {
            const auto i = std::lround (t * kRate);
            return clickSample (int (i % kBeatFrames));
        });
        std::filesystem::create_directories (seed);
        const std::string data = seed, libraryDir = seed + "/library";
        const std::string import = cliImportCommand (data, libraryDir, " '" + track + "'");
        const std::string analyse = "PLATTERAMA_DATA_DIR='" + data + "' '" PT_CLI_PATH "' analyze '" + track + "' > /dev/null 2>&1";
        ready = std::system (import.c_str()) == 0 && std::system (analyse.c_str()) == 0 && exactGrid();
    }

    /** The analyser places its beats within a few milliseconds of the clicks (and a grid
        whose tempo is off by a few thousandths of a BPM drifts further over ten minutes);
        what is measured here is how the deck holds a grid on the host's beat, so the
        analysis file gets the click track's exact grid, as a DJ who corrected it would. */
    bool exactGrid()
    {
        for (const auto& entry : std::filesystem::directory_iterator (seed + "/beatmarks"))
        {
            std::ifstream in (entry.path());
            std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            std::string out;
            size_t at = 0;
            for (size_t found; (found = text.find ("<value id=\"", at)) != std::string::npos;)
            {
                const size_t end = text.find ("/>", found);
                if (end == std::string::npos)
                    return false;
                const int id = std::atoi (text.c_str() + found + 11);
                out += text.substr (at, found - at);
                out += "<value id=\"" + std::to_string (id) + "\" pos=\"" + std::to_string (long (id) * kBeatFrames)
                     + "\" bpm=\"120.0\"";
                at = end;
            }
            out += text.substr (at);
            const auto replace = [&] (const std::string& key, const std::string& value)
            {
                const auto k = out.find ("<value " + key + "=\"");
                if (k == std::string::npos)
                    return;
                const auto q = out.find ('"', k + key.size() + 9);
                out.replace (k, q - k + 1, "<value " + key + "=\"" + value + "\"");
            };
            const auto d = out.find ("downbeat_id=\"");
            if (d != std::string::npos)
                replace ("downbeat_pos", std::to_string (std::atol (out.c_str() + d + 13) * kBeatFrames));
            replace ("tempo_tracker", "120.0");
            replace ("tempo_average", "120.0");
            std::ofstream (entry.path()) << out;
            return out.find ("pos=\"22050\"") != std::string::npos;
        }
        return false;
    }
};

/** What the host wrote for one block: where its beat was. */
struct BlockClock
{
    long start = 0;          // first output frame of the block
    double ppq = 0.0, tempo = 120.0;
    bool playing = false;
};

struct Offsets
{
    std::vector<double> ms;

    double median() const
    {
        if (ms.empty())
            return 0.0;
        auto v = ms;
        for (auto& x : v) x = std::abs (x);
        std::nth_element (v.begin(), v.begin() + long (v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    double worst() const
    {
        double w = 0.0;
        for (double x : ms) w = std::max (w, std::abs (x));
        return w;
    }
};

/** The plug-in in a fresh copy of the analysed library, the click track loaded. */
class LockRig
{
public:
    /** Writes go through `writer` (the processing thread itself, or another thread). */
    using Writer = std::function<void (const std::function<void()>&)>;

    explicit LockRig (Writer w = {}, bool keyLock = false) : writer (std::move (w))
    {
        const auto& library = ClickLibrary::get();
        std::filesystem::copy (library.seed, data.path(), std::filesystem::copy_options::recursive);
        setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
        setenv ("PLATTERAMA_LIBRARY_DIR", (data / "library").c_str(), 1);
        host = std::make_unique<VstTestHost> (builtPluginPath());
        unsetenv ("PLATTERAMA_LIBRARY_DIR");
        unsetenv ("PLATTERAMA_DATA_DIR");
        if (! host->loaded())
            return;
        host->start (kRate, kBlock);
        host->transport.tempo = 126.0;

        write (kPlaylistSelect, 0.0f);
        write (kPlaylistLoadA, 1.0f);
        // The load decodes on the deck's own thread while the host keeps calling.
        for (int i = 0; i < 150; ++i)
        {
            block();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        if (host->getParameter (kSyncLockA) < 0.5f)
            write (kSyncLockA, 1.0f);
        if ((host->getParameter (kKeyLockA) > 0.5f) != keyLock)
            write (kKeyLockA, 1.0f);
        block();
        out.clear();
        clocks.clear();
    }

    ~LockRig()
    {
        if (host != nullptr && host->loaded())
            host->close();
    }

    bool ok() const { return host != nullptr && host->loaded(); }
    float hostRead (int index) { return host->getParameter (index); }
    HostTransport& transport() { return host->transport; }

    void write (int index, float value)
    {
        auto doIt = [&] { host->setParameter (index, value); };
        if (writer)
            writer (doIt);
        else
            doIt();
    }

    /** One block; its clock is kept for measuring. */
    void block()
    {
        const std::vector<float> silence (kBlock, 0.0f);
        clocks.push_back ({ long (out.size()), host->transport.ppqPosition, host->transport.tempo, host->transport.playing });
        const auto o = host->process (silence, silence);
        out.insert (out.end(), o[0].begin(), o[0].end());
        if (! host->transport.playing)   // a stopped host's position stays
            host->transport.ppqPosition = clocks.back().ppq;
    }

    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    int blocksFor (double beats) const { return int (beats * 60.0 / host->transport.tempo * kRate / kBlock); }

    /** Where each click that comes out in [from, to) lies against the host's beat, in ms;
        clicks while the host is stopped have no beat to lie against. */
    Offsets offsets (long from = 0, long to = -1) const
    {
        if (to < 0)
            to = long (out.size());
        Offsets result;
        const double onset = clickOnset();
        long i = from;
        while (i < to)
        {
            if (std::abs (out[size_t (i)]) < 0.3f)
            {
                ++i;
                continue;
            }
            // The click's onset: where it first reaches a third of its own peak (between
            // samples). The stretcher's window smears a little of every click ahead of it,
            // so an energy centre would read early; the attack is what the ear places.
            long peakAt = i;
            for (long j = i; j < std::min (long (out.size()), i + 200); ++j)
                if (std::abs (out[size_t (j)]) > std::abs (out[size_t (peakAt)]))
                    peakAt = j;
            const double level = std::abs (out[size_t (peakAt)]) / 3.0;
            long k = std::max (from, i - 200);
            while (k < peakAt && std::abs (out[size_t (k)]) < level)
                ++k;
            const double below = k > 0 ? std::abs (out[size_t (k - 1)]) : 0.0, above = std::abs (out[size_t (k)]);
            const double at = double (k) - (above > below ? (above - level) / (above - below) : 0.0);
            const auto& c = clockAt (long (at));
            if (c.playing)
            {
                const double ratio = c.tempo / 120.0;
                const double start = at - onset / ratio;
                const auto& s = clockAt (long (start));
                const double ppq = s.ppq + (start - double (s.start)) / kRate * s.tempo / 60.0;
                result.ms.push_back ((ppq - std::round (ppq)) * 60000.0 / s.tempo);
            }
            i = peakAt + 4000;
        }
        return result;
    }

    long frames() const { return long (out.size()); }
    const std::vector<float>& output() const { return out; }

private:
    const BlockClock& clockAt (long frame) const
    {
        auto it = std::upper_bound (clocks.begin(), clocks.end(), frame,
                                    [] (long f, const BlockClock& c) { return f < c.start; });
        return it == clocks.begin() ? clocks.front() : *(it - 1);
    }

    TempFolder data { "platterama-beatlock-rig" };
    Writer writer;
    std::unique_ptr<VstTestHost> host;
    std::vector<float> out;
    std::vector<BlockClock> clocks;
};

void report (const char* scenario, const Offsets& o)
{
    std::cout << "[ beat lock ] " << std::left << std::setw (34) << scenario << std::right << " clicks "
              << std::setw (5) << o.ms.size() << "  median " << std::fixed << std::setprecision (3) << o.median()
              << " ms  worst " << o.worst() << " ms\n";
    if (std::getenv ("PT_BEATLOCK_DUMP") != nullptr)   // every offset, to look at a failure
    {
        for (size_t i = 0; i < o.ms.size(); ++i)
            std::cout << (i % 16 == 0 ? "\n" : " ") << std::setprecision (2) << o.ms[i];
        std::cout << "\n";
    }
}

class HostBeatLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! ClickLibrary::get().ready)
            GTEST_SKIP() << "the command-line tool could not import and analyse the click track";
    }

    /** Host plays from `ppq`; the deck starts off the beat (a quarter beat into it). */
    static void startOffBeat (LockRig& rig, double ppq = 0.0)
    {
        rig.transport().playing = true;
        rig.transport().ppqPosition = ppq;
        rig.blocks (rig.blocksFor (1.25));
        rig.write (kPlayPauseA, 1.0f);
    }
};

TEST_F (HostBeatLock, EveryClickOfATenMinuteTrackLandsOnTheHostsBeat)
{
    LockRig rig;
    ASSERT_TRUE (rig.ok());
    startOffBeat (rig, 3.37);
    const long start = rig.frames();
    // The track at 126 BPM lasts 571 s; play 560 of them.
    rig.blocks (int (560.0 * kRate / kBlock));
    const auto o = rig.offsets (start);
    report ("steady 126 BPM, ten minutes", o);
    EXPECT_GT (o.ms.size(), 1100u);
    EXPECT_LT (o.worst(), 1.0);
}

/** Twenty stop and start presses at random points, through `writer`; the output. */
std::vector<float> stopStart (LockRig& rig, Offsets& offsets, Offsets& inGlide)
{
    std::mt19937 random (20261214);
    std::uniform_int_distribution<int> gap (30, 160);
    rig.transport().playing = true;
    rig.blocks (7);
    for (int press = 0; press < 20; ++press)
    {
        rig.write (kPlayPauseA, 1.0f);   // start
        const long from = rig.frames();
        rig.blocks (gap (random));
        // A deck starting from rest glides up to speed over a few milliseconds (a motor,
        // not a switch): the start is placed so that the beat lands once it runs, and a
        // click inside the glide itself lands up to a couple of milliseconds early.
        const long glide = long (0.025 * kRate);
        for (double ms : rig.offsets (from + glide).ms)
            offsets.ms.push_back (ms);
        for (double ms : rig.offsets (from, from + glide).ms)
            inGlide.ms.push_back (ms);
        rig.write (kPlayPauseA, 1.0f);   // stop
        rig.blocks (gap (random) / 3);
    }
    return rig.output();
}

TEST_F (HostBeatLock, TwentyStartsAtRandomPointsAllLandOnTheBeatWhateverThreadWritesAndRepeatBitForBit)
{
    Offsets onProcessingThread, onWorkers, again, glide, glide2, glide3;
    std::vector<float> first, second, third;
    {
        LockRig rig;
        ASSERT_TRUE (rig.ok());
        first = stopStart (rig, onProcessingThread, glide);
    }
    {
        // A host that automates from a different worker thread every cycle.
        LockRig rig ([] (const std::function<void()>& w) { std::thread (w).join(); });
        ASSERT_TRUE (rig.ok());
        second = stopStart (rig, onWorkers, glide2);
    }
    {
        LockRig rig;
        ASSERT_TRUE (rig.ok());
        third = stopStart (rig, again, glide3);
    }
    report ("20 stop/start, processing thread", onProcessingThread);
    report ("20 stop/start, a worker each block", onWorkers);
    report ("20 stop/start, clicks inside the glide", glide);
    EXPECT_GT (onProcessingThread.ms.size(), 25u);
    EXPECT_LT (glide.worst(), 2.0);
    EXPECT_LT (onProcessingThread.worst(), 1.0);
    EXPECT_LT (onWorkers.worst(), 1.0);
    EXPECT_TRUE (first == second) << "the writing thread changes nothing";
    EXPECT_TRUE (first == third) << "a render repeats bit for bit";
}

TEST_F (HostBeatLock, ATempoChangeBeforeTheStartKeepsTheBeat)
{
    LockRig rig;
    ASSERT_TRUE (rig.ok());
    rig.transport().playing = true;
    rig.transport().tempo = 100.0;
    rig.blocks (rig.blocksFor (8.0));
    rig.transport().tempo = 126.0;
    rig.blocks (rig.blocksFor (1.3));
    rig.write (kPlayPauseA, 1.0f);
    const long start = rig.frames();
    rig.blocks (rig.blocksFor (64.0));
    const auto o = rig.offsets (start);
    report ("100 then 126 BPM before the start", o);
    EXPECT_GT (o.ms.size(), 60u);
    EXPECT_LT (o.worst(), 1.0);
}

TEST_F (HostBeatLock, ARampUpAndBackHoldsTheBeat)
{
    LockRig rig;
    ASSERT_TRUE (rig.ok());
    rig.transport().tempo = 120.0;
    startOffBeat (rig);
    rig.blocks (rig.blocksFor (8.0));
    const long start = rig.frames();
    // 120 -> 130 over 8 bars, 130 for 4, and back over 8; the tempo moves every block.
    for (const auto& [from, to] : { std::pair { 120.0, 130.0 }, std::pair { 130.0, 130.0 }, std::pair { 130.0, 120.0 } })
    {
        const double beats = from == to ? 16.0 : 32.0;
        const double begin = rig.transport().ppqPosition;
        while (rig.transport().ppqPosition < begin + beats)
        {
            rig.transport().tempo = from + (to - from) * (rig.transport().ppqPosition - begin) / beats;
            rig.block();
        }
    }
    rig.blocks (rig.blocksFor (8.0));
    const auto o = rig.offsets (start);
    report ("ramp 120 -> 130 -> 120 over 8 bars", o);
    EXPECT_GT (o.ms.size(), 80u);
    EXPECT_LT (o.worst(), 1.0);
}

TEST_F (HostBeatLock, AHostLoopAndAHostStopAndStartKeepTheBeat)
{
    LockRig rig;
    ASSERT_TRUE (rig.ok());
    startOffBeat (rig, 16.0);
    const long start = rig.frames();
    // A loop of 4 bars, eight times: at its end the host jumps back 16 beats.
    for (int pass = 0; pass < 8; ++pass)
    {
        while (rig.transport().ppqPosition < 32.0)
            rig.block();
        if (pass < 7)
            rig.transport().ppqPosition -= 16.0;
    }
    const auto looped = rig.offsets (start);
    report ("host loop of 4 bars x 8", looped);
    EXPECT_GT (looped.ms.size(), 100u);
    EXPECT_LT (looped.worst(), 1.0);

    // The host stops (the deck plays on at its tempo) and starts again somewhere else.
    rig.transport().playing = false;
    rig.blocks (rig.blocksFor (5.0));
    rig.transport().ppqPosition = 101.61;
    rig.transport().playing = true;
    const long restart = rig.frames();
    rig.blocks (rig.blocksFor (32.0));
    const auto restarted = rig.offsets (restart);
    report ("host stop, start elsewhere", restarted);
    EXPECT_GT (restarted.ms.size(), 25u);
    EXPECT_LT (restarted.worst(), 1.0);
}

TEST_F (HostBeatLock, KeyLockOnAndOffBothHoldTheBeat)
{
    LockRig rig ({}, true);
    ASSERT_TRUE (rig.ok());
    ASSERT_GT (rig.hostRead (kKeyLockA), 0.5f);
    startOffBeat (rig, 7.0);
    // 32 beats with key lock, 32 without, 64 with it again.
    long marks[4] = {};
    marks[0] = rig.frames();
    rig.blocks (rig.blocksFor (32.0));
    rig.write (kKeyLockA, 1.0f);
    marks[1] = rig.frames();
    rig.blocks (rig.blocksFor (32.0));
    rig.write (kKeyLockA, 1.0f);
    marks[2] = rig.frames();
    rig.blocks (rig.blocksFor (64.0));
    marks[3] = rig.frames();

    const auto off = rig.offsets (marks[1], marks[2]);
    report ("key lock switched off", off);
    EXPECT_GT (off.ms.size(), 25u);
    EXPECT_LT (off.worst(), 1.0);

    // With key lock the stretcher's window smears a little of each click ahead of its
    // attack, so a click's onset reads early by a few milliseconds, the same every beat:
    // what shows the lock is that this stays put. The first and second halves of each
    // part agree, and nothing strays beyond the smear.
    for (const int part : { 0, 2 })
    {
        const long middle = (marks[part] + marks[part + 1]) / 2;
        const auto whole = rig.offsets (marks[part], marks[part + 1]);
        const auto early = rig.offsets (marks[part], middle), late = rig.offsets (middle, marks[part + 1]);
        report (part == 0 ? "key lock on (onset, stretcher smear)" : "key lock on again", whole);
        ASSERT_GT (early.ms.size(), 10u);
        ASSERT_GT (late.ms.size(), 10u);
        EXPECT_LT (std::abs (early.median() - late.median()), 0.5) << "part " << part << " drifts";
        EXPECT_LT (whole.worst(), 10.0) << "part " << part;
    }
}

} // namespace
} // namespace pt::test
