/*
 * Links the batch analysis thread to the engine. The thread asks it for the tempo threshold index
 * and the beatmarks folder. It reports each file's result, tempo and key back through it. A file
 * result goes to the recommender, when the engine has one, and then to the observer; tempos and
 * keys go to the plugin listeners. `Engine::startBatchAnalysis` creates it.
 */
#include "engine/EngineBatchAnalysis.h"

#include "engine/DeckLoader.h"
#include "engine/Engine.h"

namespace pt
{

// Members start in declaration order, so `engine`, the lock and the observer exist before `thread`
// receives `*this` as its host.
EngineBatchAnalysis::EngineBatchAnalysis (Engine& e) : engine (e), thread (*this) {}

void EngineBatchAnalysis::setResultObserver (std::function<void (const BatchAnalysisThread::FileResult&)> o)
{
    std::lock_guard<std::mutex> g (observerLock);
    observer = std::move (o);
}

int EngineBatchAnalysis::bpmThresholdIndex() const
{
    return engine.live().bpmThresholdIndex.load();
}

juce::File EngineBatchAnalysis::beatmarksFolder() const
{
    return juce::File (juce::String (engine.dataFolder().beatmarks()));
}

void EngineBatchAnalysis::fileAnalysed (const BatchAnalysisThread::FileResult& result)
{
    if (auto* r = engine.recommender())
        r->extract (result.path, result.fingerprint);
    // The lock covers the observer call, so `setResultObserver` cannot swap the function while it
    // runs; the recommender call stays outside the lock.
    std::lock_guard<std::mutex> g (observerLock);
    if (observer)
        observer (result);
}

void EngineBatchAnalysis::tempoFound (const juce::String& trackPath, float bpm)
{
    engine.notifyPluginListeners ([&] (PTPluginListener& l) { l.trackTempoFound (trackPath, bpm); });
}

void EngineBatchAnalysis::keyFound (const juce::String& trackPath, int key, int previousKey)
{
    engine.notifyPluginListeners ([&] (PTPluginListener& l) { l.trackKeyFound (trackPath, key, previousKey); });
}

// The two analysis operations of the processor live beside its batch analysis.
void Engine::rescanTempo (int deckIndex)
{
    if (auto* l = loader (deckIndex))
        l->rescanTempo();
}

// The processor's construction step that starts batch analysis.
void Engine::startBatchAnalysis()
{
    batchAnalysisWorker = std::make_unique<EngineBatchAnalysis> (*this);
}

} // namespace pt
