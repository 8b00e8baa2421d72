// midi_burst_latency_ms_p99: a controller sending 3000 messages a second for 2 s (a jog
// wheel, or a row of faders moved together) from its device thread into a mapping of 40
// rows. For each message, the time from the device callback's push to the moment the
// input thread has run its command (the engine's handled count passing it), in ms; the
// 99th percentile over the burst. midi_burst_messages_lost: pushed minus handled (must be
// 0). The final level of every mapped command is checked against the last value sent.
//
// controller_message_vs_mapping: the CPU time of a controller's messages through the
// selected built-in profile's handler, divided by that of the same messages through the
// learnable mapping bound to the same commands (target at most 2). Both end in the same
// command set of the same engine; the messages are the Xponent's deck faders and knobs.

#include "bench/FigureReporter.h"
#include "engine/CommandTable.h"
#include "engine/ControllerSupport.h"
#include "engine/Engine.h"
#include "midi/VirtualMidiPortSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kRows = 40;
constexpr int kRate = 3000;
constexpr double kSeconds = 2.0;

/** 40 level commands that read back the level they were given, deck A's and the global
    ones first. */
std::vector<int> mappedCommands()
{
    std::vector<int> picked;
    for (int pass = 0; pass < 2 && int (picked.size()) < kRows; ++pass)
        for (const auto& c : pt::CommandTable::all())
            if (c.kind == pt::CommandKind::Continuous && c.family != pt::CommandFamily::Seek
                && c.family != pt::CommandFamily::Pitch          // read back inverted
                && c.family != pt::CommandFamily::EffectSelect   // read back as the chosen effect
                && c.family != pt::CommandFamily::VstDryWet && c.family != pt::CommandFamily::VstParam1
                && c.family != pt::CommandFamily::VstParam2      // no plug-in slot in the engine yet
                && ((pass == 0) == (c.deck <= 0)) && int (picked.size()) < kRows)
                picked.push_back (c.index);
    return picked;
}

void midiBurst (benchmark::State& state)
{
    pt::VirtualMidiPortSystem ports;
    ports.addInput ("Controller");
    pt::Engine::Options options;
    options.midiPorts = &ports;
    options.saveSettingsAtShutdown = false;
    pt::Engine engine (options);
    engine.midiDevices().enableInput ("Controller", true);

    const auto commands = mappedCommands();
    engine.midiMapping().clearAll();
    for (int r = 0; r < kRows; ++r)
        engine.midiMapping().setRow (commands[size_t (r)], { 0xB0, r, 0, 0 });

    const int total = int (kRate * kSeconds);
    std::vector<double> latenciesMs;
    double lost = 0.0, wrong = 0.0;

    for (auto _ : state)
    {
        std::vector<Clock::time_point> pushed (static_cast<size_t> (total)), seen (static_cast<size_t> (total));
        std::vector<int> lastValue (kRows, -1);
        const auto handledBefore = engine.midiMessagesHandled();

        // Watches the handled count and stamps each message the moment it is passed.
        std::thread watcher ([&]
        {
            std::uint64_t stamped = 0;
            const auto deadline = Clock::now() + std::chrono::duration<double> (kSeconds + 5.0);
            while (stamped < std::uint64_t (total) && Clock::now() < deadline)
            {
                const auto handled = engine.midiMessagesHandled() - handledBefore;
                const auto now = Clock::now();
                while (stamped < handled && stamped < std::uint64_t (total))
                    seen[size_t (stamped++)] = now;
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        });

        // The device thread: one message every 1/3000 s, as the controller sends them.
        const auto start = Clock::now();
        for (int k = 0; k < total; ++k)
        {
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (double (k) / kRate)));
            const int row = k % kRows;
            const int value = (k / kRows) % 128;
            lastValue[size_t (row)] = value;
            pushed[size_t (k)] = Clock::now();
            ports.play (0, { 0xB0, std::uint8_t (row), std::uint8_t (value) });
        }
        watcher.join();

        lost = double (total) - double (engine.midiMessagesHandled() - handledBefore);
        latenciesMs.clear();
        for (int k = 0; k < total; ++k)
            if (seen[size_t (k)] != Clock::time_point())
                latenciesMs.push_back (std::chrono::duration<double, std::milli> (seen[size_t (k)] - pushed[size_t (k)]).count());

        for (int r = 0; r < kRows; ++r)
            if (std::abs (engine.commands().get (commands[size_t (r)]) - float (lastValue[size_t (r)]) / 127.0f) > 1e-4f
                && (pt::CommandTable::find (commands[size_t (r)])->deck < 0
                    || engine.deck (pt::CommandTable::find (commands[size_t (r)])->deck) != nullptr))
                wrong += 1.0;
    }

    std::sort (latenciesMs.begin(), latenciesMs.end());
    auto percentile = [&] (double p)
    {
        return latenciesMs.empty() ? 1.0e9 : latenciesMs[std::min (latenciesMs.size() - 1, size_t (p * double (latenciesMs.size())))];
    };
    state.counters["p99_ms"] = percentile (0.99);
    state.counters["p50_ms"] = percentile (0.50);
    state.counters["max_ms"] = latenciesMs.empty() ? 1.0e9 : latenciesMs.back();
    state.counters["lost"] = lost;
    state.counters["wrong_final_levels"] = wrong;
}
BENCHMARK (midiBurst)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The Xponent's deck-1 levels (status, data, command): volume, EQ, gain, filter and the
    crossfader of its mixer channel. */
struct LevelMessage { std::uint8_t status, data; int command; };
constexpr LevelMessage kXponentLevels[] {
    { 0xB0, 0x07, 261 }, { 0xB0, 0x0A, 221 }, { 0xB0, 0x09, 233 }, { 0xB0, 0x08, 245 },
    { 0xB0, 0x0B, 213 }, { 0xB0, 0x0F, 257 }, { 0xB2, 0x07, 277 },
};

struct ControllerRig
{
    ControllerRig()
    {
        options.startMidiThreads = false;
        options.saveSettingsAtShutdown = false;
        options.midiPorts = &ports;
        engine = std::make_unique<pt::Engine> (options);
    }
    pt::VirtualMidiPortSystem ports;
    pt::Engine::Options options;
    std::unique_ptr<pt::Engine> engine;
};

void controllerMessage (benchmark::State& state)
{
    ControllerRig rig;
    rig.engine->midiMapping().clearAll();
    rig.engine->controllers().selectProfile (17);
    std::uint8_t value = 0;
    for (auto _ : state)
        for (const auto& m : kXponentLevels)
            rig.engine->controllers().handleMidiInput ({ m.status, m.data, std::uint8_t (value++ & 0x7f) });
    state.SetItemsProcessed (state.iterations() * std::int64_t (std::size (kXponentLevels)));
}
BENCHMARK (controllerMessage);

void mappedMessage (benchmark::State& state)
{
    ControllerRig rig;
    rig.engine->midiMapping().clearAll();
    for (const auto& m : kXponentLevels)
        rig.engine->midiMapping().setRow (m.command, { m.status, m.data, 0, 0 });
    std::uint8_t value = 0;
    for (auto _ : state)
        for (const auto& m : kXponentLevels)
            rig.engine->midiMapping().dispatch ({ m.status, m.data, std::uint8_t (value++ & 0x7f) }, rig.engine->mappedCommands());
    state.SetItemsProcessed (state.iterations() * std::int64_t (std::size (kXponentLevels)));
}
BENCHMARK (mappedMessage);

} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "midi_burst_latency_ms_p99", "midiBurst", "p99_ms", Kind::Counter },
        { "midi_burst_latency_ms_p50", "midiBurst", "p50_ms", Kind::Counter },
        { "midi_burst_messages_lost", "midiBurst", "lost", Kind::Counter },
        { "midi_burst_wrong_final_levels", "midiBurst", "wrong_final_levels", Kind::Counter },
        { "controller_message_vs_mapping", "controllerMessage", "mappedMessage", Kind::CpuTimeRatio } });
}
