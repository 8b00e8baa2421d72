/*
 * Sets up a deck with its own sample store and overview, every cue slot empty; track info is
 * copied in and out under a mutex.
 */
#include "deck/Deck.h"

namespace pt
{

Deck::Deck (int index)
    : deckIndex (index),
      store (std::make_unique<SampleStore>()),
      overviewData (std::make_unique<OverviewData>())
{
    for (auto& cue : cues)
        cue = kEmptyCue;
}

Deck::~Deck() = default;

Deck::TrackInfo Deck::trackInfo() const
{
    std::lock_guard<std::mutex> g (infoLock);
    return info;
}

void Deck::setTrackInfo (TrackInfo newInfo)
{
    std::lock_guard<std::mutex> g (infoLock);
    info = std::move (newInfo);
}

} // namespace pt
