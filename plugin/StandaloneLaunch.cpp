/*
 * Scans the arguments once, then acts on deck 0 in order: load, wait for the loader, grid mode,
 * seek, play.
 */
#include "plugin/StandaloneLaunch.h"

#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"

namespace pt
{

void applyStandaloneCommandLine (CPlatterama& processor, const juce::StringArray& arguments)
{
    auto& engine = processor.engine();
    juce::File track;
    // A negative value means no seek was asked for.
    double seekTo = -1.0;
    bool play = false;
    bool constantGrid = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        if (a == "--play")
            play = true;
        else if (a == "--constant-grid")
            constantGrid = true;
        else if (a == "--seek" && i + 1 < arguments.size())
            seekTo = arguments[++i].getDoubleValue();
        else if (track == juce::File() && juce::File::isAbsolutePath (a) && DeckLoader::isSupportedFile (juce::File (a)))
            track = juce::File (a);
        else if (track == juce::File() && DeckLoader::isSupportedFile (juce::File::getCurrentWorkingDirectory().getChildFile (a)))
            track = juce::File::getCurrentWorkingDirectory().getChildFile (a);
    }
    if (track == juce::File())
        return;

    engine.loadTrack (0, track);
    // The window waits for the track: a command-line start is a deliberate, one-off wait,
    // and seeking or playing needs the frames in the store.
    if (auto* loader = engine.loader (0))
        loader->waitUntilIdle (20000);
    if (constantGrid)
        engine.transport().setGridMode (0, true);
    if (seekTo >= 0.0)
        engine.transport().seek (0, juce::jlimit (0.0, 1.0, seekTo));
    if (play)
        engine.commands().set (CommandIndex::PlayPause, 1.0f);
}

} // namespace pt
