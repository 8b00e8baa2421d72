// Timecode figures.
//
// timecode_x_realtime: how many times faster than real time a deck's timecode front end
// (input gain, calibration scope, the control CD tracker in chunks of 32, the per-sample
// speeds and the speed history) handles a stereo control CD signal, in host blocks of 512.
// The anchor, a plain copy of the same blocks, is reported beside it as
// timecode_vs_copy (how many copies one tracked block costs).
//
// timecode_speed_jitter: the standard deviation, in percent, of the chunk speeds the deck
// gets from a control CD playing at a steady 1.0 into a 48 kHz sound card (the CD's
// 44.1 kHz samples resampled, as a real player and card deliver it).

#include "bench/CopyAnchor.h"
#include "bench/FigureReporter.h"
#include "tests/timecode/TimecodeSignals.h"
#include "timecode/DeckTimecode.h"

#include <cmath>

namespace
{
constexpr int kBlock = 512;
constexpr double kSeconds = 10.0;

const pt::test::Stereo& controlCd()
{
    static const auto s = pt::test::controlCd (5000, int (kSeconds * 44100 / 288));
    return s;
}

pt::DeckTimecode::Settings absoluteControlCd()
{
    pt::DeckTimecode::Settings s;
    s.mode = pt::DeckTimecode::Mode::Absolute;
    s.threshold = pt::DeckTimecode::thresholdFromDb (-32.0);
    return s;
}

void timecodeTracking (benchmark::State& state)
{
    const auto& s = controlCd();
    const auto settings = absoluteControlCd();
    pt::DeckTimecode tc;
    for (auto _ : state)
    {
        for (size_t at = 0; at + kBlock <= s.size(); at += kBlock)
        {
            const auto block = tc.process (s.left.data() + at, s.right.data() + at, kBlock, settings);
            benchmark::DoNotOptimize (block.speed);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter (double (s.size()) / 44100.0 * double (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (timecodeTracking)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

/** The same blocks copied: the anchor, per block. */
void timecodeBlock (benchmark::State& state)
{
    const auto& s = controlCd();
    const auto settings = absoluteControlCd();
    pt::DeckTimecode tc;
    size_t at = 0;
    for (auto _ : state)
    {
        const auto block = tc.process (s.left.data() + at, s.right.data() + at, kBlock, settings);
        benchmark::DoNotOptimize (block.speed);
        at = at + 2 * kBlock <= s.size() ? at + kBlock : 0;
    }
}
BENCHMARK (timecodeBlock)->Repetitions (3)->ReportAggregatesOnly (true);

void speedJitter (benchmark::State& state)
{
    static const auto at48k = pt::test::atSpeed (controlCd(), 44100.0 / 48000.0);
    const auto settings = absoluteControlCd();
    double deviation = 0.0;
    for (auto _ : state)
    {
        pt::DeckTimecode tc;
        tc.prepare (48000.0, kBlock);
        double sum = 0.0, squares = 0.0;
        int count = 0;
        for (size_t at = 0; at + kBlock <= at48k.size(); at += kBlock)
        {
            tc.process (at48k.left.data() + at, at48k.right.data() + at, kBlock, settings);
            if (at < 48000)
                continue;   // the first second: the tracker locks
            for (int age = 0; age < kBlock / pt::DeckTimecode::kChunk; ++age)
            {
                const double v = tc.historySpeed (age);
                sum += v;
                squares += v * v;
                ++count;
            }
        }
        const double mean = sum / count;
        deviation = std::sqrt (std::max (0.0, squares / count - mean * mean)) / mean * 100.0;
    }
    state.counters["jitter_percent"] = deviation;
}
BENCHMARK (speedJitter)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "timecode_x_realtime", "timecodeTracking", "x_realtime", Kind::Counter },
        { "timecode_vs_copy", "timecodeBlock", "copyStereoBlock" },
        { "timecode_speed_jitter", "speedJitter", "jitter_percent", Kind::Counter } });
}
