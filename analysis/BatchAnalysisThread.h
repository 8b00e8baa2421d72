#pragma once
// "BatchAnalysisThread": analyses files chosen in the library. Each file is decoded
// through the decoder library, fed to a tracker and to the ReplayGain analyser in
// 1024-frame blocks, and its results (tempo, beat list, downbeat, automatic gain, key) go
// to the track's analysis file and to the host, which stores the tempo and key with the
// song. Several workers (by default one per core) take the list's files in turn, each
// with its own decoder and analysers (BatchFileAnalyser), so a file's results are the same
// whichever worker takes it. Starting a new list cancels the running one: files being
// analysed write nothing and the rest of the old list is skipped.
//
// Threads: `start` from control threads (the library's message thread); the work on this
// thread and on helper threads it starts for the batch; the host's calls come from any of
// them, one at a time, each file's in order (fileAnalysed, tempoFound, keyFound). The
// status getters may be read from any thread (the library's status timer).

#include "analysis/BatchFileAnalyser.h"
#include "analysis/TempoRules.h"
#include "deck/AdecSharedLibrary.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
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
    using FileResult = BatchFileResult;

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

    /** Workers for the batches started from now on: 1 or more; 0 means one per core. */
    void setWorkerCount (int count) noexcept;
    int workerCount() const noexcept { return workers.load(); }

private:
    void run() override;
    void work (BatchFileAnalyser& analyser, const juce::StringArray& paths, std::atomic<int>& next);
    void deliver (BatchFileResult& result);
    bool cancelled() const noexcept { return cancel.load() != 0 || threadShouldExit(); }

    Host& host;
    std::string decoderPath;
    AdecSharedLibrary decoder;   // tells whether the workers' decoders will load
    tempo::TrackerFactory factory;
    std::atomic<int> workers { 1 };
    std::vector<std::unique_ptr<BatchFileAnalyser>> analysers;   // this thread's; one per worker
    std::mutex deliverLock;                                     // one file's results at a time
    juce::WaitableEvent wake { false };

    std::atomic<int> busy { 0 }, cancel { 0 }, done { 0 }, toProcess { 0 };
    std::atomic<int> yieldMs { 1 };
    std::atomic<bool> pending { false };
    juce::CriticalSection requestLock;
    juce::StringArray list;                // guarded by requestLock until taken

    mutable std::mutex nameLock;
    juce::String currentPath, currentName;   // the file a worker started last
};

} // namespace pt
