/*
 * Drives the engine through a render loop that writes a 24-bit stereo WAV. Settings are checked,
 * the optional input file and the writer are opened, and the schedule and MIDI lists are copied,
 * sorted and consumed by index. Each pass first applies every command and MIDI word due at the
 * current frame and runs the script's timer if it is due. The block is cut short so that it ends
 * at the next due event, then it is rendered and written. An error stops the render with a
 * message, and the frames and peak reached so far stay in the result.
 */
#include "cli/OfflineRenderer.h"

#include "cli/InputFeed.h"
#include "engine/DeckLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace pt
{

namespace
{
    constexpr int kLoadTimeoutMs = 10 * 60 * 1000;
}

OfflineRenderer::Result OfflineRenderer::render (Engine& engine, const Settings& s, const juce::File& out)
{
    Result result;

    // The tests are written as negations so that a NaN for seconds or rate is refused too.
    if (! (s.seconds > 0.0) || s.blockSize <= 0 || ! (s.sampleRate > 0.0))
    {
        result.error = "nothing to render: seconds, block size and sample rate must be above 0";
        return result;
    }

    std::unique_ptr<InputFeed> input;
    if (s.input != juce::File())
    {
        input = std::make_unique<InputFeed> (s.input, s.sampleRate, s.blockSize);
        if (! input->isOpen())
        {
            result.error = input->error();
            return result;
        }
    }

    out.getParentDirectory().createDirectory();
    // JUCE's file output stream appends to an existing file, so any old file is deleted first.
    out.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (out.createOutputStream());
    if (stream == nullptr || stream->failedToOpen())
    {
        result.error = "cannot write " + out.getFullPathName();
        return result;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), s.sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        result.error = "cannot create a WAV writer";
        return result;
    }
    stream.release(); // the writer owns it now

    // Rounded to the nearest frame: 10 s at 44100 Hz is 441000 frames, and 0.01 s is 441.
    const auto totalFrames = static_cast<juce::int64> (s.seconds * s.sampleRate + 0.5);
    juce::AudioBuffer<float> buffer (2, s.blockSize);

    HostPosition position;
    position.valid = true;
    position.isPlaying = true;
    position.tempo = s.hostTempo;

    auto schedule = s.schedule;
    std::stable_sort (schedule.begin(), schedule.end(),
                      [] (const TimedCommand& a, const TimedCommand& b) { return a.seconds < b.seconds; });
    size_t nextCommand = 0;

    auto midi = s.midi;
    std::stable_sort (midi.begin(), midi.end(),
                      [] (const cli::TimedMidiWord& a, const cli::TimedMidiWord& b) { return a.seconds < b.seconds; });
    size_t nextMidi = 0, queuedMidi = 0;
    const auto handledBefore = engine.midiMessagesHandled();
    // The timer period in frames; with the 50 ms period the header describes, 44100 Hz gives 2205
    // frames.
    const auto timerPeriod = static_cast<juce::int64> (MidiScriptEngine::kTimerPeriodMs * s.sampleRate / 1000.0 + 0.5);
    juce::int64 nextTimer = 0;
    auto tellScriptClock = [&] (juce::int64 frame)
    {
        if (s.scriptClock)
            s.scriptClock (double (frame) / s.sampleRate);
    };

    for (juce::int64 done = 0; done < totalFrames;)
    {
        // Commands due now are sent first; a block ends where the next one is due, so
        // each lands on its exact frame.
        juce::int64 blockEnd = std::min<juce::int64> (done + s.blockSize, totalFrames);
        while (nextCommand < schedule.size())
        {
            // For example, a command at 1.0 s and 44100 Hz is due at frame 44100. If done is
            // 44032, the block is cut to 68 frames, and the next pass sends the command exactly at
            // 44100.
            const auto due = static_cast<juce::int64> (schedule[nextCommand].seconds * s.sampleRate + 0.5);
            if (due > done)
            {
                blockEnd = std::min (blockEnd, due);
                break;
            }
            engine.commands().set (schedule[nextCommand].index, schedule[nextCommand].value);
            ++nextCommand;
            // A load the command started (the browser's load commands) is finished before
            // the next frame, as a track given up front is.
            if (auto* loader = engine.loader (0))
                loader->waitUntilIdle (kLoadTimeoutMs);
        }
        // queuedMidi is cumulative, so the wait after this loop can expect handledBefore plus
        // every word queued so far.
        const auto queuedBefore = queuedMidi;
        while (nextMidi < midi.size())
        {
            const auto due = static_cast<juce::int64> (midi[nextMidi].seconds * s.sampleRate + 0.5);
            if (due > done)
            {
                blockEnd = std::min (blockEnd, due);
                break;
            }
            // Without a script, or with midiToMapping set, a word goes to the engine's queue; with
            // a script it also reaches the script's MIDI callback at once.
            if (s.script == nullptr || s.midiToMapping)
            {
                engine.midiInputQueue().push (midi[nextMidi].word);
                ++queuedMidi;
            }
            if (s.script != nullptr)
            {
                // As the script's own port would deliver it: a Note Off is a Note On with value 0.
                const auto m = normaliseNoteOff (unpackMidi (midi[nextMidi].word));
                tellScriptClock (done);
                s.script->runMidiCallbackNow ({ m.status, m.data, m.value, "NoDeviceName" });
            }
            ++nextMidi;
        }
        if (s.script != nullptr)
        {
            // The timer fires at frame 0 and then every timerPeriod frames, and the block is cut
            // at the next tick so the timer runs on its frame.
            if (nextTimer <= done)
            {
                tellScriptClock (done);
                s.script->runTimerCallbackNow();
                nextTimer += timerPeriod;
            }
            blockEnd = std::min (blockEnd, nextTimer);
        }
        // As a controller's messages would have been by then, the ones due are applied
        // before this block is rendered.
        if (queuedMidi != queuedBefore)
            while (engine.midiMessagesHandled() < handledBefore + queuedMidi)
                juce::Thread::yield();

        const int n = static_cast<int> (blockEnd - done);
        buffer.clear();
        if (input != nullptr)
            input->read (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
        // The host position follows the rendered frames: at 120 BPM, frame 88200 at 44100 Hz is 2
        // s and ppq 4.
        position.timeInSeconds = double (done) / s.sampleRate;
        position.ppqPosition = position.timeInSeconds * s.hostTempo / 60.0;

        engine.processBlock (buffer.getArrayOfWritePointers(), 2, n, s.sampleRate, position);

        // getMagnitude covers both channels over the n frames rendered, so peak is the loudest
        // sample written so far.
        result.peak = std::max (result.peak, buffer.getMagnitude (0, n));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
        {
            result.error = "write failed: " + out.getFullPathName();
            return result;
        }
        done += n;
        result.frames = done;
    }

    // The outcome rests on the final flush, so a render that wrote every block can still fail
    // here.
    result.ok = writer->flush();
    if (! result.ok)
        result.error = "write failed: " + out.getFullPathName();
    return result;
}

} // namespace pt
