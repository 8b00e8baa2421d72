#pragma once
// The deck's tempo ratio for one block, and the stretch and pitch factors it gives.
//
// A plain function of the deck's controls and the host's tempo, so every rule (timecode,
// jog hold, sync, pitch bend, the stretcher's 0.5..1.5 range, key lock and tuning) can
// be checked on its own. The caller applies the side effects it reports (clearing a
// one-shot sync, moving the pitch slider to where sync put the tempo).

namespace pt
{

struct TempoInputs
{
    bool timecode = false;          // timecode controls the deck
    bool held = false;              // the jog wheel holds the deck
    bool playing = false;
    bool sync = false;
    bool syncOnce = false;
    double hostTempo = 120.0;
    double deckTempo = 120.0;
    double pitchSlider = 0.5;
    double rangeFactor = 0.16;      // "Tempo range:" factor
    double temporaryPitchOffset = 0.0;
    int pitchBend = 0;
    bool stretcherInUse = true;
    bool keyLock = true;
    double keyTuning = 0.0;         // semitones
    double phaseTrim = 1.0;         // the host phase lock's pull on a synced rate
};

struct TempoResult
{
    double ratio = 1.0;             // r: playing tempo over the track's tempo
    double stretch = 1.0;           // stretcher factors
    double pitch = 1.0;
    bool clearSync = false;         // one-shot sync done, or timecode took over
    bool moveSlider = false;        // sync moved the tempo: the slider follows
    double slider = 0.5;
};

TempoResult computeTempo (const TempoInputs& in) noexcept;

} // namespace pt
