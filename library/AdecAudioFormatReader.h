#pragma once
// A JUCE reader over the decoder library, so the preview player plays every kind a deck
// loads (MP3, M4A, WMA as well as the formats JUCE reads itself). The decoder has no seek,
// so the reader decodes the whole file into memory when it is opened: a few hundred
// milliseconds for a typical track, on the thread that opens it.

#include "deck/AdecSharedLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace pt
{

class AdecAudioFormatReader final : public juce::AudioFormatReader
{
public:
    /** Nothing (nullptr) when the file cannot be decoded. */
    static std::unique_ptr<AdecAudioFormatReader> open (const juce::File& file);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    AdecAudioFormatReader (std::vector<std::int16_t> frames, double sampleRate);

    std::vector<std::int16_t> frames; // interleaved stereo
};

} // namespace pt
