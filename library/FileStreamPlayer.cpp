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
    transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
    current = juce::File();
}

void FileStreamPlayer::play()
{
    if (readerSource != nullptr)
        transport.start();
}

void FileStreamPlayer::stop()
{
    transport.stop();
}

void FileStreamPlayer::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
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
