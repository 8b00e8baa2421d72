#pragma once
// The beat tracker's programming interface: a factory that creates a tracker for one
// track, the abstract tracker the program drives through a fixed table of virtual
// operations, and the beat record it hands back.
//
// A tracker takes the whole track as non-interleaved float blocks of 1024 frames, then,
// once flushed, gives a tempo estimate, takes an optional tempo hint, computes its
// results and reports them: the track tempo, a beat list (positions in frames of the
// input, a local tempo per beat) and the index of the first downbeat. Two kinds exist:
// version 0 fits one steady grid (meant for short clips), version 1 also follows tempo
// changes where the music is not steady.
//
// Threads: one tracker belongs to one thread at a time (an analysis worker); it keeps no
// global state, so several trackers may run at once on different threads.
//
// The operations are declared in the order of their slots in the table, which callers
// rely on; slots with no use to the program carry small queries of our own.

#include <cstdint>

namespace pt::vendor
{

/** One beat of the result. */
struct BeatInfo
{
    int position = 0;   // frame of the beat in the fed audio
    float bpm = 0.0f;   // local tempo at this beat
};

/** The track's key as the tracker heard it. */
struct KeyInfo
{
    int key = -1;              // 0..11 major C..B, 12..23 minor C..B; -1 when not tonal
    float confidence = 0.0f;   // how far the key's score leads the next one, 0..1
    float tuningCents = 0.0f;  // the music's A against 440 Hz, -50..50
};

/** Result codes of the factory. */
enum TempoTrackerResult : int
{
    kTempoTrackerOk = 0,
    kTempoTrackerCreationFailed = 1000001,
    kTempoTrackerNoInstance = 5000003
};

class ITempoTracker
{
public:
    /** Slot 0: frees the tracker (DestroyTempoTracker calls it). */
    virtual void Release() = 0;
    /** Slot 1: one block of non-interleaved samples in -1..1; the program always passes
        two channel pointers and 1024 frames. Returns 0, or -1 for a bad block. */
    virtual int ProcessData (const float* const* channels, int frames) = 0;
    /** Slot 2: no more audio follows; analyses what was fed so far. `final` is 1 when
        the caller has fed the whole track. */
    virtual int FlushBuffer (int final) = 0;
    /** Slot 3: frames taken in so far. */
    virtual std::int64_t GetFramesProcessed() const = 0;
    /** Slot 4: the sample rate the tracker was created for. */
    virtual int GetSampleRate() const = 0;
    /** Slot 5: the tracker's kind (0 or 1). */
    virtual int GetVersion() const = 0;
    /** Slot 6: how steady the track is, 0..1: the share of its beats on one fixed grid. */
    virtual float GetSteadiness() const = 0;
    /** Slot 7: the tempo found by the flush, before any hint; 0 before a flush. */
    virtual float GetTempoEstimate() = 0;
    /** Slot 8: the tempo the results should be near (0 clears the hint). The metrical
        level closest to the hint wins over the one the tracker would choose itself. */
    virtual int SetTempoHint (float bpm) = 0;
    /** Slot 9: computes beats, downbeat and tempo; always called with 0.0, 0, 0, 0. */
    virtual int ComputeResults (float reserved, int reserved1, int reserved2, int reserved3) = 0;
    /** Slot 10: number of beats in the result. */
    virtual int GetNumBeats (int reserved) = 0;
    /** Slot 11: the track's tempo in BPM (0 when nothing was found). */
    virtual double GetBpm (int reserved) = 0;
    /** Slot 12: beats per bar that the downbeat analysis settled on (3 or 4). */
    virtual int GetBeatsPerBar (int reserved) = 0;
    /** Slot 13: index of the first downbeat in the beat list (0 when there are no beats). */
    virtual int GetDownbeatIndex (int reserved1, int reserved2) = 0;
    /** Slot 14: beat `index`; returns 0, or -1 (and leaves `out`) when out of range. */
    virtual int GetBeat (BeatInfo* out, int index, int reserved) = 0;
    /** Slot 15: the track's pitch-class profile after a flush: twelve non-negative values
        (C, C#, ... B) summing to 1, the harmony's shape over the whole track, for key
        estimation. Returns 0, or -1 (and leaves `out`) when nothing tonal was heard. */
    virtual int GetPitchClassProfile (float* out, int reserved)
    {
        (void) out;
        (void) reserved;
        return -1;
    }

    /** Slot 16: the track's key after a flush. Returns 0, or -1 (with `out->key` -1)
        when nothing tonal was heard. */
    virtual int GetKey (KeyInfo* out, int reserved)
    {
        (void) reserved;
        if (out != nullptr)
            *out = KeyInfo {};
        return -1;
    }

    /** Slot 17: key detection on (1, the default) or off (0); only before the first
        block. Off, GetKey reports nothing and the key costs nothing (for measuring it). */
    virtual int SetKeyDetection (int enabled)
    {
        (void) enabled;
        return -1;
    }

protected:
    ~ITempoTracker() = default;   // only Release() frees a tracker
};

} // namespace pt::vendor

extern "C"
{
/** Creates a tracker: version 0 the steady-grid kind, version 1 the kind that also
    follows tempo changes. Any other version succeeds with no instance (*out null).
    Returns 0, or 1000001 when the tracker cannot be made (no output pointer, a sample
    rate outside 4000..768000, channels outside 1..2, no memory). */
int CreateTempoTracker (pt::vendor::ITempoTracker** out, int sampleRate, int channels, int version);

/** Frees the tracker and sets the handle to null; 5000003 when it already was null. */
int DestroyTempoTracker (pt::vendor::ITempoTracker** instance);
}
