#pragma once
// The factory Gatewarp presets are written as short recipes of what a DJ would do by
// hand, and turned into envelopes here.
//
// A recipe is a list of clauses separated by ';'. Time clauses say which beat of the
// track plays at each beat of the four-beat cycle; volume clauses shape the level.
//
//   Time (the last one wins):
//     rpt L             repeat the first L beats              ("1/4 Beat Rpt": rpt 1/4)
//     seq D s0 s1 ...   in step i of D beats, play step s_i   (a juggle, a half-time)
//     speed K           play at K times the speed             ("1/2 Speed": speed 1/2)
//     pitch N           speed 2^(N/12): N semitones           ("-12": pitch -12)
//     ramp K0 K1 [A B]  speed glides from K0 to K1 over beats A..B, normal elsewhere
//     rev               play backwards
//     scratch L         rock back and forth every L beats
//     spin              a backspin that runs out over the cycle
//   Volume (combined in order, each multiplies):
//     gate D ON [AT]    open ON beats of every D, from AT within the step
//     bits D 1011..     one bit per step of D beats (repeats to fill the cycle)
//     fade in|out|inout
//     trem D            a smooth wave every D beats
//     saw D up|down     a ramp every D beats
//     duck D            sidechain: down at each step start, back up over the step
//     mute
//
// Numbers may be fractions ("1/3"). Unknown words make the recipe invalid, which the
// factory table's test catches.

#include "envelopes/Env.h"

#include <optional>
#include <string>

namespace pt
{

struct GatewarpEnvelopes
{
    Env time, volume;
};

/** The two envelopes of a recipe (x 0..4 beats), or nothing for a recipe with errors. */
std::optional<GatewarpEnvelopes> buildGatewarpRecipe (const std::string& recipe);

} // namespace pt
