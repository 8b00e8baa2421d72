/*
 * Runs a batch of library files across several worker threads and hands each file's results on.
 * `start` posts a list under `requestLock`. `run` takes it and gives each worker a
 * `BatchFileAnalyser` that it keeps between batches. Workers claim files through one shared atomic
 * index. `deliver` serialises the results of each file: it tells the host, writes the analysis
 * file, then reports the tempo and the key. A single `cancel` flag, checked per file and inside
 * the analysers, ends a batch early.
 */
#include "analysis/BatchAnalysisThread.h"

#include "analysis/TrackAnalysisFile.h"

#include <algorithm>
#include <thread>

namespace pt
{

BatchAnalysisThread::BatchAnalysisThread (Host& h, const std::string& path, tempo::TrackerFactory f)
    : juce::Thread ("BatchAnalysisThread"), host (h), decoderPath (path), decoder (path), factory (f)
{
    setWorkerCount (0);
    startThread (juce::Thread::Priority::low);
}

BatchAnalysisThread::~BatchAnalysisThread()
{
    cancel = 1;
    signalThreadShouldExit();
    wake.signal();
    stopThread (10000);
}

void BatchAnalysisThread::setWorkerCount (int count) noexcept
{
    // `hardware_concurrency` may report 0, hence the floor of 1. For example, 0 on an eight-core
    // machine gives 8, 100 gives 64, and -3 gives the core count.
    if (count <= 0)
        count = int (std::max (1u, std::thread::hardware_concurrency()));
    workers = std::clamp (count, 1, 64);
}

void BatchAnalysisThread::start (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    const juce::ScopedLock sl (requestLock);
    // The old batch is cancelled and awaited before the list is replaced, so its workers never
    // read the new list. `toProcess` is set before `pending` and the signal.
    cancel = 1;
    while (busy.load() != 0)
        juce::Thread::sleep (1);
    cancel = 0;
    list = paths;
    toProcess = paths.size();
    pending = true;
    wake.signal();
}

juce::String BatchAnalysisThread::currentFileName() const
{
    std::lock_guard<std::mutex> g (nameLock);
    return currentName;
}

juce::String BatchAnalysisThread::statusText() const
{
    // With done 2 of 5 this shows "[3/5]". The `min` keeps n from passing m once the last file is
    // done.
    return "Analyzing [" + juce::String (std::min (done.load() + 1, std::max (1, toProcess.load()))) + "/"
           + juce::String (toProcess.load()) + "] : " + currentFileName();
}

bool BatchAnalysisThread::waitUntilIdle (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + juce::uint32 (timeoutMs);
    // `pending` covers a list that was posted but not yet taken by `run`.
    while (busy.load() != 0 || pending.load())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void BatchAnalysisThread::run()
{
    for (;;)
    {
        wake.wait (-1);
        if (threadShouldExit())
            return;

        juce::StringArray paths;
        {
            const juce::ScopedLock sl (requestLock);
            busy = 1;
            pending = false;
            paths = list;
        }
        done = 0;
        // Only the first `toProcess` paths are kept.
        paths.removeRange (toProcess.load(), paths.size());

        // No more workers than files; each keeps its decoder and analysers between batches.
        const int count = std::max (1, std::min (workers.load(), paths.size()));
        // Analysers are only ever added, so a later, smaller batch reuses the first ones. With 8
        // workers and 3 files, this thread uses analyser 0 and two helpers use analysers 1 and 2.
        while (int (analysers.size()) < count)
            analysers.push_back (std::make_unique<BatchFileAnalyser> (decoderPath, factory));

        std::atomic<int> next { 0 };
        std::vector<std::thread> helpers;
        for (int w = 1; w < count; ++w)
            helpers.emplace_back ([this, w, &paths, &next] { work (*analysers[size_t (w)], paths, next); });
        work (*analysers.front(), paths, next);
        // The helpers hold references to `paths` and `next`, so they must be joined before this
        // block ends.
        for (auto& t : helpers)
            t.join();

        {
            std::lock_guard<std::mutex> g (nameLock);
            currentPath.clear();
            currentName.clear();
        }
        toProcess = 0;
        done = 0;
        busy = 0;
    }
}

void BatchAnalysisThread::work (BatchFileAnalyser& analyser, const juce::StringArray& paths, std::atomic<int>& next)
{
    // Each `next++` hands out a distinct index, so every file goes to exactly one worker. An index
    // claimed after a cancel is dropped.
    for (int i = next++; i < paths.size() && ! cancelled(); i = next++)
    {
        const auto path = paths[i];
        {
            std::lock_guard<std::mutex> g (nameLock);
            currentPath = path;
            currentName = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false)
                              .fromLastOccurrenceOf ("\\", false, false);
        }
        // The minimum is read per file, so a changed setting applies from the next file on.
        const double minimum = tempo::minimumTempoFor (host.bpmThresholdIndex());
        if (auto result = analyser.analyse (path, minimum, [this] { return cancelled(); }, yieldMs.load()))
            deliver (*result);
        // `done` also counts files that could not be decoded.
        ++done;
    }
}

void BatchAnalysisThread::deliver (BatchFileResult& result)
{
    // One file's results at a time: the host and the library see whole files, in the
    // order the workers finish them.
    const std::lock_guard<std::mutex> g (deliverLock);
    // Checked under the lock, so a worker that was waiting for it after a cancel writes nothing.
    if (cancelled())
        return;
    const auto folder = host.beatmarksFolder();
    // The earlier detected key is read before `writeBatchForm` replaces it with the new one; a
    // file or key that is absent leaves -1.
    if (const auto before = readAnalysisFile (analysisFileFor (folder, result.path)))
        result.previousKey = before->analysis.detectedKey.value_or (-1);
    host.fileAnalysed (result);
    writeBatchForm (folder, result.path, result.beats.count(), result.downbeatIndex, result.downbeatPosition,
                    &result.beats, result.autogain, result.bpm, result.key.key);
    host.tempoFound (result.path, float (result.bpm));
    if (result.key.key >= 0)
        host.keyFound (result.path, result.key.key, result.previousKey);
}

} // namespace pt
