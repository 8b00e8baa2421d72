#include "deck/Deck.h"

namespace pt
{

Deck::Deck (int index) : deckIndex (index)
{
    for (auto& cue : cues)
        cue = kEmptyCue;
}

void Deck::resetToDefaults()
{
    *this = Deck (deckIndex);
}

} // namespace pt
