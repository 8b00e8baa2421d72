/*
 * Every tracker the factory creates reads its answers from the shared script and writes counts
 * back to it. createScriptedTracker records the requested version, rate and channel count. It can
 * be told to fail; otherwise it gives the new tracker the next run index. That index selects the
 * tracker's hint slot and its BPM answer. Trackers can only be freed through Release, which
 * destroyScriptedTracker calls, so live stays equal to the number of trackers not yet released.
 */
#pragma once
// A tracker whose answers a test scripts and whose calls it records, for testing how the
// analysis workers drive a tracker (versions, blocks, hints, rounding) without depending
// on what the real tracker hears in a signal. The factory functions use one global
// script, so tests using it reset it first and never run in parallel.

#include "analysis/TempoRules.h"
#include "vendor_dsp/TempoTracker.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace pt::test
{

struct TrackerScript
{
    // Answers.
    std::vector<double> bpmPerRun { 120.0 };   // run n answers bpmPerRun[min(n, size-1)]
    float estimate = 120.0f;
    // GetBeat returns these in order, and GetNumBeats reports their count.
    std::vector<vendor::BeatInfo> beats;
    int downbeat = 0;
    // When above zero, each ProcessData call sleeps this long.
    int blockDelayMs = 0;
    bool failCreation = false;

    // Records.
    std::mutex lock;
    std::vector<int> versions, rates, channels;
    std::vector<float> hints;                  // one per run; -1 when no hint was set
    // These counters are shared by all trackers: blocks and frames total every ProcessData call,
    // runs counts creations, and live counts trackers not yet released.
    std::atomic<int> runs { 0 }, blocks { 0 }, frames { 0 }, live { 0 };

    // Restores every answer to its default and empties every record, all under the lock.
    void reset()
    {
        std::lock_guard<std::mutex> g (lock);
        bpmPerRun = { 120.0 };
        estimate = 120.0f;
        beats.clear();
        downbeat = 0;
        blockDelayMs = 0;
        failCreation = false;
        versions.clear();
        rates.clear();
        channels.clear();
        hints.clear();
        runs = 0;
        blocks = 0;
        frames = 0;
        live = 0;
    }
};

inline TrackerScript& trackerScript()
{
    // A function-local static, so there is one script per process, built on first use.
    static TrackerScript script;
    return script;
}

class ScriptedTracker final : public vendor::ITempoTracker
{
public:
    explicit ScriptedTracker (int runIndex) : run (runIndex)
    {
        std::lock_guard<std::mutex> g (trackerScript().lock);
        // Adds one slot per tracker, with -1 meaning no hint; SetTempoHint overwrites the slot at
        // this tracker's run index.
        trackerScript().hints.push_back (-1.0f);
    }

    void Release() override { --trackerScript().live; delete this; }
    int ProcessData (const float* const*, int n) override
    {
        ++trackerScript().blocks;
        trackerScript().frames += n;
        if (trackerScript().blockDelayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (trackerScript().blockDelayMs));
        return 0;
    }
    int FlushBuffer (int) override { return 0; }
    // Reports the frames fed to all trackers together, not just to this one.
    std::int64_t GetFramesProcessed() const override { return trackerScript().frames.load(); }
    int GetSampleRate() const override { return 0; }
    int GetVersion() const override { return 1; }
    float GetSteadiness() const override { return 1.0f; }
    float GetTempoEstimate() override { return trackerScript().estimate; }
    int SetTempoHint (float bpm) override
    {
        std::lock_guard<std::mutex> g (trackerScript().lock);
        trackerScript().hints[size_t (run)] = bpm;
        return 0;
    }
    int ComputeResults (float, int, int, int) override { return 0; }
    int GetNumBeats (int) override { return int (trackerScript().beats.size()); }
    double GetBpm (int) override
    {
        const auto& seq = trackerScript().bpmPerRun;
        // Runs past the end of bpmPerRun reuse its last entry, e.g. with { 90, 91 } run 1 and
        // every later run answer 91.
        return seq[std::min (size_t (run), seq.size() - 1)];
    }
    int GetBeatsPerBar (int) override { return 4; }
    int GetDownbeatIndex (int, int) override { return trackerScript().downbeat; }
    int GetBeat (vendor::BeatInfo* out, int index, int) override
    {
        if (index < 0 || index >= int (trackerScript().beats.size()))
            return -1;
        *out = trackerScript().beats[size_t (index)];
        return 0;
    }

private:
    // The destructor is private, so code outside the class cannot delete a tracker directly. It
    // must call Release, which keeps live in step.
    ~ScriptedTracker() = default;
    int run;
};

inline int createScriptedTracker (vendor::ITempoTracker** out, int rate, int channels, int version)
{
    auto& s = trackerScript();
    *out = nullptr;
    {
        std::lock_guard<std::mutex> g (s.lock);
        s.versions.push_back (version);
        s.rates.push_back (rate);
        s.channels.push_back (channels);
    }
    // A failed creation still records the call, and it leaves *out null.
    if (s.failCreation)
        return vendor::kTempoTrackerCreationFailed;
    ++s.live;
    *out = new ScriptedTracker (s.runs++);
    return vendor::kTempoTrackerOk;
}

inline int destroyScriptedTracker (vendor::ITempoTracker** t)
{
    // A null handle or an empty slot reports no instance and releases nothing.
    if (t == nullptr || *t == nullptr)
        return vendor::kTempoTrackerNoInstance;
    (*t)->Release();
    *t = nullptr;
    return vendor::kTempoTrackerOk;
}

inline tempo::TrackerFactory scriptedFactory()
{
    tempo::TrackerFactory f;
    f.create = &createScriptedTracker;
    f.destroy = &destroyScriptedTracker;
    return f;
}

} // namespace pt::test
