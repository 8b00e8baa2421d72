/*
 * Takes one file from decoding to results for a single batch worker. `analyse` opens a reader on
 * this object's decoder. `prepare` creates a fresh tracker and sets up the gain and band meters at
 * the file's rate. `decodeAll` passes each packet to `convertAndPush`, which turns samples into
 * floats; `pushFrame` gathers them into 1024-frame blocks that all three analysers receive.
 * `finish` then reads the tempo, beats, downbeat, gain, key and fingerprint. The sample buffers
 * are reused from file to file; the tracker is created per file and released at the end of each
 * `analyse`.
 */
#include "analysis/BatchFileAnalyser.h"

#include "analysis/TrackFingerprint.h"
#include "common/ScopedFlushDenormals.h"
#include "deck/AdecTrackReader.h"

#include <cmath>
#include <cstring>

namespace pt
{

BatchFileAnalyser::BatchFileAnalyser (const std::string& decoderPath, tempo::TrackerFactory f)
    : decoder (decoderPath), factory (f),
      left (kBlockFrames), right (kBlockFrames), gainLeft (kBlockFrames), gainRight (kBlockFrames)
{
}

BatchFileAnalyser::~BatchFileAnalyser()
{
    if (tracker != nullptr)
        factory.destroy (&tracker);
}

bool BatchFileAnalyser::prepare (double sampleRate)
{
    // A tracker left by an earlier file is released first. `fill` is reset at the end, so leftover
    // frames from that file are never fed.
    if (tracker != nullptr)
        factory.destroy (&tracker);
    // Always the newer tracker here: library files are whole tracks.
    if (factory.create (&tracker, int (std::lround (sampleRate)), 2, 1) != vendor::kTempoTrackerOk
        || tracker == nullptr)
        return false;
    const int rate = int (std::lround (sampleRate));
    // At a rate the gain analyser does not support, it is prepared for 44100 instead.
    if (! gain.prepare (ReplayGainAnalyser::supportsRate (rate) ? rate : 44100))
        return false;
    bands.prepare (sampleRate);
    fill = 0;
    return true;
}

std::optional<BatchFileResult> BatchFileAnalyser::analyse (const juce::String& path, double minimumTempo,
                                                           const std::function<bool()>& cancelled, int yieldMs)
{
    yield = yieldMs;
    std::optional<BatchFileResult> result;
    // The same reader as the deck's loader: the stream analysed is the stream played.
    AdecTrackReader reader (decoder);
    // If the file fails to open, its format is zero, or `prepare` fails, the result is empty and
    // nothing reaches the host.
    if (reader.open (path.toStdString()))
    {
        const auto format = reader.format();
        const double sampleRate = double (format.sampleRate);
        if (sampleRate > 0.0 && format.channels > 0 && format.bitsPerSample > 0 && prepare (sampleRate))
        {
            const bool decoded = reader.decodeAll (
                [&] (const std::uint8_t* bytes, int numBytes) { convertAndPush (bytes, numBytes, format.sampleFormat, format.channels); },
                cancelled);
            reader.close();
            // A last partial block (`fill` > 0) never reaches the analysers. For example, 2500
            // frames give two blocks, and 452 frames are dropped.
            if (decoded && ! cancelled())
                result = finish (path, sampleRate, minimumTempo);
        }
    }
    // The tracker is released on every path, including failure and cancel.
    if (tracker != nullptr)
        factory.destroy (&tracker);
    return result;
}

void BatchFileAnalyser::convertAndPush (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels)
{
    // A packet in an unknown sample format is ignored as a whole.
    int bytesPerSample = 0;
    switch (sampleFormat)
    {
        case ADEC_SAMPLE_U8:  bytesPerSample = 1; break;
        case ADEC_SAMPLE_S16: bytesPerSample = 2; break;
        case ADEC_SAMPLE_S32:
        case ADEC_SAMPLE_FLT: bytesPerSample = 4; break;
        case ADEC_SAMPLE_DBL: bytesPerSample = 8; break;
        default: return;
    }
    // Mono feeds both channels, stereo its pair; other layouts feed nothing.
    if (channels != 1 && channels != 2)
        return;

    auto sampleAt = [&] (int index) -> float
    {
        const std::uint8_t* p = bytes + std::size_t (index) * std::size_t (bytesPerSample);
        switch (sampleFormat)
        {
            // Unsigned 8-bit samples are centred by subtracting 128.
            case ADEC_SAMPLE_U8: return float (int (*p) - 128) * 0.0078125f;
            case ADEC_SAMPLE_S16: { std::int16_t v; std::memcpy (&v, p, 2); return float (v) * (1.0f / 32768.0f); }
            case ADEC_SAMPLE_S32: { std::int32_t v; std::memcpy (&v, p, 4); return float (double (v) * 4.656612873077393e-10); }
            case ADEC_SAMPLE_FLT: { float v; std::memcpy (&v, p, 4); return v; }
            default: { double v; std::memcpy (&v, p, 8); return float (v); }
        }
    };

    // For stereo S16 data, 4096 bytes make 1024 frames. Trailing bytes that do not fill a frame
    // are dropped.
    const int frames = numBytes / (bytesPerSample * channels);
    for (int i = 0; i < frames; ++i)
    {
        if (channels == 1)
        {
            const float v = sampleAt (i);
            pushFrame (v, v);
        }
        else
            pushFrame (sampleAt (2 * i), sampleAt (2 * i + 1));
    }
}

void BatchFileAnalyser::pushFrame (float l, float r)
{
    left[size_t (fill)] = l;
    right[size_t (fill)] = r;
    if (++fill < kBlockFrames)
        return;

    {
        const ScopedFlushDenormals noDenormals;
        const float* channels[2] = { left.data(), right.data() };
        tracker->ProcessData (channels, kBlockFrames);
        // The gain analyser works in 16-bit units.
        for (int i = 0; i < kBlockFrames; ++i)
        {
            // Floats are scaled back up, so a full-scale sample of 1.0 becomes 32767.
            gainLeft[size_t (i)] = left[size_t (i)] * 32767.0f;
            gainRight[size_t (i)] = right[size_t (i)] * 32767.0f;
        }
        gain.process (gainLeft.data(), gainRight.data(), kBlockFrames);
        bands.process (left.data(), right.data(), kBlockFrames);
    }
    fill = 0;
    // The pause comes after each full block, not after each frame.
    if (yield > 0)
        juce::Thread::sleep (yield);
}

BatchFileResult BatchFileAnalyser::finish (const juce::String& path, double sampleRate, double minimumTempo)
{
    tracker->FlushBuffer (1);

    // A tempo under the user's minimum is taken to be half the real one.
    const float estimate = tracker->GetTempoEstimate();
    // With a minimum of 90 and an estimate of 64, the hint becomes 128 before the results are
    // computed.
    if (double (estimate) < minimumTempo)
        tracker->SetTempoHint (2.0f * estimate);

    tracker->ComputeResults (0.0f, 0, 0, 0);
    BatchFileResult result;
    result.path = path;
    result.sampleRate = sampleRate;
    // A negative beat count is treated as 0, so no beats are read.
    const int numBeats = std::max (0, tracker->GetNumBeats (0));
    result.downbeatIndex = tracker->GetDownbeatIndex (0, 0);
    result.beatsPerBar = tracker->GetBeatsPerBar (0);
    result.beats.markers.reserve (size_t (numBeats));
    for (int i = 0; i < numBeats; ++i)
    {
        vendor::BeatInfo info;
        tracker->GetBeat (&info, i, 0);
        result.beats.markers.push_back ({ info.position, double (info.bpm) });
        // `downbeatPosition` stays 0 when the tracker's downbeat index falls outside the beats
        // read.
        if (i == result.downbeatIndex)
            result.downbeatPosition = info.position;
    }
    result.bpm = tempo::finalTempo (tracker->GetBpm (0));
    result.gainDb = gain.titleGainDb();
    result.autogain = tempo::autogainFor (result.gainDb);
    tracker->GetKey (&result.key, 0);
    // The fingerprint combines the tracker's results, the rounded tempo, the gain and the band
    // shares collected over the blocks fed.
    fillFingerprint (result.fingerprint, *tracker, result.bpm, result.gainDb, bands);
    return result;
}

} // namespace pt
