#pragma once
// The preview player: plays a file straight from disk, for listening to a track in the
// library before it goes to a deck. A JUCE transport source fed by a read-ahead thread
// named "FileStreamPlayer", so the audio callback never touches the disk.
//
// Threads: load/play/stop from control threads; getNextAudioBlock on the audio thread
// that mixes the preview; the read-ahead thread reads the file.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace pt
{

class FileStreamPlayer final : public juce::AudioSource
{
public:
    static constexpr int kReadAheadSamples = 32768;

    FileStreamPlayer();
    ~FileStreamPlayer() override;

    /** Stops what plays and opens `file`; false when no reader can open it. */
    bool load (const juce::File& file);
    void unload();
    void play();
    void stop();

    bool isLoaded() const noexcept { return readerSource != nullptr; }
    bool isPlaying() const noexcept { return transport.isPlaying(); }
    double lengthInSeconds() const { return transport.getLengthInSeconds(); }
    double positionInSeconds() const { return transport.getCurrentPosition(); }
    juce::File loadedFile() const { return current; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

private:
    juce::AudioFormatManager formats;
    juce::TimeSliceThread readAhead { "FileStreamPlayer" };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::File current;
};

} // namespace pt
