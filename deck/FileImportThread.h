#pragma once
// "FileImportThread": one per deck. Decodes a whole track into the deck's sample store
// through the decoder library, building the overview on the way, while the deck may
// already play the part that is decoded: the deck's frame count grows after each stored
// packet. Around the decoding it resets the deck, reads tags and the analysis file, and
// after it runs analysis and writes the analysis file, through the engine's delegate.
//
// Threads: `load` and `cancel` from control threads (the message thread, commands, CLI);
// the work on the loader's own thread; listeners are told on the loader thread.

#include "common/WakeSignal.h"
#include "deck/AdecSharedLibrary.h"
#include "deck/DecodePacing.h"
#include "deck/DeckListener.h"
#include "deck/OverviewBuilder.h"
#include "deck/OverviewWorker.h"
#include "deck/TrackLoadDelegate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pt
{

class Deck;

class FileImportThread
{
public:
    FileImportThread (Deck& deck, TrackLoadDelegate& delegate,
                      const std::string& decoderPath = AdecSharedLibrary::defaultPath());
    ~FileImportThread();

    FileImportThread (const FileImportThread&) = delete;
    FileImportThread& operator= (const FileImportThread&) = delete;

    /** Stops a running load (it ends at its next packet), waits in 1 ms steps until the
        thread is idle, then starts loading `path`. */
    void load (const std::string& path);

    /** Stops a running load; returns at once. */
    void cancel() noexcept;

    /** Asks for the loaded track's analysis file to be written on this thread. Safe from
        any thread, the audio thread included (a host may send commands from there): it
        sets a flag and wakes the thread without taking a lock. */
    void requestAnalysisFileWrite() noexcept
    {
        analysisWriteRequested.store (true);
        requests.post();
    }
    bool analysisFileWritePending() const noexcept { return analysisWriteRequested.load(); }

    bool isBusy() const noexcept { return busy.load(); }
    /** Waits until no load is running or queued and no analysis file write is waiting;
        false on time-out. */
    bool waitUntilIdle (int timeoutMs) const;

    void addListener (DeckListener* listener);
    void removeListener (DeckListener* listener);

    bool decoderAvailable() const noexcept { return decoder.isLoaded(); }

private:
    void run();
    void loadTrack (const std::string& path);
    void decode (const std::string& path);
    void storeFrames (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels);
    void waitForAudioThreadToLeaveTheOldTrack();

    template <typename Method>
    void tellListeners (Method method);

    Deck& deck;
    TrackLoadDelegate& delegate;
    AdecSharedLibrary decoder;
    OverviewBuilder overviewBuilder;
    OverviewWorker overviewWorker;

    // Per load, loader thread only.
    int writePosition = 0;
    int capacity = 0;          // frames of this track the store keeps (24 minutes at its rate)
    bool cutShort = false;     // the decoder had frames beyond the capacity
    int framesInPacket = 0;
    DecodePacing pacing;
    bool yieldWithSleep = false;

    mutable std::mutex lock;
    mutable std::condition_variable wake;   // idle notices, for `waitUntilIdle`
    WakeSignal requests;                     // wakes the thread: a load, a write, the end
    std::string pendingPath;
    bool hasPending = false;
    bool quit = false;
    std::atomic<bool> busy { false };
    std::atomic<bool> analysisWriteRequested { false };

    std::mutex listenerLock;
    std::vector<DeckListener*> listeners;

    std::thread thread;
};

} // namespace pt
