#pragma once
// The transport a hosted plug-in sees: the deck's tempo, its musical position in quarter
// notes, its place in the track in seconds and in samples at the slot's rate (what a VST 2
// plug-in reads as its sample position), and whether it plays, in 4/4 with the last bar
// start at 0.
//
// Threads: the audio thread writes it just before the plug-in's process call, and the
// plug-in reads it from inside that call; other threads may read it too (a plug-in's own
// UI), so every field is atomic.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace pt
{

class VstAudioPlayHead final : public juce::AudioPlayHead
{
public:
    static constexpr double kDefaultTempo = 120.0;

    void update (double bpm, double quarterNotes, bool isPlaying, double seconds) noexcept
    {
        tempo.store (bpm, std::memory_order_relaxed);
        ppq.store (quarterNotes, std::memory_order_relaxed);
        time.store (seconds, std::memory_order_relaxed);
        playing.store (isPlaying, std::memory_order_relaxed);
    }

    /** The rate the hosted plug-in runs at, which counts the sample position (control
        threads, when the slot is prepared). */
    void setSampleRate (double sampleRate) noexcept
    {
        if (sampleRate > 0.0)
            rate.store (sampleRate, std::memory_order_relaxed);
    }

    juce::Optional<PositionInfo> getPosition() const override;

    double bpm() const noexcept           { return tempo.load (std::memory_order_relaxed); }
    double quarterNotes() const noexcept  { return ppq.load (std::memory_order_relaxed); }
    bool isPlaying() const noexcept       { return playing.load (std::memory_order_relaxed); }
    double seconds() const noexcept       { return time.load (std::memory_order_relaxed); }
    std::int64_t samples() const noexcept;

private:
    std::atomic<double> tempo { kDefaultTempo };
    std::atomic<double> ppq { 0.0 };
    std::atomic<double> time { 0.0 };
    std::atomic<double> rate { 44100.0 };
    std::atomic<bool> playing { false };
};

} // namespace pt
