#pragma once
// What one Gatewarp pad holds: a preset's two envelopes over a four-beat cycle, their
// switches, and how the pad plays.

#include "envelopes/Env.h"

#include <array>
#include <string>

namespace pt
{

enum class GatewarpPlayMode { OneShot = 0, ReTrigger = 1, Loop = 2 };

struct GatewarpPad
{
    static constexpr const char* kEmptyName = "Empty";

    std::string name = kEmptyName;
    Env time, volume;             // x in beats 0..4, y 0..1
    bool timeEnabled = true, volumeEnabled = true;
    bool timeVisible = true, volumeVisible = true;
    int playMode = int (GatewarpPlayMode::OneShot);
    int advanceMode = 0;          // 1: "Rolling / March"

    /** Both envelopes flat at 1.0: plays the deck untouched. */
    static GatewarpPad empty();
};

struct GatewarpBank
{
    static constexpr int kNumPads = 8;
    std::array<GatewarpPad, kNumPads> pads;
};

} // namespace pt
