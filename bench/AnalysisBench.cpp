// Tempo, beat, downbeat and gain analysis of a 5-minute track, against the length of the
// track itself (real time).
//
//   analysis_x_realtime   batch analysis of an MP3 (decoding included): seconds of audio
//                         per second of the worker's processor time
//   rescan_x_realtime     the deck's rescan of the same track already in memory
//   analysis_wall_x_realtime, rescan_wall_x_realtime   the same by the wall clock
//
// Both workers run on one thread; processor time is read for the whole process while the
// calling thread only waits, so it is the worker's. The workers' courtesy pause after each
// block (1 ms, for the audio thread) is switched off: it measures nothing.

#include "analysis/AnalysisThread.h"
#include "analysis/BatchAnalysisThread.h"
#include "analysis/BatchFileAnalyser.h"
#include "common/MusicalKey.h"
#include "bench/FigureReporter.h"
#include "deck/Deck.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/SyntheticCadence.h"
#include "tests/support/SyntheticGroove.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
constexpr double kSeconds = 300.0;
constexpr int kRate = 44100;

struct Fixtures
{
    std::string folder, mp3;
    pt::test::Groove groove;

    Fixtures()
    {
        folder = (std::filesystem::temp_directory_path() / ("pt-analysis-bench-" + std::to_string (getpid()))).string();
        std::filesystem::create_directories (folder);
        groove = pt::test::makeGroove (kRate, kSeconds, pt::test::steadyBeats (126.0, 0.2, kSeconds));
        std::vector<float> interleaved (groove.left.size() * 2);
        for (size_t i = 0; i < groove.left.size(); ++i)
        {
            interleaved[2 * i] = groove.left[i];
            interleaved[2 * i + 1] = groove.right[i];
        }
        const auto wav = folder + "/track.wav";
        pt::test::writeWav (wav, interleaved, 2, kRate, pt::test::WavSampleType::int16);
        mp3 = folder + "/track.mp3";
        pt::test::convertWithFfmpeg (wav, mp3, { "-c:a", "libmp3lame", "-b:a", "192k" });
        std::filesystem::remove (wav);
    }

    ~Fixtures() { std::filesystem::remove_all (folder); }
};

Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

double processSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

struct BatchHost : pt::BatchAnalysisThread::Host
{
    int bpmThresholdIndex() const override { return 0; }
    juce::File beatmarksFolder() const override { return juce::File (juce::String (fixtures().folder)); }
    void fileAnalysed (const pt::BatchAnalysisThread::FileResult& r) override { bpm = r.bpm; }
    void tempoFound (const juce::String&, float) override {}
    double bpm = 0.0;
};

struct RescanHost : pt::AnalysisThread::Host
{
    juce::CriticalSection& engineLock() override { return lock; }
    void tempoFound (const juce::String&, float bpm) override { found = bpm; }
    juce::CriticalSection lock;
    float found = 0.0f;
};

void report (benchmark::State& state, std::vector<double>& cpu, std::vector<double>& wall)
{
    std::sort (cpu.begin(), cpu.end());
    std::sort (wall.begin(), wall.end());
    state.counters["x_realtime"] = kSeconds / cpu[cpu.size() / 2];
    state.counters["wall_x_realtime"] = kSeconds / wall[wall.size() / 2];
}

void batchAnalysis (benchmark::State& state)
{
    BatchHost host;
    pt::BatchAnalysisThread worker (host);
    worker.setYieldMilliseconds (0);
    std::vector<double> cpu, wall;
    for (auto _ : state)
    {
        const double c0 = processSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        worker.start ({ juce::String (fixtures().mp3) });
        juce::Thread::sleep (1);
        worker.waitUntilIdle (600000);
        wall.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - w0).count());
        cpu.push_back (processSeconds() - c0);
    }
    if (std::abs (host.bpm - 126.0) > 0.05)
        state.SkipWithError ("wrong tempo");
    report (state, cpu, wall);
}

void deckRescan (benchmark::State& state)
{
    static pt::Deck deck (0);
    const auto& g = fixtures().groove;
    auto* s = deck.samples().frames();
    for (size_t i = 0; i < g.left.size(); ++i)
    {
        s[2 * i] = std::int16_t (std::lround (std::clamp (g.left[i], -1.0f, 1.0f) * 32767.0f));
        s[2 * i + 1] = std::int16_t (std::lround (std::clamp (g.right[i], -1.0f, 1.0f) * 32767.0f));
    }
    deck.publishFrames (std::int32_t (g.left.size()));
    deck.fileSampleRate = kRate;
    deck.setTrackInfo ({ fixtures().folder + "/track.mp3", {}, {}, {} });

    RescanHost host;
    pt::AnalysisThread worker (host);
    std::vector<double> cpu, wall;
    for (auto _ : state)
    {
        const double c0 = processSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        worker.analyse (&deck, 126.0);
        juce::Thread::sleep (1);
        worker.waitUntilIdle (600000);
        wall.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - w0).count());
        cpu.push_back (processSeconds() - c0);
    }
    if (std::abs (host.found - 126.0f) > 0.05f)
        state.SkipWithError ("wrong tempo");
    report (state, cpu, wall);
}

//==============================================================================
// Key detection's cost, and batch analysis over two workers. Both run the whole batch
// path (decoding, tracker, gain, key) over pieces with harmony and drums.
//
//   analysis_key_overhead             analysis time with key detection / without, the
//                                     same files (target at most 1.1)
//   batch_analysis_scaling_2_workers  one worker's wall time / two workers', the same 20
//                                     files (target at least 1.8 on an otherwise idle
//                                     two-core machine)
//   batch_100_tracks_2_workers_wall_x_realtime   100 files through two workers: seconds of
//                                     audio per second of wall time
//   ..._load                          the 1-minute load average when each was measured

struct TonalSet
{
    std::vector<std::string> paths;
    double totalSeconds = 0.0;

    TonalSet()
    {
        const char* keys[] = { "C major", "A minor", "F# major", "Eb minor", "G major" };
        for (int i = 0; i < 20; ++i)
        {
            const auto mono = pt::test::cadence (pt::musicalkey::parse (keys[i % 5]), double (i % 7) * 6.0 - 18.0, 2);
            const double seconds = double (mono.size()) / kRate;
            totalSeconds += seconds;
            const auto groove = pt::test::makeGroove (kRate, seconds, pt::test::steadyBeats (100.0 + i, 0.1, seconds));
            std::vector<float> interleaved (mono.size() * 2);
            for (size_t f = 0; f < mono.size(); ++f)
            {
                interleaved[2 * f] = 0.7f * mono[f] + 0.5f * groove.left[f];
                interleaved[2 * f + 1] = 0.7f * mono[f] + 0.5f * groove.right[f];
            }
            const auto path = fixtures().folder + "/tonal" + std::to_string (i) + ".wav";
            pt::test::writeWav (path, interleaved, 2, kRate, pt::test::WavSampleType::int16);
            paths.push_back (path);
        }
    }
};

TonalSet& tonalSet()
{
    static TonalSet set;
    return set;
}

int createWithoutKey (pt::vendor::ITempoTracker** out, int sampleRate, int channels, int version)
{
    const int result = CreateTempoTracker (out, sampleRate, channels, version);
    if (result == 0 && *out != nullptr)
        (*out)->SetKeyDetection (0);
    return result;
}

double loadAverage()
{
    double load[1] = { 0.0 };
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The first five files through one file analyser, on this thread; processor seconds.
double analyseFiles (pt::BatchFileAnalyser& analyser, int& keys)
{
    const double c0 = processSeconds();
    for (int i = 0; i < 5; ++i)
        if (auto r = analyser.analyse (juce::String (tonalSet().paths[size_t (i)]), 0.0, [] { return false; }, 0))
            keys += r->key.key >= 0 ? 1 : 0;
    return processSeconds() - c0;
}

// With and without key detection in turns, so that a change in the machine's load
// between them falls on both; the figure is the median of the turns' ratios.
void keyOverhead (benchmark::State& state)
{
    pt::BatchFileAnalyser withKey (pt::AdecSharedLibrary::defaultPath(), {});
    pt::BatchFileAnalyser withoutKey (pt::AdecSharedLibrary::defaultPath(), { &createWithoutKey, &DestroyTempoTracker });
    std::vector<double> ratios;
    int keysWith = 0, keysWithout = 0;
    for (auto _ : state)
    {
        const bool withFirst = ratios.size() % 2 == 0;
        const double first = withFirst ? analyseFiles (withKey, keysWith) : analyseFiles (withoutKey, keysWithout);
        const double second = withFirst ? analyseFiles (withoutKey, keysWithout) : analyseFiles (withKey, keysWith);
        ratios.push_back (withFirst ? first / second : second / first);
    }
    if (keysWith == 0 || keysWithout != 0)
        state.SkipWithError ("key detection was not switched as asked");
    state.counters["ratio"] = median (ratios);
    state.counters["load"] = loadAverage();
}

double batchOf (int workers, int rounds)
{
    BatchHost host;
    pt::BatchAnalysisThread worker (host);
    worker.setYieldMilliseconds (0);
    worker.setWorkerCount (workers);
    juce::StringArray paths;
    for (int round = 0; round < rounds; ++round)
        for (const auto& p : tonalSet().paths)
            paths.add (juce::String (p));
    const auto w0 = std::chrono::steady_clock::now();
    worker.start (paths);
    juce::Thread::sleep (1);
    worker.waitUntilIdle (600000);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - w0).count();
}

// One worker and two in turns over the same 20 files (each batch several seconds, so
// starting threads is lost in it); the figure is the median of the turns' wall-time
// ratios, with the load average at the end beside it (other work on a two-core machine
// takes from two workers what it does not take from one).
void batchScaling (benchmark::State& state)
{
    std::vector<double> ratios, oneWorker;
    for (auto _ : state)
    {
        const bool oneFirst = ratios.size() % 2 == 0;
        const double first = batchOf (oneFirst ? 1 : 2, 1);
        const double second = batchOf (oneFirst ? 2 : 1, 1);
        ratios.push_back (oneFirst ? first / second : second / first);
        oneWorker.push_back (oneFirst ? first : second);
    }
    state.counters["ratio"] = median (ratios);
    state.counters["one_worker_seconds"] = median (oneWorker);
    state.counters["load"] = loadAverage();
}

// A library's worth: 100 tracks (the 20 files five times over) on two workers, one for
// each core; the figure is seconds of audio per second of wall time, the median of the
// turns, with the load average beside it.
void batchOfHundred (benchmark::State& state)
{
    std::vector<double> wall;
    for (auto _ : state)
        wall.push_back (batchOf (2, 5));
    state.counters["x_realtime"] = 5.0 * tonalSet().totalSeconds / median (wall);
    state.counters["load"] = loadAverage();
}

BENCHMARK (keyOverhead)->Iterations (6)->Unit (benchmark::kMillisecond);
BENCHMARK (batchOfHundred)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (batchScaling)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);

BENCHMARK (batchAnalysis)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (deckRescan)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    fixtures();
    tonalSet();   // made before any timing
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "analysis_x_realtime", "batchAnalysis", "x_realtime", Kind::Counter },
        { "rescan_x_realtime", "deckRescan", "x_realtime", Kind::Counter },
        { "analysis_key_overhead", "keyOverhead", "ratio", Kind::Counter },
        { "batch_analysis_scaling_2_workers", "batchScaling", "ratio", Kind::Counter },
        { "analysis_key_overhead_load", "keyOverhead", "load", Kind::Counter },
        { "batch_analysis_scaling_2_workers_load", "batchScaling", "load", Kind::Counter },
        { "batch_analysis_one_worker_seconds", "batchScaling", "one_worker_seconds", Kind::Counter },
        { "analysis_wall_x_realtime", "batchAnalysis", "wall_x_realtime", Kind::Counter },
        { "rescan_wall_x_realtime", "deckRescan", "wall_x_realtime", Kind::Counter },
        { "batch_100_tracks_2_workers_wall_x_realtime", "batchOfHundred", "x_realtime", Kind::Counter },
        { "batch_100_tracks_2_workers_load", "batchOfHundred", "load", Kind::Counter },
    });
}
