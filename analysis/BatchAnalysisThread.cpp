#include "analysis/BatchAnalysisThread.h"

#include "analysis/TrackFingerprint.h"

#include "analysis/TrackAnalysisFile.h"
#include "common/ScopedFlushDenormals.h"
#include "deck/AdecTrackReader.h"

#include <cmath>
#include <cstring>

namespace pt
{

BatchAnalysisThread::BatchAnalysisThread (Host& h, const std::string& decoderPath, tempo::TrackerFactory f)
    : juce::Thread ("BatchAnalysisThread"), host (h), decoder (decoderPath), factory (f),
      left (kBlockFrames), right (kBlockFrames), gainLeft (kBlockFrames), gainRight (kBlockFrames)
{
    startThread (juce::Thread::Priority::low);
}

BatchAnalysisThread::~BatchAnalysisThread()
{
    cancel = 1;
    signalThreadShouldExit();
    wake.signal();
    stopThread (10000);
    if (tracker != nullptr)
        factory.destroy (&tracker);
}

void BatchAnalysisThread::start (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    const juce::ScopedLock sl (requestLock);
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
    return "Analyzing [" + juce::String (done.load() + 1) + "/" + juce::String (toProcess.load()) + "] : "
           + currentFileName();
}

bool BatchAnalysisThread::waitUntilIdle (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + juce::uint32 (timeoutMs);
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
        fill = 0;
        framesFed = 0;

        for (int i = 0; i < toProcess.load() && i < paths.size() && ! cancelled(); ++i)
        {
            const auto path = paths[i];
            {
                std::lock_guard<std::mutex> g (nameLock);
                currentPath = path;
                currentName = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false)
                                  .fromLastOccurrenceOf ("\\", false, false);
            }
            analyseFile (path);
            ++done;
            fill = 0;
            framesFed = 0;
            std::lock_guard<std::mutex> g (nameLock);
            currentPath.clear();
            currentName.clear();
        }

        toProcess = 0;
        done = 0;
        fill = 0;
        framesFed = 0;
        busy = 0;
    }
}

bool BatchAnalysisThread::prepareAnalysers (double sampleRate)
{
    if (tracker != nullptr)
        factory.destroy (&tracker);
    // Always the newer tracker here: library files are whole tracks.
    if (factory.create (&tracker, int (std::lround (sampleRate)), 2, 1) != vendor::kTempoTrackerOk
        || tracker == nullptr)
        return false;
    const int rate = int (std::lround (sampleRate));
    if (! gain.prepare (ReplayGainAnalyser::supportsRate (rate) ? rate : 44100))
        return false;
    bands.prepare (sampleRate);
    fill = 0;
    framesFed = 0;
    return true;
}

void BatchAnalysisThread::analyseFile (const juce::String& path)
{
    // The same reader as the deck's loader: the stream analysed is the stream played.
    AdecTrackReader reader (decoder);
    if (reader.open (path.toStdString()))
    {
        const auto format = reader.format();
        const double sampleRate = double (format.sampleRate);
        if (sampleRate > 0.0 && format.channels > 0 && format.bitsPerSample > 0 && prepareAnalysers (sampleRate))
        {
            const bool decoded = reader.decodeAll (
                [&] (const std::uint8_t* bytes, int numBytes) { convertAndPush (bytes, numBytes, format.sampleFormat, format.channels); },
                [this] { return cancelled(); });
            reader.close();
            if (decoded && ! cancelled())
                finishFile (path, sampleRate);
        }
    }
    if (tracker != nullptr)
        factory.destroy (&tracker);
}

void BatchAnalysisThread::convertAndPush (const std::uint8_t* bytes, int numBytes, int sampleFormat, int channels)
{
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
            case ADEC_SAMPLE_U8: return float (int (*p) - 128) * 0.0078125f;
            case ADEC_SAMPLE_S16: { std::int16_t v; std::memcpy (&v, p, 2); return float (v) * (1.0f / 32768.0f); }
            case ADEC_SAMPLE_S32: { std::int32_t v; std::memcpy (&v, p, 4); return float (double (v) * 4.656612873077393e-10); }
            case ADEC_SAMPLE_FLT: { float v; std::memcpy (&v, p, 4); return v; }
            default: { double v; std::memcpy (&v, p, 8); return float (v); }
        }
    };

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

void BatchAnalysisThread::pushFrame (float l, float r)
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
            gainLeft[size_t (i)] = left[size_t (i)] * 32767.0f;
            gainRight[size_t (i)] = right[size_t (i)] * 32767.0f;
        }
        gain.process (gainLeft.data(), gainRight.data(), kBlockFrames);
        bands.process (left.data(), right.data(), kBlockFrames);
    }
    framesFed += kBlockFrames;
    fill = 0;
    if (const int ms = yieldMs.load(); ms > 0)
        juce::Thread::sleep (ms);
}

void BatchAnalysisThread::finishFile (const juce::String& path, double sampleRate)
{
    tracker->FlushBuffer (1);

    // A tempo under the user's minimum is taken to be half the real one.
    const float estimate = tracker->GetTempoEstimate();
    const double minimum = tempo::minimumTempoFor (host.bpmThresholdIndex());
    if (double (estimate) < minimum)
        tracker->SetTempoHint (2.0f * estimate);

    tracker->ComputeResults (0.0f, 0, 0, 0);
    FileResult result;
    result.path = path;
    result.sampleRate = sampleRate;
    const int numBeats = std::max (0, tracker->GetNumBeats (0));
    result.downbeatIndex = tracker->GetDownbeatIndex (0, 0);
    result.beatsPerBar = tracker->GetBeatsPerBar (0);
    result.beats.markers.reserve (size_t (numBeats));
    for (int i = 0; i < numBeats; ++i)
    {
        vendor::BeatInfo info;
        tracker->GetBeat (&info, i, 0);
        result.beats.markers.push_back ({ info.position, double (info.bpm) });
        if (i == result.downbeatIndex)
            result.downbeatPosition = info.position;
    }
    result.bpm = tempo::finalTempo (tracker->GetBpm (0));
    result.gainDb = gain.titleGainDb();
    result.autogain = tempo::autogainFor (result.gainDb);
    tracker->GetKey (&result.key, 0);
    fillFingerprint (result.fingerprint, *tracker, result.bpm, result.gainDb, bands);

    if (cancelled())
        return;
    const auto folder = host.beatmarksFolder();
    if (const auto before = readAnalysisFile (analysisFileFor (folder, path)))
        result.previousKey = before->analysis.detectedKey.value_or (-1);
    host.fileAnalysed (result);
    writeBatchForm (folder, path, numBeats, result.downbeatIndex, result.downbeatPosition,
                    &result.beats, result.autogain, result.bpm, result.key.key);
    host.tempoFound (path, float (result.bpm));
    if (result.key.key >= 0)
        host.keyFound (path, result.key.key, result.previousKey);
}

} // namespace pt
