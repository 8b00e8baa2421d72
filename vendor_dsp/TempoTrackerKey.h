#pragma once
// The track's key, from the spectra the tracker already takes for its pitch-class frames.
//
// Each spectrum's peaks (local maxima within 40 dB of the frame's loudest, their
// frequencies refined between bins) are added to two fine pitch histograms of ten cents a
// bin folded into one octave: all peaks from 100 Hz, and the bass note (the lowest peak
// below 250 Hz within 15 dB of the loudest there, not its overtones or the chords). Weights
// are each peak's level in dB above that floor, so quiet passages count as much as loud
// ones and noise (drums, breath) spreads evenly instead of pointing anywhere.
// At the end the tuning is found as the histograms' mean position within a semitone (old
// records and live bands are rarely at A = 440 Hz), the histograms are folded onto the
// semitones of that tuning, and the 24 keys are scored by the correlation of the result
// with a major and a minor key profile turned to each tonic; the bass counts on its own
// as well, since the tonic is where bass lines come home.
// The last four seconds of sound (silence left out) are kept apart and scored once more,
// at half the whole track's weight, when they hold one chord: music often comes to rest
// on its tonic chord, and that tells a minor key from its relative major (the same seven
// notes) when the harmony in between dwells as long on either tonic. The ending only
// chooses among the whole track's key, its relative and keys all but tied with it, and
// has no say when it changes chord (a loop fading out): tracks also fade on their loop
// or stop on the fourth or fifth, and should not be pulled to that chord's key.
//
// One object per track, used by the tracker's thread; no allocation after construction.

#include <array>

namespace pt::vendor
{

class TempoTrackerKey
{
public:
    static constexpr int kBinsPerSemitone = 10;
    static constexpr int kFineBins = 12 * kBinsPerSemitone;

    /** `binHz`: the spectrum's bin spacing; `bins`: magnitudes per spectrum; `spectraPerSecond`:
        how often `addSpectrum` is called, which times the ending. */
    void prepare (double binHz, int bins, double spectraPerSecond) noexcept;

    /** One magnitude spectrum (bins 0..bins-1), `scale` making a full-scale sine read 1. */
    void addSpectrum (const float* magnitude, float scale) noexcept;

    struct Result
    {
        int key = -1;             // 0..23 (MusicalKey.h), -1 when nothing tonal was heard
        double confidence = 0.0;  // the best score's lead over the runner-up
        double tuningCents = 0.0; // the music's A against 440 Hz, -50..50
    };
    Result estimate() const noexcept;

    /** The tuned pitch-class profile (C..B, sums to 1); false when nothing was heard. */
    bool profile (std::array<double, 12>& out) const noexcept;

private:
    double tuning() const noexcept;
    std::array<double, 12> fold (const std::array<double, kFineBins>& fine, double cents) const noexcept;
    bool endingHoldsOneChord (const std::array<double, 12>& ending, double cents) const noexcept;

    // The ending: one-second blocks of the same histograms in a ring, the newest filling.
    static constexpr int kEndingBlocks = 4;
    using Fine = std::array<double, kFineBins>;

    double binHz = 1.0;
    int firstBin = 1, lastBin = 0, bassLastBin = 0, mainFirstBin = 1;
    Fine main {}, bass {};
    std::array<Fine, kEndingBlocks> endingMain {}, endingBass {};
    int spectraPerBlock = 1, spectraInBlock = 0, block = 0;
};

} // namespace pt::vendor
