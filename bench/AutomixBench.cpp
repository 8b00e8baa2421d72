// automix_transition_vs_one_deck: the cost of a block in the middle of an automix
// transition (two voices, both through their stretchers with the tempo glide, the
// equal-power crossfade and the bass swap) divided by a block of the same deck playing
// alone with key lock on, at its own speed. automix_transition_vs_one_deck_at_plus_5: the
// same against a deck playing 5 % fast (its stretcher at work, as both voices' are in a
// transition that glides). All render the same four seconds in 512-frame blocks.

#include "bench/FigureReporter.h"
#include "deck/Deck.h"
#include "engine/Automix.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kTrackFrames = int (kRate) * 30;
constexpr int kMeasuredFrames = int (kRate) * 4;

void install (pt::Deck& d, double bpm, double hz)
{
    for (int i = 0; i < kTrackFrames; ++i)
    {
        const double t = i / kRate;
        const double x = 0.3 * std::sin (2 * M_PI * hz * t) + 0.2 * std::sin (2 * M_PI * 3.01 * hz * t)
                         + ((i % int (60.0 * kRate / bpm)) < 400 ? 0.3 * std::sin (0.9 * i) : 0.0);
        const auto s = std::int16_t (std::lround (x * 30000.0));
        d.samples().frames()[2 * i] = s;
        d.samples().frames()[2 * i + 1] = s;
    }
    d.fileSampleRate = kRate;
    d.tempo = bpm;
    d.analysedTempo = bpm;
    d.publishFrames (kTrackFrames);
    d.loaded = 1;
}

std::unique_ptr<pt::Engine> makeEngine (bool transition, double deckRatio = 1.0)
{
    pt::Engine::Options o;
    o.startMidiThreads = false;
    o.saveSettingsAtShutdown = false;
    o.saveMidiMappingAtShutdown = false;
    o.useScriptSetup = false;
    auto engine = std::make_unique<pt::Engine> (o);
    engine->setTempoRangeIndex (7);
    install (*engine->deck (0), 120.0, 110.0);
    engine->commands().set (pt::CommandIndex::PlayPause, 1.0f);
    if (deckRatio != 1.0)   // the pitch command stores 1 - v; the 16 % range reaches 8 % either way
        engine->commands().set (pt::CommandIndex::Pitch, float (1.0 - ((deckRatio - 1.0) / 0.32 + 0.5)));
    if (transition)
    {
        auto& automix = *engine->automix();
        install (automix.spareDeck(), 126.0, 147.0);
        pt::AutomixTransition::Plan plan;
        plan.transition.outStart = 0.5 * kRate;   // under way before the measured blocks
        plan.transition.outEnd = 20.0 * kRate;
        plan.transition.beatMatched = true;
        plan.transition.startBpm = 120.0;
        plan.transition.endBpm = 126.0;
        plan.transition.bassSwap = true;
        plan.outTempo = 120.0;
        plan.inTempo = 126.0;
        automix.transitionStage().offer (plan);
    }
    return engine;
}

void render (benchmark::State& state, bool transition, double deckRatio = 1.0)
{
    std::vector<float> l (kBlock), r (kBlock);
    float* ch[2] = { l.data(), r.data() };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = makeEngine (transition, deckRatio);
        for (int done = 0; done < int (kRate); done += kBlock)   // into the transition, stretchers warm
            engine->processBlock (ch, 2, kBlock, kRate, pt::HostPosition::none());
        state.ResumeTiming();

        for (int done = 0; done < kMeasuredFrames; done += kBlock)
            engine->processBlock (ch, 2, kBlock, kRate, pt::HostPosition::none());
        benchmark::DoNotOptimize (l.data());

        state.PauseTiming();
        if (transition && ! engine->automix()->inTransition())
            state.SkipWithError ("the transition was not running");
        engine.reset();
        state.ResumeTiming();
    }
}

void transitionBlocks (benchmark::State& state) { render (state, true); }
void oneDeckBlocks (benchmark::State& state)    { render (state, false); }
void oneDeckStretchingBlocks (benchmark::State& state) { render (state, false, 1.05); }
BENCHMARK (transitionBlocks)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (oneDeckBlocks)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (oneDeckStretchingBlocks)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "automix_transition_vs_one_deck", "transitionBlocks", "oneDeckBlocks" },
        { "automix_transition_vs_one_deck_at_plus_5", "transitionBlocks", "oneDeckStretchingBlocks" } });
}
