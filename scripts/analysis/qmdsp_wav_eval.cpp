// Development tool (not part of the product): the reference beat tracker of Debian's
// qm-dsp (complex-domain onset function, TempoTrackV2, DownBeat with four beats a bar),
// run on 16-bit WAV files, writing the scorer's CSVs; a peer to measure our tracker
// against on the same renders.
//   g++ -O2 -std=c++17 -I/usr/include/qm-dsp scripts/analysis/qmdsp_wav_eval.cpp -lqm-dsp -o /tmp/qme
//   /tmp/qme BEATS.csv BPM.csv FILE.wav...
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Wav16.h"

static bool readWavMono (const std::string& path, std::vector<float>& mono, int& rate)
{
    std::vector<float> all;
    int channels = 0;
    if (! readWav16 (path, all, channels, rate))
        return false;
    const size_t frames = all.size() / size_t (channels);
    mono.assign (frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += all[i * size_t (channels) + size_t (c)];
        mono[i] = sum / float (channels);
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
        std::vector<float> mono;
        int rate = 0;
        if (! readWavMono (argv[a], mono, rate))
            continue;

        // The settings of qm-dsp's own bar-and-beat tracker: 11.6 ms steps at 44.1 kHz,
        // windows of two steps, complex spectral difference, decimation by 16 for bars.
        const unsigned step = unsigned (rate * 0.01161 + 0.5);
        const unsigned frameLength = step * 2;
        DFConfig config {};
        config.stepSize = step;
        config.frameLength = frameLength;
        config.DFType = DF_COMPLEXSD;
        config.dbRise = 3.0;
        config.adaptiveWhitening = false;
        config.whiteningRelaxCoeff = -1;
        config.whiteningFloor = -1;
        DetectionFunction df (config);
        DownBeat downBeat (float (rate), 16, step);
        downBeat.setBeatsPerBar (4);

        std::vector<double> values, frame (frameLength);
        for (size_t start = 0; start + frameLength <= mono.size(); start += step)
        {
            for (unsigned i = 0; i < frameLength; ++i)
                frame[i] = mono[start + i];
            values.push_back (df.processTimeDomain (frame.data()));
            downBeat.pushAudioBlock (mono.data() + start);
        }
        // The tracker's own plug-in skips the first two values (window start-up).
        std::vector<double> dfValues (values.begin() + std::min<size_t> (2, values.size()), values.end());
        TempoTrackV2 tracker (float (rate), step);
        std::vector<double> beatPeriod (dfValues.size()), tempi, beats;
        tracker.calculateBeatPeriod (dfValues, beatPeriod, tempi);
        tracker.calculateBeats (dfValues, beatPeriod, beats);

        size_t downLength = 0;
        const float* downAudio = downBeat.getBufferedAudio (downLength);
        std::vector<int> downbeats;
        downBeat.findDownBeats (downAudio, downLength, beats, downbeats);

        std::string name = argv[a];
        name = name.substr (name.find_last_of ('/') + 1);
        for (size_t i = 0; i < beats.size(); ++i)
        {
            const double t = (beats[i] + 2.0) * step / rate;
            const bool isDown = std::find (downbeats.begin(), downbeats.end(), int (i)) != downbeats.end();
            std::fprintf (beatsOut, "%s,%.4f,%d\n", name.c_str(), t, isDown ? 1 : 0);
        }
        std::vector<double> sorted = tempi;
        std::sort (sorted.begin(), sorted.end());
        const double bpm = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
        std::fprintf (bpmOut, "%s,%.2f\n", name.c_str(), bpm);
        std::fprintf (stderr, "%-42s qm bpm %7.2f beats %zu downbeats %zu\n", name.c_str(), bpm, beats.size(), downbeats.size());
    }
    std::fclose (beatsOut);
    std::fclose (bpmOut);
}
