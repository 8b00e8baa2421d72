// engine_empty_block_vs_copy: one 512-frame engine block with deck A empty, divided by a
// plain copy of the same 512 stereo frames.

#include "bench/CopyAnchor.h"
#include "bench/FigureReporter.h"
#include "engine/Engine.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int kFrames = 512;

// Built on first call, with MIDI threads off, and kept for the process's lifetime.
pt::Engine& sharedEngine()
{
    static pt::Engine engine ([]
    {
        pt::Engine::Options o;
        o.startMidiThreads = false;
        return o;
    }());
    return engine;
}

void engineEmptyBlock (benchmark::State& state)
{
    auto& engine = sharedEngine();
    std::vector<float> left (kFrames, 0.25f), right (kFrames, -0.25f);
    float* channels[2] = { left.data(), right.data() };

    pt::HostPosition position;
    position.valid = true;
    position.isPlaying = true;

    for (auto _ : state)
    {
        engine.processBlock (channels, 2, kFrames, 44100.0, position);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (engineEmptyBlock)->Repetitions (5)->ReportAggregatesOnly (true);

} // namespace

int main (int argc, char** argv)
{
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv,
        { { "engine_empty_block_vs_copy", "engineEmptyBlock", "copyStereoBlock" } });
}
