#pragma once
// Produces one block of a deck's audio: the tempo ratio, the playback core, the
// time-stretcher and the two ring buffers between them, and the beat-phase alignment
// to the host.
//
// One renderer per deck, made off the audio thread (the stretcher allocates when it is
// made). Afterwards every call runs on the audio thread and neither allocates nor locks.
// Control threads ask for a stretcher reset through the deck's request flag; the
// renderer consumes it at the start of the next block.

#include "common/AntiDenormal.h"
#include "common/Smoothing.h"
#include "deck/HostPhaseLock.h"
#include "deck/PlaybackCore.h"
#include "deck/StereoRing.h"
#include "deck/TempoRatio.h"
#include "vendor_dsp/TimeStretcher.h"

#include <array>
#include <memory>
#include <vector>

namespace pt
{

class Deck;
class BeatGrid;

class DeckRenderer
{
public:
    static constexpr int kStretchBlock = 128;
    static constexpr int kClassicMode = 2;
    static constexpr int kMaxCoreFrames = 16384;   // one call of the core, at most

    /** Makes the stretcher for `sampleRate` (44100 until the host says otherwise). */
    explicit DeckRenderer (double sampleRate = 44100.0);
    ~DeckRenderer();

    /** Off the audio thread, with no block running: a new host rate gets a new stretcher. */
    void prepare (double sampleRate);
    double stretcherRate() const noexcept { return stretcher != nullptr ? stretcher->sampleRate() : 0.0; }

    struct HostBeat
    {
        bool valid = false;         // the host reports its position
        bool playing = false;
        double beats = 0.0;         // musical position, quarter notes (from the bar start)
        double tempo = 120.0;
    };

    /** Beat-phase alignment to the host: jumps the deck onto the host's beat phase when
        it is within a beat of its nearest whole beat. `startLag` (track frames) is how far
        the deck will fall behind while its speed glides up from rest; the jump goes that
        much further so the beats land on the host's. True when it jumped. */
    bool alignToHost (Deck& deck, const BeatGrid& grid, const HostBeat& host,
                      bool stretcherInUse, double startLag = 0.0) noexcept;

    /** The track frame heard at the next output frame: the deck's position less what the
        core has read ahead into the stretcher and the ring. */
    double heardPosition (const Deck& deck) const noexcept;

    /** Moves the deck by `frames` where it is heard now (the stretcher starts afresh
        there), with a declick. */
    void shiftHeard (Deck& deck, double frames, bool stretcherInUse) noexcept;

    struct Block
    {
        TempoInputs tempo;
        PlaybackCore::Block core;
        double fileToHost = 1.0;    // file rate / host rate
    };

    /** Sync Lock's hold on the host's beat for one block: trims the block's rate (in
        `block`) or jumps the deck onto the host's phase; does nothing while the deck does
        not play on its own (stopped, held, nudged, looping, under timecode) or its speed
        still glides. */
    void holdHostPhase (Deck& deck, const BeatGrid& grid, const HostPhaseLock::Host& host, Block& block) noexcept;

    /** Tempo, then the ring buffers filled to `n` frames and `n` frames taken out. */
    TempoResult render (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                        float* left, float* right, int n) noexcept;

    /** Forgets the stretched audio waiting; the next frame is the deck's position. */
    void resetStretch() noexcept;

    /** A fresh start from the deck's position on the path the next block takes (a voice
        that starts mid-block, with nothing of its last track carried over). The stretcher
        takes its factors first: the delay it aligns its start by depends on them. */
    void restart (bool stretching, double stretchFactor, double pitchFactor) noexcept
    {
        if (stretcher != nullptr)
            stretcher->setFactors (stretchFactor, pitchFactor, 0);
        resetStretch();
        wasStretching = stretching;
    }

    /** Whether a block with these inputs goes through the stretcher. Key lock off plays
        like a record (the core resamples, the key follows the speed), and so does a deck
        that stops, scratches or creeps: the stretcher runs only while a deck plays under
        its own power with key lock on. Stopping therefore fades out at the frame the DJ
        hears, not a stretcher window later. */
    static bool stretches (const TempoInputs& t) noexcept
    {
        return t.stretcherInUse && t.keyLock && t.playing && ! t.held && ! t.timecode;
    }

    CStretch* timeStretcher() noexcept { return stretcher.get(); }

private:
    void fillThroughStretcher (Deck& deck, const Block& block, AntiDenormalTable& ad, int n) noexcept;
    void fillDirect (Deck& deck, const Block& block, AntiDenormalTable& ad, int n) noexcept;

    void switchPath (Deck& deck, bool toStretcher) noexcept;

    HostPhaseLock phaseLock;
    std::unique_ptr<CStretch> stretcher;
    StereoRing ring;
    bool wasStretching = true;
    // Core frames fed into the stretcher and the input those heard so far stand for,
    // since its last reset: their difference is how far the core reads ahead.
    double inputFed = 0.0, inputHeard = 0.0;
    static constexpr int kHistoryFrames = 4096;
    std::array<std::vector<float>, 2> coreOut;      // core frames on their way in
    std::array<std::vector<float>, 2> stretchOut;   // one stretched block
};

} // namespace pt
