// Measuring peer: the key detector of Debian's qm-dsp over one whole track.
// Reads mono 32-bit float samples (native order) from standard input at the rate given
// as the first argument, feeds the detector block by block with its own hop, and prints
// the key it reported most often over the track (1..24 as the detector numbers them; 0
// when it never settled). Build: g++ -O2 qm_key.cpp -I/usr/include/qm-dsp -lqm-dsp
#include <dsp/keydetection/GetKeyMode.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    const int rate = argc > 1 ? std::atoi (argv[1]) : 44100;
    GetKeyMode detector (rate, 440.0f, 10.0, 10.0);
    const size_t block = detector.getBlockSize(), hop = detector.getHopSize();
    std::vector<float> input;
    float buffer[65536];
    size_t got = 0;
    while ((got = std::fread (buffer, sizeof (float), 65536, stdin)) > 0)
        input.insert (input.end(), buffer, buffer + got);
    std::vector<double> frame (block);
    int counts[25] = {};
    for (size_t start = 0; start + block <= input.size(); start += hop)
    {
        for (size_t i = 0; i < block; ++i)
            frame[i] = input[start + i];
        const int key = detector.process (frame.data());
        if (key >= 0 && key <= 24)
            ++counts[key];
    }
    int best = 0;
    for (int k = 1; k <= 24; ++k)
        if (counts[k] > 0 && (best == 0 || counts[k] > counts[best]))
            best = k;
    std::printf ("%d\n", best);
    return 0;
}
