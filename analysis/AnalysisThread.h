#pragma once
// "AnalysisThread": re-measures the tempo of the track loaded in one deck, from the
// deck's decoded 16-bit audio in memory, when the user asks for a rescan.
//
// The deck's track is fed to a tracker (the steady-grid kind for tracks under 30 s) in
// 1024-frame blocks; the tempo, steered by the hint (the deck's current tempo, which the
// user may have tapped), is rounded to hundredths, bounded to 30..250 BPM and written to
// the deck's two tempo fields under the engine lock; then the host hears of it. A new
// request while one runs aborts the running one, which then changes nothing.
//
// Threads: `analyse` from control threads (commands, the message thread); the work on
// this thread; the host's `tempoFound` on this thread. The deck's audio is read while
// the audio thread plays it; the worker only reads frames below the deck's length.

#include "analysis/TempoRules.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace pt
{

class Deck;

class AnalysisThread final : public juce::Thread
{
public:
    static constexpr int kBlockFrames = 1024;

    /** What the worker needs from the processor. */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual juce::CriticalSection& engineLock() = 0;
        /** "Slow Decoder/Analysis mode": pause 1 ms after each block. */
        virtual bool slowAnalysis() const { return false; }
        /** Called on this thread when an analysis ended without being aborted. */
        virtual void tempoFound (const juce::String& trackPath, float bpm) = 0;
    };

    explicit AnalysisThread (Host& host, tempo::TrackerFactory factory = {});
    ~AnalysisThread() override;

    /** Starts an analysis of `deck` with `bpmHint`; aborts a running one first (waiting
        in 1 ms steps until it has stopped). A null deck does nothing. */
    void analyse (Deck* deck, double bpmHint);

    /** Aborts a running or pending analysis and waits (1 ms steps) until it has stopped:
        the track it reads is about to go. */
    void abortAndWait();

    bool isBusy() const noexcept { return busy.load() != 0; }
    /** Frames fed so far in the running analysis (0 when idle). */
    std::int32_t progressFrame() const noexcept { return progress.load(); }

    /** Waits until no analysis runs; false on time-out. */
    bool waitUntilIdle (int timeoutMs) const;

private:
    void run() override;
    void analyseDeck (Deck& deck, double hint);
    void setProgress (Deck& deck, std::int32_t frame) noexcept;

    Host& host;
    tempo::TrackerFactory factory;
    juce::WaitableEvent wake { false };   // auto-reset

    std::atomic<int> busy { 0 };
    std::atomic<int> abort { 0 };
    std::atomic<std::int32_t> progress { 0 };
    std::atomic<Deck*> deck { nullptr };
    std::atomic<double> bpmHint { 120.0 };
    juce::CriticalSection requestLock;    // one request at a time
};

} // namespace pt
