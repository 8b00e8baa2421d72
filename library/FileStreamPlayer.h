#pragma once
// The preview player: plays a file straight from disk, for listening to a track in the
// library before it goes to a deck. A JUCE transport source fed by a read-ahead thread
// named "FileStreamPlayer", so the audio callback never touches the disk.
//
// Threads: load/play/stop from control threads; getNextAudioBlock or mixInto on the audio
// thread that mixes the preview; the read-ahead thread reads the file. `mixInto` never
// waits for a control thread: while one is changing the player, that block has no preview.
//
// The end of the file is told without the audio thread posting anything: `mixInto` only
// sets a flag, and a watcher thread ("FileStreamPlayer end", started with the first end
// listener) picks it up and calls the listener. The transport's own change message is
// never listened to, so JUCE drops it on the audio thread without posting it.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    /** Adds what plays to a stereo block (the plug-in's output); nothing while stopped,
        before prepareToPlay, or while a control thread holds the player. True when it
        added anything. Audio thread. */
    bool mixInto (float* left, float* right, int numSamples) noexcept;

    /** Called once each time the file plays to its end (not on stop or unload), on the
        watcher thread, some milliseconds after the audio thread reached the end; nullptr
        removes it. Once this returns, the previous listener is no longer called. The
        listener must not set a listener itself. Control threads. */
    void setEndListener (std::function<void()> listener);

private:
    class EndWatcher;

    juce::AudioFormatManager formats;
    juce::TimeSliceThread readAhead { "FileStreamPlayer" };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::File current;
    double sourceRate = 0.0;

    std::mutex control;                 // load, unload, play, stop, prepare
    juce::AudioBuffer<float> scratch;   // sized in prepareToPlay
    std::atomic<bool> prepared { false };
    std::atomic<bool> endOfFile { false };   // set by the audio thread, taken by the watcher

    std::mutex listenerLock;
    std::function<void()> endListener;      // under listenerLock
    std::unique_ptr<EndWatcher> watcher;    // under listenerLock; made with the first listener
};

} // namespace pt
