#include "library/FileStreamPlayer.h"

#include "library/AdecAudioFormatReader.h"

namespace pt
{

// Polls the audio thread's end-of-file flag and calls the listener on its own thread.
class FileStreamPlayer::EndWatcher final : private juce::Thread
{
public:
    static constexpr int kPollMs = 20;

    explicit EndWatcher (FileStreamPlayer& p) : juce::Thread ("FileStreamPlayer end"), player (p) { startThread(); }
    ~EndWatcher() override { stopThread (2000); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (player.endOfFile.exchange (false))
            {
                const std::lock_guard<std::mutex> g (player.listenerLock);
                if (player.endListener)
                    player.endListener();
            }
            wait (kPollMs);
        }
    }

    FileStreamPlayer& player;
};

FileStreamPlayer::FileStreamPlayer()
{
    formats.registerBasicFormats();
    readAhead.startThread();
}

FileStreamPlayer::~FileStreamPlayer()
{
    // The watcher calls into this player: it stops first.
    std::unique_ptr<EndWatcher> stopping;
    {
        const std::lock_guard<std::mutex> g (listenerLock);
        stopping = std::move (watcher);
        endListener = nullptr;
    }
    stopping.reset();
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
    endOfFile = false;   // an end not yet told belonged to the file before
    return true;
}

void FileStreamPlayer::setEndListener (std::function<void()> listener)
{
    const std::lock_guard<std::mutex> g (listenerLock);
    endListener = std::move (listener);
    if (endListener && watcher == nullptr)
        watcher = std::make_unique<EndWatcher> (*this);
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

    // Only the transport's own block can have stopped it while the lock is held: the file
    // ran out. The watcher thread tells whoever listens.
    if (! transport.isPlaying() && transport.hasStreamFinished())
        endOfFile.store (true);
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
