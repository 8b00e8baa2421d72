#pragma once
// What the host told us about its transport for the current block.

namespace pt
{

struct HostPosition
{
    static constexpr double kDefaultTempo = 120.0;

    double tempo = kDefaultTempo;     // beats per minute, always > 0
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    double timeInSeconds = 0.0;
    double ppqPosition = 0.0;
    bool isPlaying = false;
    bool valid = false;               // false when the host has no play head or gave nothing

    static HostPosition none() noexcept { return {}; }
};

} // namespace pt
