#pragma once
// The recommendation library's interface (libAudioGenSDK.so), as the program loads it:
// `GetCPPInterface` hands out one object that keeps a store of track fingerprints (tempo,
// key profile, loudness, a short timbre summary) in a session file and recommends, for
// the track that plays, the tracks a DJ can mix next.
//
// The program fills a fingerprint from its own analysis (the beat tracker's tempo and
// pitch-class profile, the ReplayGain loudness, band energies) and hands it over with the
// track's path; a recommendation ranks candidate songs (id and path) by what is stored for
// them. Nothing here needs the music library's database.
//
// Threads: the object serialises its own calls; any thread but the audio thread.

#include <cstdint>

namespace audiogen
{

constexpr int kInterfaceVersion = 1;

struct TrackFingerprint
{
    double bpm = 0.0;             // 0 when unknown
    float pitchClass[12] {};      // C, C#, ... B; any scale, 0 everywhere when unknown
    float loudnessDb = 0.0f;      // loudness relative to the ReplayGain reference
    float bandShare[3] {};        // share of the energy below 250 Hz, 250 Hz-4 kHz, above
    int key = -1;                 // the analysis's key (0..11 major C..B, 12..23 minor);
                                  // -1: judged from the pitch classes
};

class IAudioGen
{
public:
    /** 0 when ready. */
    virtual int Initialize() = 0;
    /** Opens (or starts) the store: `folder`/`sessionFile`. 0, or -1 when the folder
        cannot be made. */
    virtual int OpenStore (const char* folder, const char* sessionFile) = 0;
    /** Keeps (or replaces) the fingerprint of the track at `trackPath`. 0, or -1. */
    virtual int ExtractFeatures (const char* trackPath, const TrackFingerprint* fingerprint) = 0;
    /** Up to `maxOut` candidate ids, best first, for mixing after `playingPath` with a
        pitch slider spanning +- pitchRange / 2. Returns the count, or -1 when the playing
        track has no fingerprint. Candidates without one are left out. */
    virtual int Recommend (const char* playingPath, double pitchRange, const int* candidateIds,
                           const char* const* candidatePaths, int candidates, int* outIds, int maxOut) = 0;
    /** The key the store settled on for a track: 0..11 major (C..B), 12..23 minor; -1. */
    virtual int GetKey (const char* trackPath) = 0;
    /** Writes the session file now (temporary file, then renamed). 0, or -1. */
    virtual int SaveSession() = 0;
    /** Saves and frees the object. */
    virtual void Release() = 0;

protected:
    ~IAudioGen() = default;
};

} // namespace audiogen

extern "C"
{
/** The library's one object for `version` (kInterfaceVersion); null for another version. */
audiogen::IAudioGen* GetCPPInterface (int version);
}
