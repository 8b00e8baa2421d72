#pragma once
// The processor's listeners: the editor (and tests) hear here when a deck starts and
// finishes loading and when a tempo was found for it. Called on the loader or analysis
// thread; implementations move user-interface work to the message thread themselves.

namespace pt
{

class PTPluginListener
{
public:
    virtual ~PTPluginListener() = default;

    virtual void deckLoadingStarted (int /*deckIndex*/) {}
    virtual void deckLoadingFinished (int /*deckIndex*/) {}
    virtual void deckTempoFound (int /*deckIndex*/, double /*bpm*/) {}
};

} // namespace pt
