#pragma once
// Notifications from the engine to whoever shows them (the editor, tests, the CLI).
// Called synchronously on the thread that caused them: command threads, never the
// audio thread's render path.

#include <juce_core/juce_core.h>

namespace pt
{

class EngineListener
{
public:
    virtual ~EngineListener() = default;

    /** A deck message: up to three lines separated by "|", shown for two seconds. */
    virtual void engineNotice (int /*deckIndex*/, const juce::String& /*text*/) {}

    /** The library's preview played its file to the end (on the preview's own watcher
        thread, never the audio thread). */
    virtual void previewFinished() {}

    /** Automix was switched on or off (by command or by answering the automix question). */
    virtual void automixStateChanged (bool /*isOn*/) {}
};

} // namespace pt
