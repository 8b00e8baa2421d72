#pragma once
// The plug-in's input during an offline render: an audio file played into the input
// pair block by block, resampled to the render's rate, silence after its end. A mono
// file feeds both channels.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace pt
{

class InputFeed
{
public:
    /** Opens `file` for a render at `sampleRate`; check `isOpen()`, `error()`. */
    InputFeed (const juce::File& file, double sampleRate, int maxBlock);
    ~InputFeed();

    bool isOpen() const noexcept { return resampler != nullptr; }
    const juce::String& error() const noexcept { return problem; }

    /** The next `n` input frames into `left` and `right`. */
    void read (float* left, float* right, int n);

private:
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> buffer;
    juce::String problem;
};

} // namespace pt
