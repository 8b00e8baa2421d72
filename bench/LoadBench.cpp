// Loading a 5-minute track, against decoding the same file to PCM with libavcodec alone.
//
//   load_mp3_vs_libav, load_flac_vs_libav  full load (decode, store, overview, band values)
//                                           over the plain libav decode, wall-clock
//   first_part_fraction                     time to the first-part notice over the full load
//                                           (MP3; first_part_fraction_flac for FLAC, whose
//                                           larger packets bring the notice later)
//   load_rss_overhead                       resident growth over the decoded bytes
//   first_part_fraction_new_track,          the same for a track loaded for the first time,
//   load_new_track_mp3_vs_libav             whose load ends with its tempo analysis

#include "bench/FigureReporter.h"
#include "deck/Deck.h"
#include "deck/DeckListener.h"
#include "analysis/TrackAnalysisFile.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "tests/support/AudioFixtures.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace
{
constexpr int kSeconds = 300;
constexpr int kRate = 44100;

struct Fixtures
{
    std::string folder, mp3, flac;

    Fixtures()
    {
        folder = (std::filesystem::temp_directory_path() / ("pt-load-bench-" + std::to_string (getpid()))).string();
        std::filesystem::create_directories (folder);
        const auto wav = folder + "/track.wav";
        pt::test::TestSignalOptions options;
        options.clicks = true;
        pt::test::writeTestWav (wav, std::int64_t (kSeconds) * kRate, 2, kRate, pt::test::WavSampleType::int16, options);
        mp3 = folder + "/track.mp3";
        flac = folder + "/track.flac";
        pt::test::convertWithFfmpeg (wav, mp3, { "-c:a", "libmp3lame", "-b:a", "192k" });
        pt::test::convertWithFfmpeg (wav, flac, { "-c:a", "flac" });
        std::filesystem::remove (wav);
    }

    ~Fixtures() { std::filesystem::remove_all (folder); }
};

Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

/** The anchor: what any player must do at least, decode the file to interleaved 16-bit
    PCM in memory, with libavformat, libavcodec and libswresample directly. */
std::int64_t decodeWithLibav (const std::string& path, std::vector<std::int16_t>& out)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input (&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info (format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3 (codec);
    avcodec_parameters_to_context (context, format->streams[stream]->codecpar);
    avcodec_open2 (context, codec, nullptr);

    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2 (&swr, &stereo, AV_SAMPLE_FMT_S16, context->sample_rate,
                         &context->ch_layout, context->sample_fmt, context->sample_rate, 0, nullptr);
    swr_init (swr);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;

    auto drain = [&]
    {
        while (avcodec_receive_frame (context, frame) == 0)
        {
            if (size_t ((frames + frame->nb_samples) * 2) > out.size())
                out.resize (size_t ((frames + frame->nb_samples) * 2));
            auto* dst = reinterpret_cast<std::uint8_t*> (out.data() + frames * 2);
            frames += swr_convert (swr, &dst, frame->nb_samples, const_cast<const std::uint8_t**> (frame->extended_data), frame->nb_samples);
        }
    };

    while (av_read_frame (format, packet) >= 0)
    {
        if (packet->stream_index == stream && avcodec_send_packet (context, packet) == 0)
            drain();
        av_packet_unref (packet);
    }
    avcodec_send_packet (context, nullptr);
    drain();

    av_frame_free (&frame);
    av_packet_free (&packet);
    swr_free (&swr);
    avcodec_free_context (&context);
    avformat_close_input (&format);
    return frames;
}

// The engine ends before main returns: its shutdown writes the deck's analysis file
// through JUCE, whose own statics are gone by the time function statics are destroyed.
std::unique_ptr<pt::Engine> sharedEngine;

pt::Engine& engine()
{
    if (sharedEngine == nullptr)
    {
        pt::Engine::Options o;
        o.startMidiThreads = false;
        sharedEngine = std::make_unique<pt::Engine> (o);
    }
    return *sharedEngine;
}

struct FirstPartClock : pt::DeckListener
{
    void deckFirstPartDecoded (pt::Deck&) override { at = std::chrono::steady_clock::now(); seen = true; }
    std::chrono::steady_clock::time_point at;
    std::atomic<bool> seen { false };
};

std::int64_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return std::int64_t (resident) * sysconf (_SC_PAGESIZE);
}

/** One full load of `path` into deck A, from released pages as a fresh instance has. */
struct LoadResult
{
    double seconds = 0.0, firstPartSeconds = -1.0, residentGrowth = 0.0;
};

LoadResult loadThroughTheDeck (const std::string& path, FirstPartClock& clock, bool asNewTrack)
{
    auto& e = engine();
    // A track never seen has no analysis file: its load ends with the analysis.
    if (asNewTrack)
        pt::analysisFileFor (juce::File (e.dataFolder().beatmarks()), juce::String (path)).deleteFile();
    auto* loader = e.loader (0);
    e.deck (0)->samples().releaseTouchedPages();
    const auto before = residentBytes();

    clock.seen = false;
    const auto start = std::chrono::steady_clock::now();
    e.loadTrack (0, juce::File (path));
    loader->waitUntilIdle (600000);
    const auto end = std::chrono::steady_clock::now();

    LoadResult r;
    r.seconds = std::chrono::duration<double> (end - start).count();
    if (clock.seen)
        r.firstPartSeconds = std::chrono::duration<double> (clock.at - start).count();
    r.residentGrowth = double (residentBytes() - before) / (double (e.deck (0)->frames()) * 4.0);
    return r;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

/** Each round decodes the file with libav and loads it through the deck, back to back, so
    both see the same machine; the figure is the median of the per-round ratios. */
void loadAgainstLibav (benchmark::State& state, const std::string& path, bool asNewTrack = false)
{
    FirstPartClock clock;
    engine().loader (0)->loaderThread().addListener (&clock);
    std::vector<std::int16_t> pcm (size_t (kSeconds + 1) * kRate * 2);
    std::vector<double> ratios, firstPart, growth;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (decodeWithLibav (path, pcm));
        const double anchor = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        const auto load = loadThroughTheDeck (path, clock, asNewTrack);
        ratios.push_back (load.seconds / anchor);
        if (load.firstPartSeconds >= 0.0)
            firstPart.push_back (load.firstPartSeconds / load.seconds);
        growth.push_back (load.residentGrowth);
    }

    engine().loader (0)->loaderThread().removeListener (&clock);
    state.counters["ratio"] = median (ratios);
    state.counters["first_part_fraction"] = median (firstPart);
    state.counters["rss_over_decoded"] = median (growth);
}

void loadMp3 (benchmark::State& state)  { loadAgainstLibav (state, fixtures().mp3); }
void loadFlac (benchmark::State& state) { loadAgainstLibav (state, fixtures().flac); }
void loadNewMp3 (benchmark::State& state) { loadAgainstLibav (state, fixtures().mp3, true); }

BENCHMARK (loadMp3)->Iterations (9)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (loadFlac)->Iterations (9)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (loadNewMp3)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    av_log_set_level (AV_LOG_QUIET); // the loader's decoder is silent too
    fixtures();
    const int result = pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "load_mp3_vs_libav", "loadMp3", "ratio", Kind::Counter },
        { "load_flac_vs_libav", "loadFlac", "ratio", Kind::Counter },
        { "first_part_fraction", "loadMp3", "first_part_fraction", Kind::Counter },
        { "first_part_fraction_flac", "loadFlac", "first_part_fraction", Kind::Counter },
        { "load_rss_overhead", "loadMp3", "rss_over_decoded", Kind::Counter },
        { "first_part_fraction_new_track", "loadNewMp3", "first_part_fraction", Kind::Counter },
        { "load_new_track_mp3_vs_libav", "loadNewMp3", "ratio", Kind::Counter },
    });
    sharedEngine.reset();
    return result;
}
