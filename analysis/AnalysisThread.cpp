/*
 * Re-measures the tempo of the track already decoded in one deck, on a low-priority worker thread.
 * `analyse` posts a deck pointer and hint under `requestLock` and signals the auto-reset `wake`
 * event; `run` takes the request, feeds the deck's interleaved 16-bit frames to a tracker block by
 * block through `analyseDeck`, and writes the result to the deck under the host's engine lock. The
 * atomics `busy`, `abort` and `deck` are shared with the callers: `analyse` and `abortAndWait`
 * raise `abort`, then spin until `busy` drops before they post or clear a request.
 */
#include "analysis/AnalysisThread.h"

#include "common/ScopedFlushDenormals.h"
#include "deck/Deck.h"

#include <cmath>
#include <vector>

namespace pt
{

AnalysisThread::AnalysisThread (Host& h, tempo::TrackerFactory f)
    : juce::Thread ("AnalysisThread"), host (h), factory (f)
{
    // Below the audio and message threads: analysis only uses spare time.
    startThread (juce::Thread::Priority::low);
}

AnalysisThread::~AnalysisThread()
{
    // `abort` stops a block loop that is running; `wake` releases a `run` that is waiting, so that
    // it sees the exit flag and returns.
    abort = 1;
    signalThreadShouldExit();
    wake.signal();
    stopThread (10000);
}

void AnalysisThread::analyse (Deck* target, double hint)
{
    if (target == nullptr)
        return;
    const juce::ScopedLock sl (requestLock);
    // A request signalled but not yet taken is simply replaced; a running one is aborted.
    abort = 1;
    // This spins while holding `requestLock`, so `run` cannot take the old request in the
    // meantime. `abort` is cleared only once the worker is idle, so the new request is not aborted
    // as soon as it starts.
    while (busy.load() != 0)
        juce::Thread::sleep (1);
    deck = target;
    bpmHint = hint;
    abort = 0;
    wake.signal();
}

void AnalysisThread::abortAndWait()
{
    const juce::ScopedLock sl (requestLock);
    // Clearing `deck` cancels a request that was signalled but not yet taken: `run` still wakes,
    // finds a null target and goes straight back to idle.
    deck = nullptr;
    abort = 1;
    while (busy.load() != 0)
        juce::Thread::sleep (1);
    abort = 0;
}

bool AnalysisThread::waitUntilIdle (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + juce::uint32 (timeoutMs);
    // A non-null `deck` is a request that has been posted but not yet taken, so it counts as work
    // still to come.
    while (busy.load() != 0 || deck.load() != nullptr)
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void AnalysisThread::setProgress (Deck& d, std::int32_t frame) noexcept
{
    // The thread's own counter and the deck's field both hold the number of frames fed so far; the
    // deck's field is the one the deck displays.
    progress = frame;
    d.analysisProgress = frame;
}

void AnalysisThread::run()
{
    for (;;)
    {
        wake.wait (-1);
        if (threadShouldExit())
            return;

        // Taken under the request lock, so that a new request either replaces this one
        // before it starts or sees it busy and aborts it.
        Deck* target = nullptr;
        double hint = 120.0;
        {
            const juce::ScopedLock sl (requestLock);
            busy = 1;
            target = deck.exchange (nullptr);
            hint = bpmHint.load();
        }
        // A deck without frames is skipped. Its progress is still reset below, and `busy` is still
        // cleared.
        if (target != nullptr && target->holdsFrames())
        {
            target->analysing = 1;   // the deck shows "SCANNING..." meanwhile
            analyseDeck (*target, hint);
            target->analysing = 0;
        }

        if (target != nullptr)
            setProgress (*target, 0);
        // `busy` is cleared last, so a caller spinning on it sees progress and `abort` already
        // reset.
        progress = 0;
        abort = 0;
        busy = 0;
    }
}

void AnalysisThread::analyseDeck (Deck& d, double hint)
{
    const std::int32_t frames = d.frames();
    const double rate = d.fileSampleRate.load();
    const int version = tempo::trackerVersionFor (double (frames), rate);

    vendor::ITempoTracker* tracker = nullptr;
    // If the tracker cannot be created, the deck is left unchanged; `run` still resets progress
    // and `busy`.
    if (factory.create (&tracker, int (std::lround (rate)), 2, version) != vendor::kTempoTrackerOk
        || tracker == nullptr)
        return;

    {
        const ScopedFlushDenormals noDenormals;
        std::vector<float> left (kBlockFrames), right (kBlockFrames);
        const float* channels[2] = { left.data(), right.data() };
        const std::int16_t* samples = d.samples().frames();
        constexpr float kScale = 1.0f / 32768.0f;
        const bool slow = host.slowAnalysis();

        // Whole blocks only: a last partial block is not worth a tracker frame.
        for (std::int32_t start = 0; start + kBlockFrames <= frames; start += kBlockFrames)
        {
            // Samples are interleaved L/R, so frame `start` begins at index 2*start. For 5000
            // frames, blocks start at 0, 1024, 2048 and 3072, and the last 904 frames are never
            // fed.
            const std::int16_t* s = samples + 2 * std::size_t (start);
            for (int i = 0; i < kBlockFrames; ++i)
            {
                left[size_t (i)] = float (s[2 * i]) * kScale;
                right[size_t (i)] = float (s[2 * i + 1]) * kScale;
            }
            tracker->ProcessData (channels, kBlockFrames);
            if (slow)
                juce::Thread::sleep (1);
            setProgress (d, start + kBlockFrames);
            if (abort.load() != 0 || threadShouldExit())
                break;
        }
    }

    const bool aborted = abort.load() != 0 || threadShouldExit();
    double bpm = 0.0;
    if (! aborted)
    {
        tracker->FlushBuffer (0);
        tracker->SetTempoHint (float (hint));
        tracker->ComputeResults (0.0f, 0, 0, 0);
        bpm = tempo::finalTempo (tracker->GetBpm (0));
    }

    // `abort` is checked again here, so an abort that arrives after the results were computed
    // still leaves the deck's tempo unchanged.
    if (abort.load() == 0 && ! threadShouldExit())
    {
        const juce::ScopedLock sl (host.engineLock());
        d.tempo = bpm;
        d.analysedTempo = bpm;
    }
    // The tracker is released before the host is called, and on every path that created it.
    factory.destroy (&tracker);

    if (abort.load() == 0 && ! threadShouldExit())
        host.tempoFound (juce::String (d.trackInfo().path), float (bpm));
}

} // namespace pt
