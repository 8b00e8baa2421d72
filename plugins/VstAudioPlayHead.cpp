/*
 * Derives the sample position and fills the position info that a hosted plug-in reads from the
 * stored transport fields.
 */
#include "plugins/VstAudioPlayHead.h"

#include <cmath>

namespace pt
{

std::int64_t VstAudioPlayHead::samples() const noexcept
{
    // Rounded to the nearest sample: 2.5 s at 44100 Hz gives 110250.
    return std::llround (seconds() * rate.load (std::memory_order_relaxed));
}

juce::Optional<juce::AudioPlayHead::PositionInfo> VstAudioPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm());
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setPpqPosition (quarterNotes());
    info.setPpqPositionOfLastBarStart (0.0);
    info.setTimeInSeconds (seconds());
    info.setTimeInSamples (samples());
    info.setIsPlaying (isPlaying());
    return info;
}

} // namespace pt
