#pragma once
// The processor's batch analysis: owns the "BatchAnalysisThread" and answers its
// questions from the engine (the minimum-tempo setting, the beatmarks folder) and passes
// its tempos to the processor's listeners. The library's "Analyze" calls `start`; the
// command-line tool also watches each file's full result.
//
// Threads: `start` and the status getters from control threads; the callbacks on the
// batch thread.

#include "analysis/BatchAnalysisThread.h"

#include <functional>
#include <mutex>

namespace pt
{

class Engine;

class EngineBatchAnalysis final : private BatchAnalysisThread::Host
{
public:
    explicit EngineBatchAnalysis (Engine& engine);
    ~EngineBatchAnalysis() override = default;

    BatchAnalysisThread& worker() noexcept { return thread; }
    void start (const juce::StringArray& paths) { thread.start (paths); }

    /** Called on the batch thread with each file's results (tools and tests). */
    void setResultObserver (std::function<void (const BatchAnalysisThread::FileResult&)> observer);

private:
    int bpmThresholdIndex() const override;
    juce::File beatmarksFolder() const override;
    void fileAnalysed (const BatchAnalysisThread::FileResult& result) override;
    void tempoFound (const juce::String& trackPath, float bpm) override;
    void keyFound (const juce::String& trackPath, int key, int previousKey) override;

    Engine& engine;
    std::mutex observerLock;
    std::function<void (const BatchAnalysisThread::FileResult&)> observer;
    BatchAnalysisThread thread;   // last: it stops before the rest goes
};

} // namespace pt
