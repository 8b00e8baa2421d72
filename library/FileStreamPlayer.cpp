#include "library/FileStreamPlayer.h"

#include "library/AdecAudioFormatReader.h"

namespace pt
{

FileStreamPlayer::FileStreamPlayer()
{
    formats.registerBasicFormats();
    readAhead.startThread();
}

FileStreamPlayer::~FileStreamPlayer()
{
    unload();
    readAhead.stopThread (2000);
}

bool FileStreamPlayer::load (const juce::File& file)
{
    unload();
    const std::lock_guard<std::mutex> g (control);

    // JUCE's own readers stream from disk; the decoder library covers the rest of the
    // kinds a deck loads.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr && file.existsAsFile())
        reader = AdecAudioFormatReader::open (file);
    if (reader == nullptr)
        return false;

    const double rate = reader->sampleRate;
    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    transport.setSource (source.get(), kReadAheadSamples, &readAhead, rate);
    readerSource = std::move (source);
    current = file;
    return true;
}

void FileStreamPlayer::unload()
{
    const std::lock_guard<std::mutex> g (control);
    transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
    current = juce::File();
}

void FileStreamPlayer::play()
{
    const std::lock_guard<std::mutex> g (control);
    if (readerSource != nullptr)
        transport.start();
}

void FileStreamPlayer::stop()
{
    const std::lock_guard<std::mutex> g (control);
    transport.stop();
}

void FileStreamPlayer::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const std::lock_guard<std::mutex> g (control);
    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
    scratch.setSize (2, std::max (1, samplesPerBlockExpected));
    prepared = true;
}

bool FileStreamPlayer::mixInto (float* left, float* right, int numSamples) noexcept
{
    if (! prepared.load() || ! transport.isPlaying())
        return false;
    std::unique_lock<std::mutex> g (control, std::try_to_lock);
    if (! g.owns_lock() || ! transport.isPlaying())
        return false;
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, scratch.getNumSamples());
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
        juce::FloatVectorOperations::add (left + done, scratch.getReadPointer (0), n);
        juce::FloatVectorOperations::add (right + done, scratch.getReadPointer (1), n);
        done += n;
    }
    return true;
}

void FileStreamPlayer::releaseResources()
{
    transport.releaseResources();
}

void FileStreamPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    transport.getNextAudioBlock (block);
}

} // namespace pt
