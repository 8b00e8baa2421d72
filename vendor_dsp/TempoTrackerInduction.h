#pragma once
// Tempo induction: from the onset envelope of a whole track to its beat period.
//
// The envelope's autocorrelation shows every periodicity of the music at once: the beat,
// its subdivisions and the bar. Each candidate tempo is scored by how strongly the
// envelope repeats at its period and at the neighbouring metrical levels (half a beat,
// two and four beats); the score is weighted by a broad preference for tempos near the
// middle of dance music, and a tempo hint replaces that preference with a narrow one.
// Two checks then move the winner by an octave: a busy subdivision read as the beat is
// halved, and a fast backbeat read at half its tempo (its snares between the winner's
// beats) is doubled.
//
// Pure functions of their input; any thread.

#include <vector>

namespace pt::vendor
{

class TempoTrackerInduction
{
public:
    struct Result
    {
        double periodFrames = 0.0;   // beat period in onset frames; 0 when nothing was found
        double bpm = 0.0;
    };

    /** `envelope`: the normalised onset envelope; `frameRate`: its frames per second.
        `hintBpm` > 0 asks for the metrical level nearest that tempo. `lowEnvelope`
        (optional, same frames): the low band's onsets alone, which tell a busy
        subdivision from a beat. */
    static Result estimate (const std::vector<float>& envelope, double frameRate, double hintBpm,
                            const std::vector<float>* lowEnvelope = nullptr);

    /** Autocorrelation of `x` for lags 0..maxLag, each divided by its number of terms. */
    static std::vector<double> autocorrelation (const std::vector<float>& x, int maxLag);

    static constexpr double kMinBpm = 30.0;
    static constexpr double kMaxBpm = 250.0;
};

} // namespace pt::vendor
