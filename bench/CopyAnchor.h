#pragma once
// The anchor several figures divide by: a plain copy of one 512-frame stereo block, the
// least work any block of audio can cost. Registered by each benchmark binary that
// includes this header, as "copyStereoBlock".

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace pt::bench
{

inline void copyStereoBlock (benchmark::State& state)
{
    constexpr int frames = 512;
    std::vector<float> inL (frames, 0.25f), inR (frames, -0.25f), outL (frames), outR (frames);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (inL.data());
        std::memcpy (outL.data(), inL.data(), sizeof (float) * frames);
        std::memcpy (outR.data(), inR.data(), sizeof (float) * frames);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }
}

} // namespace pt::bench

BENCHMARK (pt::bench::copyStereoBlock)->Name ("copyStereoBlock")->Repetitions (5)->ReportAggregatesOnly (true);
