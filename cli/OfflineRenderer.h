#pragma once
// Renders the engine offline into a WAV file, as a host would drive it: fixed-size blocks,
// a playing transport at a steady tempo, silence (or a given file) on the input pair. Timed commands and MIDI
// messages land on their exact frame.

#include "cli/MidiCommand.h"
#include "engine/Engine.h"

#include <functional>

#include <juce_core/juce_core.h>

#include <vector>

namespace pt
{

class OfflineRenderer
{
public:
    /** A command sent to the engine when the render reaches `seconds`. */
    struct TimedCommand
    {
        double seconds = 0.0;
        int index = 0;
        float value = 0.0f;
    };

    struct Settings
    {
        double seconds = 10.0;
        double sampleRate = 44100.0;
        int blockSize = 512;
        double hostTempo = 120.0;
        std::vector<TimedCommand> schedule;   // applied in time order, at the exact frame
        /** MIDI words pushed into the engine's input queue at their times; the render waits
            until the input thread has handled each before the frame it is due at. */
        std::vector<cli::TimedMidiWord> midi;
        /** A script started without its threads: the MIDI words go to its MIDI callback
            instead of the input queue (also to the queue when `midiToMapping`), and its
            timer runs every 50 ms of render time. `scriptClock` is told the render time
            before each callback. The caller runs OnStart and OnStop (start and stop). */
        MidiScriptEngine* script = nullptr;
        bool midiToMapping = true;
        std::function<void (double seconds)> scriptClock;
        /** An audio file played into the input pair (the deck's timecode input); none:
            the input is silent. */
        juce::File input;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::int64 frames = 0;
        float peak = 0.0f;
    };

    static Result render (Engine& engine, const Settings& settings, const juce::File& outputWav);
};

} // namespace pt
