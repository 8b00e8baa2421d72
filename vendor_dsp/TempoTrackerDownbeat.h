#pragma once
// Bar starts: which beat is the first of a bar, and how many beats a bar has.
//
// Two cues mark the first beat of a bar in most music: the harmony changes there (chords
// are held for whole bars or halves), and the bass or kick drum plays there. For every
// beat the pitch-class profile of the beats before it is compared with that of the beats
// after it, and the low onset strength at the beat is taken; both are standardised over
// the track. Each bar length (four, three) and each position in the bar is scored by how
// much more of both cues falls on its bar starts than elsewhere; four beats a bar is
// preferred unless three is clearly better.
//
// Pure function of its input; any thread.

#include <vector>

namespace pt::vendor
{

class TempoTrackerDownbeat
{
public:
    struct Result
    {
        int firstDownbeat = 0;   // index into the beat list
        int beatsPerBar = 4;
    };

    /** `beats`: onset-frame positions; `lowOnset`: the low-band onset envelope; `chroma`:
        12 values per pitch-class frame, frame j centred on onset frame
        j * chromaEvery - chromaLag. */
    static Result find (const std::vector<double>& beats, const std::vector<float>& lowOnset,
                        const std::vector<float>& chroma, int chromaEvery, int chromaLag);
};

} // namespace pt::vendor
