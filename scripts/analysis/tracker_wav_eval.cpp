// Development tool (not part of the product): runs the beat tracker straight on 16-bit
// WAV files and writes the scorer's CSVs, so that tracker changes can be measured on the
// development corpus without building the plug-in.
//   g++ -O2 -std=c++17 -I. scripts/analysis/tracker_wav_eval.cpp vendor_dsp/*.cpp
//       analysis/ReplayGainAnalyser.cpp -lrubberband -o /tmp/twe
//   /tmp/twe BEATS.csv BPM.csv FILE.wav...
#include "analysis/ReplayGainAnalyser.h"
#include "vendor_dsp/TempoTracker.h"
#include "scripts/analysis/Wav16.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Splits the interleaved samples into a left and a right channel. A mono file feeds its one
// channel to both, because the second offset is 0 when channels is 1. Channels past the second are
// skipped: with 6 channels, frame i reads all[6i] and all[6i+1].
static bool readWav (const std::string& path, std::vector<float>& l, std::vector<float>& r, int& rate)
{
    std::vector<float> all;
    int channels = 0;
    if (! readWav16 (path, all, channels, rate))
        return false;
    // Truncating division, so 10 interleaved stereo samples give 5 frames.
    const size_t frames = all.size() / size_t (channels);
    l.resize (frames);
    r.resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        l[i] = all[i * size_t (channels)];
        r[i] = all[i * size_t (channels) + (channels > 1 ? 1 : 0)];
    }
    return true;
}

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    FILE* beatsOut = std::fopen (argv[1], "w");
    FILE* bpmOut = std::fopen (argv[2], "w");
    std::fprintf (beatsOut, "file,time,downbeat\n");
    std::fprintf (bpmOut, "file,bpm\n");
    for (int a = 3; a < argc; ++a)
    {
        std::vector<float> l, r;
        int rate = 0;
        if (! readWav (argv[a], l, r, rate))
        {
            std::fprintf (stderr, "cannot read %s\n", argv[a]);
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        pt::vendor::ITempoTracker* t = nullptr;
        // A tracker is made for each file and destroyed at the end of the loop, so no state
        // carries from one file to the next.
        CreateTempoTracker (&t, rate, 2, 1);
        pt::ReplayGainAnalyser gain;
        // If the analyser refuses the file's rate, it is prepared at 44100 so processing can go
        // on; its gain is only printed to stderr, never written to the CSVs.
        if (! gain.prepare (rate))
            gain.prepare (44100);
        std::vector<float> bl (1024), br (1024);
        // Only whole 1024-frame blocks are fed. A tail shorter than a block is never processed:
        // 2500 frames feed the blocks at 0 and 1024 and leave 452 frames out.
        for (size_t i = 0; i + 1024 <= l.size(); i += 1024)
        {
            const float* ch[2] = { l.data() + i, r.data() + i };
            t->ProcessData (ch, 1024);
            for (int k = 0; k < 1024; ++k)
            {
                // The gain analyser gets the samples scaled to ±32767 in its own buffers, so the
                // tracker's input is left as read.
                bl[size_t (k)] = ch[0][k] * 32767.0f;
                br[size_t (k)] = ch[1][k] * 32767.0f;
            }
            gain.process (bl.data(), br.data(), 1024);
        }
        const double gainDb = gain.titleGainDb();
        t->FlushBuffer (1);
        // The estimate is read after the flush but before ComputeResults; the beat count,
        // downbeat, beats per bar and BPM are read only after it.
        const float estimate = t->GetTempoEstimate();
        t->ComputeResults (0.0f, 0, 0, 0);
        const int n = t->GetNumBeats (0);
        const int down = t->GetDownbeatIndex (0, 0);
        const int perBar = t->GetBeatsPerBar (0);
        const double bpm = t->GetBpm (0);
        // The end time is taken before the CSV rows are written, so the printed milliseconds cover
        // processing and the result queries only.
        const auto t1 = std::chrono::steady_clock::now();
        std::string name = argv[a];
        name = name.substr (name.find_last_of ('/') + 1);
        for (int i = 0; i < n; ++i)
        {
            pt::vendor::BeatInfo b;
            t->GetBeat (&b, i, 0);
            // Beat i's place in its bar, counted from the downbeat. The double modulo keeps it
            // non-negative for beats before the downbeat: with down 2 and perBar 4, beat 0 gives
            // ((0 - 2) % 4 + 4) % 4 = 2, and beat 6 gives 0, so it is marked as a downbeat.
            const int inBar = ((i - down) % perBar + perBar) % perBar;
            // The beat's position is divided by the sample rate to give the time column in
            // seconds.
            std::fprintf (beatsOut, "%s,%.4f,%d\n", name.c_str(), b.position / double (rate), inBar == 0 ? 1 : 0);
        }
        std::fprintf (bpmOut, "%s,%.2f\n", name.c_str(), bpm);
        std::fprintf (stderr, "%-42s est %7.2f bpm %7.2f beats %4d down %d/%d steady %.2f gain %.2f dB %.0f ms\n", name.c_str(),
                      estimate, bpm, n, down, perBar, t->GetSteadiness(), gainDb,
                      std::chrono::duration<double, std::milli> (t1 - t0).count());
        DestroyTempoTracker (&t);
    }
    std::fclose (beatsOut);
    std::fclose (bpmOut);
}
