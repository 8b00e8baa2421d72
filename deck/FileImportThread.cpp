#include "deck/FileImportThread.h"

#include "deck/AdecTrackReader.h"
#include "deck/Deck.h"
#include "deck/SampleConverter.h"
#include "deck/TagReader.h"

#include <chrono>
#include <pthread.h>

namespace pt
{
namespace
{
    constexpr const char* kLoadError = "*** Load Error ***|File not found|or DRM protected";

    // Shown when the store is full before the track ends (the deck keeps and plays the
    // start): "*** Track Too Long ***|Only the first 24 min|are loaded".
    std::string trackTooLongMessage (int frames, double sampleRate)
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const int minutes = int (double (frames) / rate / 60.0);
        return "*** Track Too Long ***|Only the first " + std::to_string (minutes) + " min|are loaded";
    }

    void nameThisThread()
    {
        pthread_setname_np (pthread_self(), "FileImportThread");
    }
} // namespace

FileImportThread::FileImportThread (Deck& d, TrackLoadDelegate& del, const std::string& decoderPath)
    : deck (d), delegate (del), decoder (decoderPath), overviewBuilder (d.overview()),
      overviewWorker (overviewBuilder, d.samples().frames())
{
    decoder.init();
    thread = std::thread ([this] { run(); });
}

FileImportThread::~FileImportThread()
{
    deck.loadCancel = 1;
    {
        std::lock_guard<std::mutex> g (lock);
        quit = true;
    }
    requests.post();
    thread.join();
}

void FileImportThread::addListener (DeckListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    listeners.push_back (listener);
}

void FileImportThread::removeListener (DeckListener* listener)
{
    std::lock_guard<std::mutex> g (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

template <typename Method>
void FileImportThread::tellListeners (Method method)
{
    std::lock_guard<std::mutex> g (listenerLock);
    for (auto* l : listeners)
        (l->*method) (deck);
}

void FileImportThread::cancel() noexcept
{
    deck.loadCancel = 1;
}

void FileImportThread::load (const std::string& path)
{
    // A running load stops at its next packet; the new one starts from an idle thread.
    deck.loadCancel = 1;
    while (! waitUntilIdle (1))
        {}

    {
        std::lock_guard<std::mutex> g (lock);
        deck.loadCancel = 0;
        pendingPath = path;
        hasPending = true;
        busy = true;
    }
    requests.post();
}

bool FileImportThread::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock<std::mutex> g (lock);
    return wake.wait_for (g, std::chrono::milliseconds (timeoutMs),
                          [this] { return ! hasPending && ! busy.load() && ! analysisWriteRequested.load(); });
}

void FileImportThread::run()
{
    nameThisThread();

    for (;;)
    {
        requests.wait();

        std::string path;
        bool writeOnly = false;
        {
            std::lock_guard<std::mutex> g (lock);
            if (quit)
                return;
            if (hasPending)
            {
                path = std::move (pendingPath);
                hasPending = false;
            }
            else if (analysisWriteRequested.exchange (false))
            {
                writeOnly = true;
                busy = true;   // taken under the lock, so `waitUntilIdle` also waits for it
            }
            else
            {
                continue;
            }
        }

        if (writeOnly)
            delegate.writeAnalysisFile (deck);
        else
            loadTrack (path);

        {
            std::lock_guard<std::mutex> g (lock);
            busy = false;
        }
        wake.notify_all();
    }
}

void FileImportThread::loadTrack (const std::string& path)
{
    // This write also serves any edit that was still waiting to be written.
    analysisWriteRequested = false;
    delegate.writeAnalysisOfOutgoingTrack (deck);
    tellListeners (&DeckListener::deckLoadingStarted);

    delegate.resetDeckForNewTrack (deck);
    waitForAudioThreadToLeaveTheOldTrack();
    deck.samples().releaseTouchedPages();
    overviewWorker.begin();
    deck.loaded = 0;

    const auto tags = readTags (path);
    deck.setTrackInfo ({ path, tags.title, tags.artist, tags.album });

    const bool hadAnalysisFile = delegate.readAnalysisFile (deck);

    yieldWithSleep = delegate.slowDecoderMode();
    decode (path);
    overviewWorker.finish();

    const bool cancelled = deck.loadCancel.load() != 0;
    const bool gotFrames = deck.frames() > 0;

    if (! gotFrames)
    {
        delegate.showDeckMessage (deck, kLoadError);
        deck.loadCancel = 1;
    }
    else if (! cancelled)
    {
        deck.loaded = 1;
        tellListeners (&DeckListener::deckLoadingFinished);
        if (cutShort)
            delegate.showDeckMessage (deck, trackTooLongMessage (deck.frames(), deck.fileSampleRate.load()));

        if (! hadAnalysisFile)
        {
            deck.analysing = 1;   // the deck shows "SCANNING..." meanwhile
            delegate.analyseTrack (deck);
            deck.analysing = 0;
        }
        delegate.storeTempoInLibrary (deck);
        if (! hadAnalysisFile)
            delegate.writeAnalysisFile (deck);
    }

    writePosition = 0;
}

void FileImportThread::waitForAudioThreadToLeaveTheOldTrack()
{
    // The reset stopped the deck and set its frame count to 0. A block that began before
    // that may still be reading the old track; the new one overwrites those frames, so
    // wait for that block to end (the audio thread marks its blocks). A host that stopped
    // calling us leaves `rendering` false, so this never waits for nothing; a stuck one is
    // given up on after a second.
    const auto epoch = deck.renderEpoch.load();
    for (int ms = 0; ms < 1000 && deck.rendering.load() && deck.renderEpoch.load() == epoch; ++ms)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void FileImportThread::decode (const std::string& path)
{
    writePosition = 0;
    framesInPacket = 0;
    cutShort = false;
    capacity = deck.samples().capacityFor (0.0);
    pacing.reset();

    AdecTrackReader reader (decoder);
    if (! reader.open (path))
        return;

    const auto format = reader.format();
    if (format.sampleRate > 0)
        deck.fileSampleRate = double (format.sampleRate);
    capacity = deck.samples().capacityFor (double (format.sampleRate));

    reader.decodeAll (
        [this, &format] (const std::uint8_t* bytes, int numBytes)
        {
            storeFrames (bytes, numBytes, format.sampleFormat, format.channels);
        },
        [this]
        {
            return deck.loadCancel.load() != 0 || cutShort;
        },
        [this]
        {
            const auto step = pacing.afterPacket (framesInPacket);
            framesInPacket = 0;

            if (step.firstPartReady)
                tellListeners (&DeckListener::deckFirstPartDecoded);

            // In the slow mode the loader pauses 1 ms every 8192 frames, for machines where
            // decoding competes with a host that is not scheduled ahead of us. Otherwise it
            // runs on: hosts render audio on real-time threads that preempt it anyway, and
            // pausing (or yielding, which on a busy machine gives away a whole time slice)
            // would make a 5-minute track take seconds longer to load.
            if (step.pause && yieldWithSleep)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
}

void FileImportThread::storeFrames (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels)
{
    // A packet that does not fit whole means the track is longer than the store keeps.
    const int space = capacity - writePosition;
    const int bytesPerFrame = SampleConverter::bytesPerSample (sampleFormat) * channels;
    if (bytesPerFrame > 0 && (channels == 1 || channels == 2) && numBytes / bytesPerFrame > space)
        cutShort = true;
    if (space <= 0)
        return;

    const int n = SampleConverter::convert (bytes, numBytes, sampleFormat, channels,
                                            deck.samples().frame (writePosition), space);
    if (n <= 0)
        return;

    writePosition += n;
    deck.publishFrames (writePosition);
    overviewWorker.advanceTo (writePosition);

    framesInPacket += n;
}

} // namespace pt
