#pragma once
// One batch-analysis worker's tools: its own decoder and its own analysers (tracker,
// ReplayGain, band balance), taking one file at a time from decoding to results. The batch
// runs one of these per worker, so workers share nothing while they analyse and a file's
// results do not depend on which worker took it or on how many there are.
//
// Threads: one object is used by one worker thread at a time.

#include "analysis/BandBalanceMeter.h"
#include "analysis/ReplayGainAnalyser.h"
#include "analysis/TempoRules.h"
#include "deck/AdecSharedLibrary.h"
#include "deck/BeatList.h"
#include "recommender/AudioGenSDK.h"
#include "vendor_dsp/TempoTracker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pt
{

/** One analysed file, as it goes to the analysis file. */
struct BatchFileResult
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

class BatchFileAnalyser
{
public:
    static constexpr int kBlockFrames = 1024;

    BatchFileAnalyser (const std::string& decoderPath, tempo::TrackerFactory factory);
    ~BatchFileAnalyser();

    BatchFileAnalyser (const BatchFileAnalyser&) = delete;
    BatchFileAnalyser& operator= (const BatchFileAnalyser&) = delete;

    bool decoderAvailable() const noexcept { return decoder.isLoaded(); }

    /** Decodes and analyses `path`. `minimumTempo`: a tempo estimate under it is taken to
        be half the real one. `cancelled` is asked once per packet; `yieldMs` is paused after
        each block (0: none). Nothing when the file cannot be decoded or was cancelled. */
    std::optional<BatchFileResult> analyse (const juce::String& path, double minimumTempo,
                                            const std::function<bool()>& cancelled, int yieldMs);

private:
    bool prepare (double sampleRate);
    void pushFrame (float left, float right);
    void convertAndPush (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels);
    BatchFileResult finish (const juce::String& path, double sampleRate, double minimumTempo);

    AdecSharedLibrary decoder;
    tempo::TrackerFactory factory;
    std::vector<float> left, right, gainLeft, gainRight;
    int fill = 0;
    int yield = 0;
    vendor::ITempoTracker* tracker = nullptr;
    ReplayGainAnalyser gain;
    BandBalanceMeter bands;
};

} // namespace pt
