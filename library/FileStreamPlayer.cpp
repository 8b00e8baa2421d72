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

    sourceRate = reader->sampleRate;
    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    transport.setSource (source.get(), kReadAheadSamples, &readAhead, sourceRate);
    readerSource = std::move (source);
    current = file;
    return true;
}

void FileStreamPlayer::unload()
{
    const std::lock_guard<std::mutex> g (control);
    transport.setSource (nullptr);   // stops it too, without waiting for a block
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
    // The transport's own stop waits up to a second for the audio callback to see it, but
    // the callback is held off while this thread has the player, and no callback comes at
    // all while the host is idle or closing. Setting the same source again stops it at once;
    // the place is kept, so play resumes there.
    const std::lock_guard<std::mutex> g (control);
    if (readerSource == nullptr || ! transport.isPlaying())
        return;
    const auto position = transport.getNextReadPosition();
    transport.setSource (readerSource.get(), kReadAheadSamples, &readAhead, sourceRate);
    transport.setNextReadPosition (position);
}

void FileStreamPlayer::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const std::lock_guard<std::mutex> g (control);
    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
    scratch.setSize (2, std::max (1, samplesPerBlockExpected));
    prepared = true;
}

void FileStreamPlayer::mixInto (float* left, float* right, int numSamples) noexcept
{
    if (! prepared.load() || ! transport.isPlaying())
        return;
    std::unique_lock<std::mutex> g (control, std::try_to_lock);
    if (! g.owns_lock())
        return;
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, scratch.getNumSamples());
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
        juce::FloatVectorOperations::add (left + done, scratch.getReadPointer (0), n);
        juce::FloatVectorOperations::add (right + done, scratch.getReadPointer (1), n);
        done += n;
    }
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
