// four_deck_set_us_per_block, four_deck_set_x_realtime: what a four-deck set costs: four
// engines, each a deck playing with key lock on at +5 % through its full strip (EQ off
// centre, the filter knob's ladder low-pass, Delay, Flanger and Reverb on over all three
// isolator bands), rendered block by block in turn: microseconds of CPU for one 512-frame
// block of the whole set, and how many times faster than real time the set runs.
//
// envelope_tools_vs_plain: the same deck with a Gatewarp pad looping and both macro knobs
// driving ten targets each, against that deck without them.
//
// deck_keylock_vs_rubberband: ten seconds of one deck playing with key lock on at +5 %,
// divided by Rubber Band alone (same engine options) stretching the same audio at the
// same ratio. deck_plain_x_realtime: how many times faster than real time the deck
// renders ten seconds with key lock off.

#include "bench/FigureReporter.h"
#include "engine/CommandTable.h"
#include "engine/DeckMixStage.h"
#include "engine/Engine.h"
#include "effects/DeckFxChain.h"
#include "envelopes/FactoryGatewarp.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kSeconds = 10;
constexpr int kFrames = int (kRate) * kSeconds;
constexpr int kBlock = 512;
constexpr double kRatio = 1.05;

/** A busy, music-like test signal: a bass line, a chord and noise hats. */
const std::vector<float>& music()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> x (size_t (kFrames) + 1024);
        std::minstd_rand noise (7);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = double (i) / kRate;
            const double bass = 0.3 * std::sin (2 * M_PI * (55.0 + 55.0 * (int (t * 2) % 2)) * t);
            const double chord = 0.1 * (std::sin (2 * M_PI * 440 * t) + std::sin (2 * M_PI * 554.4 * t) + std::sin (2 * M_PI * 659.3 * t));
            const double hat = (int (i) % 11025 < 800) ? 0.1 * unit (noise) : 0.0;
            x[i] = float (bass + chord + hat);
        }
        return x;
    }();
    return signal;
}

std::unique_ptr<pt::Engine> makeDeck (bool keyLock)
{
    pt::Engine::Options o;
    o.startMidiThreads = false;
    auto engine = std::make_unique<pt::Engine> (o);
    auto& d = *engine->deck (0);
    const auto& x = music();
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto s = std::int16_t (std::lround (x[i] * 32000.0f));
        d.samples().frames()[2 * i] = s;
        d.samples().frames()[2 * i + 1] = s;
    }
    d.publishFrames (std::int32_t (x.size()));
    d.loaded = 1;
    engine->setTempoRangeIndex (3);   // "8%": the slider at 0.8125 gives 1.05
    engine->commands().set (pt::CommandIndex::Pitch, float (1.0 - 0.8125));
    if (! keyLock)
        engine->commands().set (pt::CommandIndex::KeyLock, 1.0f);
    return engine;
}

/** Both knobs on, each driving ten targets along envelopes that hold the strip at its
    resting values, so the audio work is the plain deck's and only the tools' own cost
    is added. */
void armEnvelopeTools (pt::Engine& engine)
{
    using pt::ZezezEvavSlot;
    auto& gatewarp = *engine.gatewarp (0);
    for (const auto& preset : pt::factoryGatewarpPresets())
        if (preset.name == "1/4 Beat Rpt")
        {
            auto pad = *pt::factoryGatewarpPad (preset.id);
            pad.playMode = int (pt::GatewarpPlayMode::Loop);
            gatewarp.setPad (0, pad);
        }
    gatewarp.trigger (0);

    const std::pair<ZezezEvavSlot, double> targets[] = {
        { ZezezEvavSlot::EqLow, 0.5 }, { ZezezEvavSlot::EqMid, 0.5 }, { ZezezEvavSlot::EqHigh, 0.5 },
        { ZezezEvavSlot::Filter, 0.5 }, { ZezezEvavSlot::DryWet, 0.0 }, { ZezezEvavSlot::FxFrequency, 0.0 },
        { ZezezEvavSlot::Fx1Param, 0.5 }, { ZezezEvavSlot::Fx2Param, 0.5 }, { ZezezEvavSlot::Fx3Param, 0.5 },
        { ZezezEvavSlot::Volume, 1.0 } };
    auto& knobs = engine.mixStage (0)->zezezEvav();
    for (int k = 0; k < 2; ++k)
    {
        pt::ZezezEvavKnobSlots slots;
        for (const auto& [slot, level] : targets)
        {
            auto& s = slots.slots[size_t (slot)];
            for (double x : { 0.0, 1.0, 2.5, 4.0 })
                s.envelope.addPoint (x, level, pt::SegmentType::SingleCurve, 0.3);
            s.enabled = true;
        }
        knobs.setSlots (k, slots);
        knobs.setKnobOn (k, true);
        knobs.setKnobValue (k, 0.37 + 0.2 * k);
    }
}

void playTenSeconds (benchmark::State& state, bool keyLock, bool withTools = false)
{
    std::vector<float> l (kBlock), r (kBlock);
    float* ch[2] = { l.data(), r.data() };
    pt::HostPosition host;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = makeDeck (keyLock);
        engine->commands().set (pt::CommandIndex::PlayPause, 1.0f);
        if (withTools)
            armEnvelopeTools (*engine);
        state.ResumeTiming();

        for (int done = 0; done < int (kFrames / kRatio); done += kBlock)
            engine->processBlock (ch, 2, kBlock, kRate, host);
        benchmark::DoNotOptimize (l.data());

        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter (double (kSeconds) * double (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void deckWithTools (benchmark::State& state)        { playTenSeconds (state, true, true); }
void plainDeckWithTools (benchmark::State& state)   { playTenSeconds (state, false, true); }
BENCHMARK (plainDeckWithTools)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (deckWithTools)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

void deckKeyLock (benchmark::State& state) { playTenSeconds (state, true); }
void deckPlain (benchmark::State& state)   { playTenSeconds (state, false); }
BENCHMARK (deckKeyLock)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (deckPlain)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

/** One deck of the set: the strip as FullStrip in the effects benchmark sets it. */
void armFullStrip (pt::Engine& engine)
{
    auto& stage = *engine.mixStage (0);
    auto& controls = stage.controls();
    controls.eqLow = 0.7;
    controls.eqMid = 0.4;
    controls.eqHigh = 0.6;
    controls.filter = 0.3;
    auto& chain = stage.effects();
    const pt::EffectType types[] = { pt::EffectType::Delay, pt::EffectType::Flanger, pt::EffectType::Reverb };
    for (int u = 0; u < 3; ++u)
    {
        chain.unit (u).setType (types[u]);
        chain.unit (u).setOn (true);
    }
    for (int band : { pt::BandIsolator::Low, pt::BandIsolator::Mid, pt::BandIsolator::High })
        chain.setBandOn (band, true);
}

constexpr int kSetDecks = 4;
constexpr int kSetBlocks = int (kFrames / kRatio) / kBlock;

void fourDeckSet (benchmark::State& state)
{
    std::vector<float> l (kBlock), r (kBlock);
    float* ch[2] = { l.data(), r.data() };
    pt::HostPosition host;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::unique_ptr<pt::Engine>> set;
        for (int d = 0; d < kSetDecks; ++d)
        {
            set.push_back (makeDeck (true));
            armFullStrip (*set.back());
            set.back()->commands().set (pt::CommandIndex::PlayPause, 1.0f);
        }
        state.ResumeTiming();

        for (int block = 0; block < kSetBlocks; ++block)
            for (auto& engine : set)
            {
                engine->processBlock (ch, 2, kBlock, kRate, host);
                benchmark::DoNotOptimize (l.data());
            }

        state.PauseTiming();
        set.clear();
        state.ResumeTiming();
    }
    state.counters["us_per_block"] = benchmark::Counter (double (kSetBlocks) * 1.0e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (double (kSetBlocks) * kBlock / kRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (fourDeckSet)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

/** The anchor: the library alone, with the deck's engine options, on the same audio. */
void rubberBandAlone (benchmark::State& state)
{
    using RB = RubberBand::RubberBandStretcher;
    const auto& x = music();
    std::vector<float> outL (kBlock * 8), outR (kBlock * 8);
    float* out[2] = { outL.data(), outR.data() };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stretcher = std::make_unique<RB> (size_t (kRate), 2,
            RB::OptionProcessRealTime | RB::OptionPitchHighConsistency | RB::OptionChannelsTogether
            | RB::OptionThreadingNever | RB::OptionEngineFaster | RB::OptionTransientsMixed | RB::OptionWindowShort,
            1.0 / kRatio, 1.0);
        stretcher->setMaxProcessSize (16384);
        state.ResumeTiming();

        size_t read = 0;
        long produced = 0;
        while (produced < long (kFrames / kRatio))
        {
            size_t need = stretcher->getSamplesRequired();
            if (need == 0) need = 128;
            need = std::min (need, x.size() - read);
            const float* in[2] = { x.data() + read, x.data() + read };
            stretcher->process (in, need, false);
            read += need;
            int available;
            while ((available = stretcher->available()) > 0)
                produced += long (stretcher->retrieve (out, size_t (std::min (available, kBlock * 8))));
            if (read >= x.size())
                break;
        }
        benchmark::DoNotOptimize (outL.data());

        state.PauseTiming();
        stretcher.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (rubberBandAlone)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "deck_keylock_vs_rubberband", "deckKeyLock", "rubberBandAlone" },
        { "envelope_tools_vs_plain", "deckWithTools", "deckKeyLock" },
        { "envelope_tools_vs_plain_keylock_off", "plainDeckWithTools", "deckPlain" },
        { "deck_plain_x_realtime", "deckPlain", "x_realtime", Kind::Counter },
        { "four_deck_set_us_per_block", "fourDeckSet", "us_per_block", Kind::Counter },
        { "four_deck_set_x_realtime", "fourDeckSet", "x_realtime", Kind::Counter } });
}
