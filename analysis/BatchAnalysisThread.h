#pragma once
// "BatchAnalysisThread": analyses files chosen in the library, one after another. Each
// file is decoded through the decoder library, fed to a tracker and to the ReplayGain
// analyser in 1024-frame blocks, and its results (tempo, beat list, downbeat, automatic
// gain) go to the track's analysis file and to the host, which stores the tempo with the
// song. Starting a new list cancels the running one: the file being analysed writes
// nothing and the rest of the old list is skipped.
//
// Threads: `start` from control threads (the library's message thread); the work on this
// thread; the host's calls on this thread. The status getters may be read from any thread
// (the library's status timer).

#include "analysis/BandBalanceMeter.h"
#include "analysis/ReplayGainAnalyser.h"
#include "analysis/TempoRules.h"
#include "deck/AdecSharedLibrary.h"
#include "deck/BeatList.h"
#include "recommender/AudioGenSDK.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pt
{

class BatchAnalysisThread final : public juce::Thread
{
public:
    static constexpr int kBlockFrames = 1024;

    /** One analysed file, as it goes to the analysis file. */
    struct FileResult
    {
        juce::String path;
        BeatList beats;                 // positions in frames, local tempos
        std::int32_t downbeatIndex = 0;
        std::int32_t downbeatPosition = 0;
        int beatsPerBar = 4;            // the tracker's bar length, for display and export
        float autogain = 1.0f;
        double gainDb = 0.0;            // ReplayGain before bounding
        double bpm = 0.0;               // rounded and bounded
        double sampleRate = 0.0;
        vendor::KeyInfo key;            // the detected key (key -1 when none)
        int previousKey = -1;           // the key the track's analysis file held before (-1: none)
        audiogen::TrackFingerprint fingerprint;   // for the recommendation library
    };

    /** What the worker needs from the processor. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Position 0..5 of the "BPM detector minimum threshold:" setting. */
        virtual int bpmThresholdIndex() const = 0;
        /** Where analysis files go; a non-existent folder means none is written. */
        virtual juce::File beatmarksFolder() const = 0;
        /** A file's results, before its analysis file is written (not for cancelled ones). */
        virtual void fileAnalysed (const FileResult&) {}
        /** Tempo listeners: called for every file that finished without being cancelled. */
        virtual void tempoFound (const juce::String& trackPath, float bpm) = 0;
        /** After tempoFound, when a key was detected: `key` now, `previousKey` the one the
            last analysis detected (-1 when none), so that a key the user set is kept. */
        virtual void keyFound (const juce::String& /*trackPath*/, int /*key*/, int /*previousKey*/) {}
    };

    BatchAnalysisThread (Host& host, const std::string& decoderPath = AdecSharedLibrary::defaultPath(),
                         tempo::TrackerFactory factory = {});
    ~BatchAnalysisThread() override;

    /** Cancels a running batch (waiting in 1 ms steps until it has stopped) and starts
        `paths`. An empty list does nothing. */
    void start (const juce::StringArray& paths);

    bool isBusy() const noexcept { return busy.load() != 0; }
    int filesDone() const noexcept { return done.load(); }
    int filesToProcess() const noexcept { return toProcess.load(); }
    /** The part of the current path after its last separator. */
    juce::String currentFileName() const;
    /** The library's status text while busy: "Analyzing [n/m] : name". */
    juce::String statusText() const;

    /** Waits until no batch runs or is queued; false on time-out. */
    bool waitUntilIdle (int timeoutMs) const;

    /** The pause after each block (1 ms, leaving time to the audio thread); benchmarks
        and tests that measure work set 0. */
    void setYieldMilliseconds (int ms) noexcept { yieldMs = ms; }

    bool decoderAvailable() const noexcept { return decoder.isLoaded(); }

private:
    void run() override;
    void analyseFile (const juce::String& path);
    bool prepareAnalysers (double sampleRate);
    void pushFrame (float left, float right);
    void convertAndPush (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels);
    void finishFile (const juce::String& path, double sampleRate);
    bool cancelled() const noexcept { return cancel.load() != 0 || threadShouldExit(); }

    Host& host;
    AdecSharedLibrary decoder;
    tempo::TrackerFactory factory;
    juce::WaitableEvent wake { false };

    std::atomic<int> busy { 0 }, cancel { 0 }, done { 0 }, toProcess { 0 };
    std::atomic<int> yieldMs { 1 };
    std::atomic<bool> pending { false };
    juce::CriticalSection requestLock;
    juce::StringArray list;                // guarded by requestLock until taken

    mutable std::mutex nameLock;
    juce::String currentPath, currentName;

    // Per file, worker thread only.
    std::vector<float> left, right, gainLeft, gainRight;
    int fill = 0;
    std::int64_t framesFed = 0;
    vendor::ITempoTracker* tracker = nullptr;
    ReplayGainAnalyser gain;
    BandBalanceMeter bands;
};

} // namespace pt
