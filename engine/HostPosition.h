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
    double ppqPosition = 0.0;         // quarter notes; meaningful when ppqValid
    bool ppqValid = false;            // the host gave its musical position
    double barStartPpq = 0.0;         // the current bar's start in quarter notes
    bool barStartValid = false;
    bool isPlaying = false;
    bool valid = false;               // false when the host has no play head or gave nothing

    static HostPosition none() noexcept { return {}; }

    /** The host's musical position in quarter notes, counted from its bar start when it
        gives one: the beat phase lives here. From the seconds only when the host gives no
        musical position (right only while its tempo has never changed). */
    double beats() const noexcept
    {
        if (ppqValid)
            return barStartValid ? ppqPosition - barStartPpq : ppqPosition;
        return timeInSeconds * tempo / 60.0;
    }
};

} // namespace pt
