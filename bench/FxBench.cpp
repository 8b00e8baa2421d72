// fx_chain_vs_copy: one 512-frame block through a deck's whole strip (EQ off centre, the
// filter knob's ladder low-pass, the isolator with one band switched out, Flanger, Phaser
// and Delay switched on, the level stage), divided by a plain copy of the same 512 stereo
// frames in the same run.
// fx_chain_reverb_vs_copy: the same with the third unit playing the reverb.

#include "bench/FigureReporter.h"
#include "effects/DeckFxChain.h"
#include "mixer/LevelStage.h"
#include "mixer/ThreeBandEq.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int kFrames = 512;
constexpr double kRate = 44100.0;

struct Strip
{
    pt::ThreeBandEq eq;
    pt::DeckFxChain chain;
    pt::LevelStage level;
    pt::EqSettings eqSettings;

    explicit Strip (pt::EffectType third)
    {
        eq.prepare (kRate, kFrames);
        chain.prepare (kRate, kFrames);
        level.prepare (kRate, kFrames);
        eqSettings.low = 0.7f;
        eqSettings.mid = 0.4f;
        eqSettings.high = 0.6f;
        chain.unit (2).setType (third);
        for (int u = 0; u < 3; ++u)
            chain.unit (u).setOn (true);
        chain.setBandOn (pt::BandIsolator::Low, false);
    }

    void process (float* l, float* r) noexcept
    {
        eq.process (l, r, kFrames, eqSettings);
        chain.process (l, r, kFrames, 126.0, 0.3);
        level.process (l, r, kFrames, 0.9);
    }
};

void fillMusic (std::vector<float>& l, std::vector<float>& r, int offset)
{
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = double (offset + i) / kRate;
        l[size_t (i)] = float (0.3 * std::sin (2.0 * M_PI * 60.0 * t) + 0.1 * std::sin (2.0 * M_PI * 2200.0 * t));
        r[size_t (i)] = float (0.3 * std::sin (2.0 * M_PI * 61.0 * t) + 0.1 * std::sin (2.0 * M_PI * 3300.0 * t));
    }
}

void runStrip (benchmark::State& state, pt::EffectType third)
{
    static Strip* strips[2] = { nullptr, nullptr };
    auto*& strip = strips[third == pt::EffectType::Reverb ? 1 : 0];
    if (strip == nullptr)
        strip = new Strip (third);   // lives for the process: 6 MB, built once

    std::vector<float> sourceL (kFrames), sourceR (kFrames), l (kFrames), r (kFrames);
    fillMusic (sourceL, sourceR, 0);
    for (auto _ : state)
    {
        // The copy in keeps the input musical; it is part of the anchor's work too.
        std::memcpy (l.data(), sourceL.data(), sizeof (float) * kFrames);
        std::memcpy (r.data(), sourceR.data(), sizeof (float) * kFrames);
        strip->process (l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
}

void fxChainBlock (benchmark::State& state)       { runStrip (state, pt::EffectType::Delay); }
void fxChainReverbBlock (benchmark::State& state) { runStrip (state, pt::EffectType::Reverb); }
BENCHMARK (fxChainBlock)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (fxChainReverbBlock)->Repetitions (5)->ReportAggregatesOnly (true);

void copyStereoBlock (benchmark::State& state)
{
    std::vector<float> inL (kFrames, 0.25f), inR (kFrames, -0.25f), outL (kFrames), outR (kFrames);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (inL.data());
        std::memcpy (outL.data(), inL.data(), sizeof (float) * kFrames);
        std::memcpy (outR.data(), inR.data(), sizeof (float) * kFrames);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (copyStereoBlock)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv,
        { { "fx_chain_vs_copy", "fxChainBlock", "copyStereoBlock" },
          { "fx_chain_reverb_vs_copy", "fxChainReverbBlock", "copyStereoBlock" } });
}
