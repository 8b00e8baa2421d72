#pragma once
// A read-only view of a deck's beat grid for one block or one operation.
//
// Grid points are half beats. In marker mode they are the analysed markers in order; in
// constant mode they are evenly spaced by half a beat of the deck's tempo, anchored on
// the downbeat position. Whole beats are the points an even number of points away from
// the downbeat point. The view copies the few deck fields it needs, so one operation
// sees one consistent grid; the marker list itself must outlive the view (the audio
// thread pins it with a read scope, control threads with a shared pointer).

#include "deck/BeatList.h"

#include <optional>

namespace pt
{

class Deck;

class BeatGrid
{
public:
    static constexpr double kSearchLimitFrames = 100000.0;

    /** Marker list (may be null or empty: no grid) and the deck's grid fields. */
    BeatGrid (const BeatList* markers, const Deck& deck) noexcept;

    /** Explicit form, for tests and tools. */
    BeatGrid (const BeatList* markers, bool constantMode, double tempo, double fileRate,
              double length, int downbeatIndex, int downbeatPosition) noexcept;

    int count() const noexcept { return numPoints; }
    bool empty() const noexcept { return numPoints <= 0; }
    double point (int index) const noexcept;
    int downbeatIndex() const noexcept { return downbeat; }
    bool isWholeBeat (int index) const noexcept { return ((index - downbeat) & 1) == 0; }

    /** Index of the first point after `position` (count() when there is none). */
    int firstPointAfter (double position) const noexcept;
    /** The point nearest to `position`, or nothing on an empty grid. */
    std::optional<int> nearestPoint (double position) const noexcept;
    /** The whole beat nearest to `position`, if it is less than 100,000 frames away. */
    std::optional<double> nearestBeat (double position) const noexcept;

    /** The musical beat nearest to `position` and the grid's local beat length there: in
        constant mode the whole-beat points; in marker mode every marker when they lie a
        beat apart (as the analysis marks them), the whole-beat ones when they mark half
        beats. Nothing on a grid without two beats near the position. */
    struct BeatPlace
    {
        double beat = 0.0;      // frame of the beat
        double length = 0.0;    // frames to the neighbouring beat on the position's side
    };
    std::optional<BeatPlace> beatAt (double position) const noexcept;

    /** Where `position` lies against its nearest beat (beatAt), in beats: -0.5..0.5, 0 on
        the beat, positive after it. */
    std::optional<double> beatPhase (double position) const noexcept;

    /** Constant mode's downbeat index for a downbeat position. */
    static int constantDownbeatIndex (int downbeatPosition, double tempo, double fileRate) noexcept;

private:
    void setUp (const BeatList* markers, bool constantMode, double tempo, double fileRate,
                double length, int downbeatIndex, int downbeatPosition) noexcept;

    const BeatList* list = nullptr;
    bool constant = false;
    double half = 0.0, offset = 0.0, trackLength = 0.0;
    double beatFrames = 0.0;   // one beat at the deck's tempo (0: unknown)
    int numPoints = 0;
    int downbeat = 0;
};

} // namespace pt
