#pragma once
// One deck: the player of one loaded track.
//
// This class holds the deck's state. Control threads (commands, editor, MIDI, scripts)
// change it under the engine lock; the audio thread reads it without the lock, once per
// block or once per frame, and consumes the request flags (start, start-after-release)
// that commands raise. Every field the audio thread reads is therefore written whole, as a
// relaxed atomic. Positions are frames of the track at the file's sample rate.
//
// The playback core, the transport operations and tempo/sync build on these fields; the
// sample store, ring buffers and time-stretcher join them as those parts arrive.

#include "common/RelaxedAtomic.h"
#include "common/SnapshotPublisher.h"
#include "deck/BeatList.h"
#include "deck/OverviewData.h"
#include "deck/SampleStore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace pt
{

class Deck
{
public:
    static constexpr int kNumCues = 16;     // slots 0..7 are hot cues 1..8
    static constexpr int kNumHotCues = 8;
    static constexpr double kEmptyCue = -1.0;
    static constexpr int kMaxSizeIndex = 10; // loop and move sizes: 2^index / 32 beats

    explicit Deck (int deckIndex);
    ~Deck();

    Deck (const Deck&) = delete;
    Deck& operator= (const Deck&) = delete;

    int index() const noexcept { return deckIndex; }
    bool holdsFrames() const noexcept { return frames() > 0; }

    /** Frames stored so far. The loader publishes a frame only after storing it, so every
        frame below this count may be read. (Sequentially consistent: together with
        `rendering` it tells the loader when no block can still read an old track; on x86
        such a load is a plain move.) */
    std::int32_t frames() const noexcept { return length.load (std::memory_order_seq_cst); }
    void publishFrames (std::int32_t count) noexcept { length.store (count, std::memory_order_release); }
    /** The track is gone: no frame may be read any more. */
    void clearFrames() noexcept { length.store (0, std::memory_order_seq_cst); }

    // Track and loading --------------------------------------------------------------------
    struct TrackInfo
    {
        std::string path, title, artist, album;
    };
    /** Control threads only; the loader replaces it whole. */
    TrackInfo trackInfo() const;
    void setTrackInfo (TrackInfo info);

    SampleStore& samples() noexcept { return *store; }
    const SampleStore& samples() const noexcept { return *store; }
    OverviewData& overview() noexcept { return *overviewData; }
    const OverviewData& overview() const noexcept { return *overviewData; }

    /** The beat list; the audio thread reads it through `beatGrid.read()`. */
    SnapshotPublisher<BeatList> beatGrid;

    std::atomic<std::int32_t> loadCancel { 0 };  // stops a running load at its next packet
    std::atomic<std::int32_t> loaded { 0 };      // the last load ended with frames
    RelaxedAtomic<double> trackGain { 1.0 };      // linear; from analysis ("autogain")
    RelaxedAtomic<double> startPhasePosition { 0.0 };
    RelaxedAtomic<std::int8_t> transportCueSelect { 0 };
    RelaxedAtomic<std::int8_t> transportStart { 0 };

    /** The audio thread marks each block it renders for this deck, so the loader can tell
        when no block can still be reading frames of the track it is replacing. */
    std::atomic<std::uint32_t> renderEpoch { 0 };
    std::atomic<bool> rendering { false };

    // Transport -------------------------------------------------------------------------
    RelaxedAtomic<double> position { 0.0 };
    RelaxedAtomic<double> playedPosition { 0.0 };     // advanced by the speed, never wrapped
    std::array<RelaxedAtomic<double>, kNumCues> cues;  // kEmptyCue when empty
    RelaxedAtomic<std::int8_t> selectedCue { 0 };
    RelaxedAtomic<double> speed { 0.0 };
    RelaxedAtomic<double> nudgeDrift { 0.0 };
    /** Under timecode: frames the speed glide has held back from the record's motion so
        far (negative when it ran ahead), which the core gives back. */
    RelaxedAtomic<double> timecodeOwed { 0.0 };
    RelaxedAtomic<double> startPoint { 0.0 };
    RelaxedAtomic<double> shadowPosition { 0.0 };
    RelaxedAtomic<double> fileSampleRate { 44100.0 };
    RelaxedAtomic<double> temporaryPitchOffset { 0.0 };
    RelaxedAtomic<double> balance { 0.5 };
    RelaxedAtomic<double> declickPosition { 0.0 };
    RelaxedAtomic<double> declickGain { 0.0 };
    RelaxedAtomic<std::int8_t> playing { 0 };
    RelaxedAtomic<std::uint8_t> reverse { 0 };
    RelaxedAtomic<std::int8_t> pitchBend { 0 };        // -1, 0, +1 while a nudge is held
    RelaxedAtomic<std::uint8_t> cuePreview { 0 };
    RelaxedAtomic<std::uint8_t> startPointOn { 0 };
    RelaxedAtomic<std::int8_t> moveLengthIndex { 5 };  // 1 beat
    RelaxedAtomic<std::int8_t> loopLengthIndex { 7 };  // 4 beats
    RelaxedAtomic<std::uint8_t> loopMode { 0 };        // 0 off, 1 beat loop, 2 in/out loop
    RelaxedAtomic<std::uint8_t> leap { 0 };
    RelaxedAtomic<std::uint8_t> startRequest { 0 };
    RelaxedAtomic<std::uint8_t> syncOnce { 0 };
    RelaxedAtomic<double> beatLoopStart { 0.0 };
    RelaxedAtomic<double> loopIn { 0.0 };
    RelaxedAtomic<double> loopOut { 0.0 };
    RelaxedAtomic<std::uint8_t> loopInSet { 0 };
    RelaxedAtomic<std::uint8_t> loopOutSet { 0 };
    RelaxedAtomic<std::int64_t> frameCounter { 0 };   // 64-bit: 32 would wrap after 13.5 h at 44.1 kHz
    RelaxedAtomic<double> jogVelocity { 0.0 };
    RelaxedAtomic<std::uint8_t> scratchHold { 0 };
    RelaxedAtomic<std::uint8_t> startAfterRelease { 0 };
    RelaxedAtomic<std::uint8_t> touchTimerActive { 0 };
    RelaxedAtomic<std::uint32_t> lastJogTimeMs { 0 };
    RelaxedAtomic<std::int64_t> playedSamples { 0 };
    /** A stopped deck jumped: the audio thread resets the ring buffers and stretcher. */
    RelaxedAtomic<std::uint8_t> resetStretchRequest { 0 };

    // Tempo, key and grid ---------------------------------------------------------------
    RelaxedAtomic<double> tempo { 120.0 };             // the track's tempo at pitch 0
    RelaxedAtomic<double> analysedTempo { 120.0 };
    RelaxedAtomic<double> pitchSlider { 0.5 };         // stored inverted from the Pitch command
    RelaxedAtomic<double> tempoRatio { 1.0 };          // r of the last block, for display
    RelaxedAtomic<std::uint8_t> keyLock { 1 };
    RelaxedAtomic<double> keyTuning { 0.0 };           // semitones, -12..12
    RelaxedAtomic<std::int32_t> trackKey { -1 };       // detected key (common/MusicalKey.h), -1 unknown
    RelaxedAtomic<std::uint8_t> gridMode { 0 };        // 0 analysed markers, 1 constant grid
    RelaxedAtomic<std::int32_t> downbeatIndex { 0 };
    RelaxedAtomic<std::int32_t> downbeatPosition { 0 };
    RelaxedAtomic<std::int32_t> nextGridPoint { 0 };
    RelaxedAtomic<std::int32_t> currentBeatIndex { 0 };
    RelaxedAtomic<std::int32_t> gridPointCount { 0 };   // 0: no beat grid
    RelaxedAtomic<std::int32_t> tapCount { 0 };
    RelaxedAtomic<std::int32_t> analysisProgress { 0 };  // frames fed to a running rescan
    RelaxedAtomic<std::uint8_t> analysing { 0 };         // tempo analysis running (load or rescan)
    RelaxedAtomic<std::uint32_t> firstTapTimeMs { 0 };
    RelaxedAtomic<std::uint32_t> lastTapTimeMs { 0 };

    // Output ----------------------------------------------------------------------------
    RelaxedAtomic<float> lastOutputLeft { 0.0f };     // for the deck meters
    RelaxedAtomic<float> lastOutputRight { 0.0f };

    // Sync, per deck (the persisted flags live in the engine's settings) ------------------
    RelaxedAtomic<std::uint8_t> syncRequest { 0 };

private:
    int deckIndex;
    std::atomic<std::int32_t> length { 0 };            // see frames()
    std::unique_ptr<SampleStore> store;
    std::unique_ptr<OverviewData> overviewData;
    mutable std::mutex infoLock;
    TrackInfo info;
};

} // namespace pt
