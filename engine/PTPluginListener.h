#pragma once
// The processor's listeners: the editor (and tests) hear here when a deck starts and
// finishes loading and when a tempo was found for it, and the library hears of every
// tempo and key an analysis measured for a file. Called on the loader or analysis threads;
// implementations move user-interface work to the message thread themselves.

#include <juce_core/juce_core.h>

namespace pt
{

class PTPluginListener
{
public:
    virtual ~PTPluginListener() = default;

    virtual void deckLoadingStarted (int /*deckIndex*/) {}
    virtual void deckLoadingFinished (int /*deckIndex*/) {}
    virtual void deckTempoFound (int /*deckIndex*/, double /*bpm*/) {}
    /** An analysis (deck rescan or batch) ended without being aborted: the track's path
        and its tempo, for the library's record of the song. */
    virtual void trackTempoFound (const juce::String& /*trackPath*/, float /*bpm*/) {}
    /** A batch analysis detected the track's key (common/MusicalKey.h); `previousKey` is
        what the analysis before it detected (-1: none), so that a key the user typed in
        is told apart from one that analysis wrote. */
    virtual void trackKeyFound (const juce::String& /*trackPath*/, int /*key*/, int /*previousKey*/) {}
};

} // namespace pt
