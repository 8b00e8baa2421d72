#include "plugins/VstAudioPlayHead.h"

namespace pt
{

juce::Optional<juce::AudioPlayHead::PositionInfo> VstAudioPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm());
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setPpqPosition (quarterNotes());
    info.setPpqPositionOfLastBarStart (0.0);
    info.setTimeInSeconds (time.load (std::memory_order_relaxed));
    info.setIsPlaying (isPlaying());
    return info;
}

} // namespace pt
