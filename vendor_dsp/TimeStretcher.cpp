/*
 * Builds a stretcher for the deck, returning nullptr for out-of-range settings or an unknown mode;
 * modes 0 to 5 map in pairs onto three engines.
 */
#include "vendor_dsp/TimeStretcher.h"

#include "vendor_dsp/RubberBandStretch.h"

namespace pt
{

std::unique_ptr<CStretch> CreateStretcher (int blockSize, int numChannels, double sampleRate, int mode)
{
    // The negated range test also refuses a NaN sample rate, since every comparison with NaN is
    // false.
    if (blockSize < 1 || blockSize > 1024 || numChannels < 1 || numChannels > 48
        || ! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return nullptr;

    switch (mode)
    {
        case 0: case 1: return std::make_unique<CStretchPro> (blockSize, numChannels, sampleRate);
        case 2: case 3: return std::make_unique<CStretchClassic> (blockSize, numChannels, sampleRate);
        case 4: case 5: return std::make_unique<CStretchSolo> (blockSize, numChannels, sampleRate);
        default:        return nullptr;
    }
}

} // namespace pt
