#pragma once
// The key a deck shows the DJ: the track's detected key in the DJ's notation, and the key
// the deck sounds in once key lock shifts it. Message thread.

#include "common/MusicalKey.h"
#include "deck/Deck.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace pt::keydisplay
{

/** The track's key moved by the key shift while key lock is on (whole semitones, as the
    shift is heard); the track's key otherwise. -1 when unknown. */
inline int soundingKey (const Deck& deck) noexcept
{
    const int key = deck.trackKey.load();
    if (deck.keyLock.load() == 0)
        return key;
    return musicalkey::transposed (key, int (std::lround (deck.keyTuning.load())));
}

inline juce::String text (int key, musicalkey::Notation notation)
{
    return juce::String (musicalkey::toText (key, notation));
}

} // namespace pt::keydisplay
