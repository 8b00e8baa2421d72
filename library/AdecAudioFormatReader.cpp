/*
 * Decodes a whole file through the decoder library into memory as interleaved stereo 16-bit
 * frames, then serves them to JUCE as a float reader. open converts each decoded chunk with
 * SampleConverter and appends it; readSamples only indexes that array, so any start position costs
 * the same.
 */
#include "library/AdecAudioFormatReader.h"

#include "deck/AdecTrackReader.h"
#include "deck/SampleConverter.h"

namespace pt
{

std::unique_ptr<AdecAudioFormatReader> AdecAudioFormatReader::open (const juce::File& file)
{
    AdecSharedLibrary decoder;
    decoder.init();
    AdecTrackReader reader (decoder);
    if (! reader.open (file.getFullPathName().toStdString()))
        return nullptr;

    const auto format = reader.format();
    std::vector<std::int16_t> frames;
    std::vector<std::int16_t> chunk;

    const bool decoded = reader.decodeAll (
        [&] (const std::uint8_t* bytes, int numBytes)
        {
            // Channels count as at least one so a frame never has zero bytes; a converter
            // reporting zero bytes per sample gives no frames.
            const int bytesPerFrame = SampleConverter::bytesPerSample (format.sampleFormat) * std::max (format.channels, 1);
            const int maxFrames = bytesPerFrame > 0 ? numBytes / bytesPerFrame : 0;
            chunk.resize (size_t (maxFrames) * 2);
            const int n = SampleConverter::convert (bytes, numBytes, format.sampleFormat, format.channels, chunk.data(), maxFrames);
            frames.insert (frames.end(), chunk.begin(), chunk.begin() + 2 * n);
        },
        [] { return false; });

    if (! decoded || frames.empty() || format.sampleRate == 0)
        return nullptr;

    return std::unique_ptr<AdecAudioFormatReader> (new AdecAudioFormatReader (std::move (frames), double (format.sampleRate)));
}

AdecAudioFormatReader::AdecAudioFormatReader (std::vector<std::int16_t> f, double rate)
    : juce::AudioFormatReader (nullptr, "adec"), frames (std::move (f))
{
    sampleRate = rate;
    bitsPerSample = 16;
    // Two values per frame, so 2048 values make 1024 samples.
    lengthInSamples = juce::int64 (frames.size() / 2);
    numChannels = 2;
    // Tells JUCE the int pointers in readSamples hold floats, which is why they are cast there.
    usesFloatingPointData = true;
}

bool AdecAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        auto* out = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
        // Channels past the second repeat the right channel.
        const int source = std::min (ch, 1);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto index = startSampleInFile + i;
            // Positions before the start or past the end read as silence; values scale so -32768
            // gives -1.0.
            out[i] = (index >= 0 && index < lengthInSamples)
                       ? frames[size_t (index) * 2 + size_t (source)] * (1.0f / 32768.0f)
                       : 0.0f;
        }
    }
    return true;
}

} // namespace pt
