// slot_overhead_vs_direct: one 512-frame block through a deck's VST slot holding Debian's
// three-band EQ (on, insert, half wet: the snapshot read, the dry path, the mix ramps and
// the play head), divided by the same plug-in's own process call on the same audio, made
// directly on a second instance, in the same run. 1.0 would be a slot that costs nothing.
//
// slot_off_overhead_vs_empty: one 512-frame engine block with deck A playing and its slot
// holding Debian's room reverb switched off (after it has settled), divided by the same
// block with the slot empty. 1.0 would be an off slot that costs nothing.

#include "bench/FigureReporter.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "plugins/PT_VST_SLOT.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <cstring>
#include <vector>

namespace
{
constexpr int kFrames = 512;
constexpr double kRate = 44100.0;
const char* const kPlugin = "/usr/lib/vst/3BandEQ-vst.so";

void fillMusic (std::vector<float>& l, std::vector<float>& r)
{
    for (int i = 0; i < kFrames; ++i)
    {
        l[size_t (i)] = float (0.3 * std::sin (2.0 * M_PI * 60.0 * i / kRate) + 0.1 * std::sin (2.0 * M_PI * 2200.0 * i / kRate));
        r[size_t (i)] = float (0.3 * std::sin (2.0 * M_PI * 61.0 * i / kRate));
    }
}

void slotBlock (benchmark::State& state)
{
    pt::PT_VST_SLOT slot;
    slot.prepare (kRate, 2048);
    juce::String error;
    if (! slot.loadFile (kPlugin, error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    slot.setOn (1.0);
    slot.setDryWet (0.5);
    std::vector<float> sourceL (kFrames), sourceR (kFrames), l (kFrames), r (kFrames);
    fillMusic (sourceL, sourceR);
    for (auto _ : state)
    {
        std::memcpy (l.data(), sourceL.data(), sizeof (float) * kFrames);
        std::memcpy (r.data(), sourceR.data(), sizeof (float) * kFrames);
        slot.playHead().update (126.0, 1.0, true, 0.5);
        slot.process (l.data(), r.data(), kFrames);
        benchmark::DoNotOptimize (l.data());
    }
}

void directBlock (benchmark::State& state)
{
    pt::VstAudioPlayHead head;
    juce::PluginDescription d;
    juce::String error;
    std::unique_ptr<pt::HostedPlugin> hosted;
    if (pt::HostedPlugin::describeFile (kPlugin, d, error))
        hosted = pt::HostedPlugin::create (d, kRate, 2048, head, error);
    if (hosted == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    auto& plugin = hosted->plugin();
    juce::AudioBuffer<float> buffer (2, kFrames);
    juce::MidiBuffer midi;
    std::vector<float> sourceL (kFrames), sourceR (kFrames);
    fillMusic (sourceL, sourceR);
    for (auto _ : state)
    {
        std::memcpy (buffer.getWritePointer (0), sourceL.data(), sizeof (float) * kFrames);
        std::memcpy (buffer.getWritePointer (1), sourceR.data(), sizeof (float) * kFrames);
        plugin.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

BENCHMARK (slotBlock);
BENCHMARK (directBlock);

const char* const kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

/** An engine whose deck A plays twenty seconds of a bass and a chord (key lock off). */
std::unique_ptr<pt::Engine> playingDeck()
{
    pt::Engine::Options o;
    o.startMidiThreads = false;
    auto engine = std::make_unique<pt::Engine> (o);
    auto& d = *engine->deck (0);
    const int frames = int (20 * kRate);
    for (int i = 0; i < frames; ++i)
    {
        const double t = double (i) / kRate;
        const double x = 0.3 * std::sin (2 * M_PI * 55.0 * t) + 0.1 * std::sin (2 * M_PI * 440.0 * t);
        const auto v = std::int16_t (std::lround (x * 32000.0));
        d.samples().frames()[2 * size_t (i)] = v;
        d.samples().frames()[2 * size_t (i) + 1] = v;
    }
    d.publishFrames (frames);
    d.loaded = 1;
    engine->commands().set (pt::CommandIndex::KeyLock, 1.0f);
    engine->commands().set (pt::CommandIndex::PlayPause, 1.0f);
    engine->prepareToPlay (kRate);
    return engine;
}

void engineBlocks (benchmark::State& state, bool offPlugin)
{
    auto engine = playingDeck();
    auto* slot = engine->vstSlot (0);
    if (offPlugin)
    {
        juce::String error;
        if (! slot->loadFile (kReverb, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        slot->setDryWet (0.5);
    }
    slot->setOn (0.0);

    std::vector<float> left (kFrames), right (kFrames);
    float* channels[2] = { left.data(), right.data() };
    pt::HostPosition position;
    // Three seconds first: a plug-in switched off is run on silence until its tail is gone.
    for (int i = 0; i < int (3.0 * kRate) / kFrames; ++i)
        engine->processBlock (channels, 2, kFrames, kRate, position);
    for (auto _ : state)
    {
        engine->processBlock (channels, 2, kFrames, kRate, position);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    slot->unload();
    slot->collectGarbage();
}

void deckOffSlotBlock (benchmark::State& state) { engineBlocks (state, true); }
void deckEmptySlotBlock (benchmark::State& state) { engineBlocks (state, false); }

// Five repetitions of at most half a second each, within the track's twenty seconds.
BENCHMARK (deckOffSlotBlock)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (deckEmptySlotBlock)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    std::vector<pt::bench::Figure> figures { { "slot_overhead_vs_direct", "slotBlock", "directBlock" },
                                             { "slot_off_overhead_vs_empty", "deckOffSlotBlock", "deckEmptySlotBlock" } };
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, figures);
}
