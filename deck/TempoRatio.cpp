#include "deck/TempoRatio.h"

#include <algorithm>
#include <cmath>

namespace pt
{

TempoResult computeTempo (const TempoInputs& in) noexcept
{
    TempoResult out;

    if (in.timecode)
    {
        // The record sets the speed; the stretcher stays out of the way.
        out.clearSync = in.sync || in.syncOnce;
        out.ratio = (in.pitchSlider - 0.5) + 1.0;
        return out;
    }

    if (in.held)
    {
        out.ratio = 1.0;
        out.stretch = 1.0;
    }
    else
    {
        if (in.sync && in.deckTempo > 0.0)
        {
            out.ratio = in.hostTempo / in.deckTempo;
            out.clearSync = in.syncOnce;
            if (in.rangeFactor > 0.0)
            {
                out.moveSlider = true;
                out.slider = (out.ratio - 1.0) * (1.0 / in.rangeFactor) + 0.5;
            }
            // The slider shows the tempo; the phase lock's pull is not part of it.
            out.ratio *= in.phaseTrim;
        }
        else
        {
            out.ratio = (in.pitchSlider - 0.5) * in.rangeFactor + 1.0;
        }

        out.ratio -= in.temporaryPitchOffset;
        if (in.pitchBend < 0)      out.ratio *= 0.96;
        else if (in.pitchBend > 0) out.ratio *= 1.04;

        if (in.stretcherInUse)
        {
            out.ratio = std::clamp (out.ratio, 0.5, 1.5);
            out.stretch = 1.0 / out.ratio;
        }
    }

    if (in.keyLock)
        out.pitch = std::exp2 (in.keyTuning / 12.0);
    else if (out.stretch != 0.0)
        out.pitch = 1.0 / out.stretch;
    return out;
}

} // namespace pt
