/*
 * Opens an audio file through the basic formats, wraps its reader in a source that the resampler
 * pulls from, and hands read() chunks of at most maxBlock frames resampled to the render's rate. A
 * failed open leaves resampler null, which isOpen() reports and which turns read() into a no-op.
 */
#include "cli/InputFeed.h"

namespace pt
{

InputFeed::InputFeed (const juce::File& file, double sampleRate, int maxBlock)
{
    formats.registerBasicFormats();
    auto* reader = formats.createReaderFor (file);
    if (reader == nullptr)
    {
        problem = "cannot read " + file.getFullPathName() + " as audio";
        return;
    }
    const double fileRate = reader->sampleRate;
    source = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    resampler = std::make_unique<juce::ResamplingAudioSource> (source.get(), false, 2);
    // The ratio is file frames per output frame: a 48000 Hz file rendered at 44100 gives about
    // 1.088, so the resampler consumes more file frames than it yields.
    resampler->setResamplingRatio (fileRate / sampleRate);
    resampler->prepareToPlay (maxBlock, sampleRate);
    buffer.setSize (2, maxBlock);
}

InputFeed::~InputFeed()
{
    if (resampler != nullptr)
        resampler->releaseResources();
}

void InputFeed::read (float* left, float* right, int n)
{
    if (! isOpen())
        return;
    for (int done = 0; done < n;)
    {
        // Chunks are capped at the buffer's size, maxBlock, so a request larger than maxBlock is
        // filled in several passes.
        const int part = std::min (n - done, buffer.getNumSamples());
        buffer.clear();
        resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, part));
        // A mono file's only channel is read into channel 0: copy it to both.
        const bool mono = source->getAudioFormatReader()->numChannels < 2;
        std::copy_n (buffer.getReadPointer (0), part, left + done);
        std::copy_n (buffer.getReadPointer (mono ? 0 : 1), part, right + done);
        done += part;
    }
}

} // namespace pt
