// What holding a deck on the host's beat costs: a deck under Sync Lock with key lock,
// played block by block under a host that moves its tempo every block (a ramp), with the
// phase hold on and off in the same run.

#include "bench/FigureReporter.h"
#include "deck/BeatList.h"
#include "deck/Deck.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/HostPosition.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 10;
constexpr int kFrames = int (kRate) * kSeconds;

std::unique_ptr<pt::Engine> makeSyncedDeck (bool hold)
{
    pt::Engine::Options o;
    o.startMidiThreads = false;
    o.holdHostPhase = hold;
    auto engine = std::make_unique<pt::Engine> (o);
    auto& d = *engine->deck (0);
    // A click every half second (120 BPM) over a low hum, and its exact grid.
    for (int i = 0; i < kFrames; ++i)
    {
        const int k = i % 22050;
        const double click = k < 64 ? std::sin (k * 0.9) * (1.0 - k / 64.0) * 0.8 : 0.0;
        const auto s = std::int16_t (std::lround ((click + 0.1 * std::sin (2 * M_PI * 55.0 * i / kRate)) * 30000.0));
        d.samples().frames()[2 * size_t (i)] = s;
        d.samples().frames()[2 * size_t (i) + 1] = s;
    }
    d.publishFrames (kFrames);
    auto beats = std::make_unique<pt::BeatList>();
    for (int b = 0; b * 22050 < kFrames; ++b)
        beats->markers.push_back ({ b * 22050, 120.0 });
    d.gridPointCount = beats->count();
    d.beatGrid.publish (std::move (beats));
    d.tempo = 120.0;
    d.analysedTempo = 120.0;
    d.loaded = 1;
    engine->setTempoRangeIndex (3);
    engine->commands().set (pt::CommandIndex::SyncLock, 1.0f);
    return engine;
}

void play (benchmark::State& state, bool hold)
{
    std::vector<float> l (kBlock), r (kBlock);
    float* ch[2] = { l.data(), r.data() };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = makeSyncedDeck (hold);
        pt::HostPosition host;
        host.valid = true;
        host.isPlaying = true;
        host.ppqValid = true;
        host.ppqPosition = 0.3;
        host.tempo = 124.0;
        engine->processBlock (ch, 2, kBlock, kRate, host);
        engine->commands().set (pt::CommandIndex::PlayPause, 1.0f);
        state.ResumeTiming();

        // The track at 124..128 BPM, the host's tempo moving every block.
        for (int done = 0; done < int (kFrames / 1.07); done += kBlock)
        {
            host.tempo = 124.0 + 4.0 * done / kFrames;
            engine->processBlock (ch, 2, kBlock, kRate, host);
            host.ppqPosition += kBlock / kRate * host.tempo / 60.0;
        }
        benchmark::DoNotOptimize (l.data());

        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

void syncLockHeld (benchmark::State& state)  { play (state, true); }
void syncLockFree (benchmark::State& state)  { play (state, false); }
BENCHMARK (syncLockHeld)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (syncLockFree)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

} // namespace

int main (int argc, char** argv)
{
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "sync_lock_phase_hold_vs_without", "syncLockHeld", "syncLockFree" } });
}
