// fx_chain_vs_copy: one 512-frame block through a deck's whole strip (EQ off centre, the
// filter knob's ladder low-pass, the isolator with one band switched out, Flanger, Phaser
// and Delay switched on, the level stage), divided by a plain copy of the same 512 stereo
// frames in the same run.
// fx_chain_reverb_vs_copy: the same with the third unit playing the reverb.
// strip_full_x_realtime: how many times faster than real time one deck's full strip runs
// at 44.1 kHz: EQ off centre, the filter knob at 0.3 (the ladder low-pass), the isolator
// with all three bands through the effects, Delay, Flanger and Reverb on, the level stage.
// fx_<type>_us_per_block: microseconds of CPU for one 512-frame block through one unit
// playing that type, switched on, at its default parameters.

#include "bench/CopyAnchor.h"
#include "bench/FigureReporter.h"
#include "effects/DeckFxChain.h"
#include "mixer/LevelStage.h"
#include "mixer/ThreeBandEq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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

/** Times one strip over blocks of the same music. The copy in keeps the input musical;
    it is part of the anchor's work too. */
template <typename StripType>
void timeBlocks (benchmark::State& state, StripType& strip)
{
    std::vector<float> sourceL (kFrames), sourceR (kFrames), l (kFrames), r (kFrames);
    fillMusic (sourceL, sourceR, 0);
    for (auto _ : state)
    {
        std::memcpy (l.data(), sourceL.data(), sizeof (float) * kFrames);
        std::memcpy (r.data(), sourceR.data(), sizeof (float) * kFrames);
        strip.process (l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
}

void runStrip (benchmark::State& state, pt::EffectType third)
{
    static Strip* strips[2] = { nullptr, nullptr };
    auto*& strip = strips[third == pt::EffectType::Reverb ? 1 : 0];
    if (strip == nullptr)
        strip = new Strip (third);   // lives for the process: 6 MB, built once

    timeBlocks (state, *strip);
}

void fxChainBlock (benchmark::State& state)       { runStrip (state, pt::EffectType::Delay); }
void fxChainReverbBlock (benchmark::State& state) { runStrip (state, pt::EffectType::Reverb); }
BENCHMARK (fxChainBlock)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (fxChainReverbBlock)->Repetitions (5)->ReportAggregatesOnly (true);

// The strip as a deck plays it with its effects in full use.
struct FullStrip
{
    pt::ThreeBandEq eq;
    pt::DeckFxChain chain;
    pt::LevelStage level;
    pt::EqSettings eqSettings;

    FullStrip()
    {
        eq.prepare (kRate, kFrames);
        chain.prepare (kRate, kFrames);
        level.prepare (kRate, kFrames);
        eqSettings.low = 0.7f;
        eqSettings.mid = 0.4f;
        eqSettings.high = 0.6f;
        chain.unit (0).setType (pt::EffectType::Delay);
        chain.unit (1).setType (pt::EffectType::Flanger);
        chain.unit (2).setType (pt::EffectType::Reverb);
        for (int u = 0; u < 3; ++u)
            chain.unit (u).setOn (true);
        for (int band : { pt::BandIsolator::Low, pt::BandIsolator::Mid, pt::BandIsolator::High })
            chain.setBandOn (band, true);
    }

    void process (float* l, float* r) noexcept
    {
        eq.process (l, r, kFrames, eqSettings);
        chain.process (l, r, kFrames, 126.0, 0.3);
        level.process (l, r, kFrames, 0.9);
    }
};

void stripFullBlock (benchmark::State& state)
{
    static FullStrip* strip = new FullStrip();   // lives for the process, built once
    timeBlocks (state, *strip);
    // Seconds of audio rendered per second of CPU time.
    state.counters["x_realtime"] = benchmark::Counter (double (kFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (stripFullBlock)->Repetitions (5)->ReportAggregatesOnly (true);

const char* const kTypeNames[] = { "delay", "flanger", "phaser", "lowpass", "highpass",
                                   "autopan", "trans", "bitcrusher", "distortion", "reverb" };

void fxTypeBlock (benchmark::State& state, int typeIndex)
{
    static pt::EffectUnit* units[10] = {};
    auto*& unit = units[typeIndex];
    if (unit == nullptr)
    {
        unit = new pt::EffectUnit (pt::EffectType (typeIndex));   // lives for the process, built once
        unit->prepare (kRate, kFrames);
        unit->setOn (true);
    }
    // Four seconds of music, copied in block by block (a memcpy, next to nothing), so no
    // type runs on its own output.
    constexpr int kSourceBlocks = 344;
    static std::vector<float> sourceL, sourceR;
    if (sourceL.empty())
    {
        std::vector<float> bl (kFrames), br (kFrames);
        for (int b = 0; b < kSourceBlocks; ++b)
        {
            fillMusic (bl, br, b * kFrames);
            sourceL.insert (sourceL.end(), bl.begin(), bl.end());
            sourceR.insert (sourceR.end(), br.begin(), br.end());
        }
    }
    std::vector<float> l (kFrames), r (kFrames);
    int block = 0;
    for (auto _ : state)
    {
        std::memcpy (l.data(), sourceL.data() + block * kFrames, sizeof (float) * kFrames);
        std::memcpy (r.data(), sourceR.data() + block * kFrames, sizeof (float) * kFrames);
        block = (block + 1) % kSourceBlocks;
        unit->process (l.data(), r.data(), kFrames, 126.0);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    // Microseconds per block: the inverse of blocks per microsecond of CPU time.
    state.counters["us_per_block"] = benchmark::Counter (1.0e-6, benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
}

std::string typeBenchmarkName (int t) { return std::string ("fxType_") + kTypeNames[t]; }

const bool typeBenchmarksRegistered = []
{
    for (int t = 0; t < 10; ++t)
        benchmark::RegisterBenchmark (typeBenchmarkName (t).c_str(), [t] (benchmark::State& s) { fxTypeBlock (s, t); })
            ->Repetitions (5)->ReportAggregatesOnly (true);
    return true;
}();

} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    std::vector<pt::bench::Figure> figures {
        { "fx_chain_vs_copy", "fxChainBlock", "copyStereoBlock" },
        { "fx_chain_reverb_vs_copy", "fxChainReverbBlock", "copyStereoBlock" },
        { "strip_full_x_realtime", "stripFullBlock", "x_realtime", Kind::Counter },
    };
    for (int t = 0; t < 10; ++t)
        figures.push_back ({ std::string ("fx_") + kTypeNames[t] + "_us_per_block",
                             typeBenchmarkName (t), "us_per_block", Kind::Counter });
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, figures);
}
