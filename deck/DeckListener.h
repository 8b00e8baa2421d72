#pragma once
// Notifications from a deck's loader to whoever shows or follows them (the waveform views,
// the processor's listeners, tests). Called on the loader thread; implementations hand
// anything that touches the user interface over to the message thread themselves.

namespace pt
{

class Deck;

class DeckListener
{
public:
    virtual ~DeckListener() = default;

    virtual void deckLoadingStarted (Deck&) {}
    /** The first part of the track (1,310,720 frames) is decoded: enough to start playing. */
    virtual void deckFirstPartDecoded (Deck&) {}
    virtual void deckLoadingFinished (Deck&) {}
};

} // namespace pt
