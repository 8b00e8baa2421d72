// overview_store_vs_copy: storing five minutes of decoded 16-bit stereo (44.1 kHz) the way
// the loader does, packet by packet (convert into the sample store, then build the overview
// bins), divided by a plain memcpy of the same bytes.

#include "bench/FigureReporter.h"
#include "deck/OverviewBuilder.h"
#include "deck/RealFft512.h"
#include "deck/SampleConverter.h"
#include "deck/SampleStore.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kFrames = 5 * 60 * 44100;  // 13,230,000
constexpr int kPacketFrames = 1152;      // one MPEG audio frame

// Decoded audio as the decoder hands it over: interleaved 16-bit stereo, music-like
// (tones plus noise, so that every part of the overview does real work).
const std::vector<std::int16_t>& decodedTrack()
{
    static const std::vector<std::int16_t> track = []
    {
        std::vector<std::int16_t> t (2 * size_t (kFrames));
        std::mt19937 random (1);
        std::uniform_real_distribution<double> noise (-0.2, 0.2);
        for (int i = 0; i < kFrames; ++i)
        {
            const double s = 0.5 * std::sin (i * 0.0142) + 0.2 * std::sin (i * 0.71) + noise (random);
            t[2 * size_t (i)] = std::int16_t (std::lround (s * 32767.0));
            t[2 * size_t (i) + 1] = std::int16_t (std::lround (-s * 30000.0));
        }
        return t;
    }();
    return track;
}

struct LoadTarget
{
    pt::SampleStore store;
    std::unique_ptr<pt::OverviewData> overview = std::make_unique<pt::OverviewData>();
    pt::OverviewBuilder builder { *overview };

    void load (const std::vector<std::int16_t>& track)
    {
        builder.reset();
        const int packetBytes = kPacketFrames * 4;
        const auto* bytes = reinterpret_cast<const unsigned char*> (track.data());
        const size_t totalBytes = track.size() * sizeof (std::int16_t);
        int position = 0;
        for (size_t offset = 0; offset < totalBytes; offset += size_t (packetBytes))
        {
            const int size = int (std::min (size_t (packetBytes), totalBytes - offset));
            const int frames = pt::SampleConverter::convert (bytes + offset, size, 1, 2, store.frame (position),
                                                             store.reservedFrames() - position);
            builder.addFrames (store.frame (position), position, frames);
            position += frames;
        }
        benchmark::DoNotOptimize (store.frames());
        benchmark::ClobberMemory();
    }
};

void storeTrackWithOverview (benchmark::State& state)
{
    const auto& track = decodedTrack();
    LoadTarget target;
    target.load (track);  // the pages are written once before timing, as on a deck's second load
    for (auto _ : state)
        target.load (track);
}
BENCHMARK (storeTrackWithOverview)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

// For information: the same with the store's pages given back first, as when a deck loads
// after releaseTouchedPages() (every page is faulted in and zeroed again).
void storeTrackWithOverviewFreshPages (benchmark::State& state)
{
    const auto& track = decodedTrack();
    LoadTarget target;
    for (auto _ : state)
    {
        target.store.releaseTouchedPages();
        target.load (track);
    }
}
BENCHMARK (storeTrackWithOverviewFreshPages)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

void copyTrack (benchmark::State& state)
{
    const auto& track = decodedTrack();
    std::vector<std::int16_t> destination (track.size(), 1);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (track.data());
        std::memcpy (destination.data(), track.data(), track.size() * sizeof (std::int16_t));
        benchmark::DoNotOptimize (destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (copyTrack)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

// For information: one 512-point transform.
void realFft512 (benchmark::State& state)
{
    pt::RealFft512 fft;
    alignas (16) float input[512], power[256];
    for (int n = 0; n < 512; ++n)
        input[n] = float (std::sin (n * 0.3) * 0.5);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (input);
        fft.powerSpectrum (input, power);
        benchmark::DoNotOptimize (power);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (realFft512)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv,
        { { "overview_store_vs_copy", "storeTrackWithOverview", "copyTrack" } });
}
