#pragma once
// An audio output that plays into nothing at the pace of a real sound card.
//
// The Standalone app falls back to it when the machine has no sound device (build servers,
// containers, Xvfb sessions): the deck then really plays, its position advances and its
// meters move, so a screenshot or a demo shows what a DJ would see. Its own thread calls
// the audio callback once per block, at the block's duration.
//
// SilentClockDeviceType offers the one device to JUCE's device manager. The device manager
// (message thread) opens, starts and stops it; the callback runs on the device's thread.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace pt
{

class SilentClockDevice final : public juce::AudioIODevice,
                                private juce::Thread
{
public:
    static constexpr const char* kTypeName = "Silent clock";
    static constexpr const char* kDeviceName = "No sound card (silent, real time)";

    SilentClockDevice();
    ~SilentClockDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override  { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override    { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override                    { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate, int blockSize) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return blockSize; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override;

    bool opened = false;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
};

class SilentClockDeviceType final : public juce::AudioIODeviceType
{
public:
    SilentClockDeviceType() : juce::AudioIODeviceType (SilentClockDevice::kTypeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray (SilentClockDevice::kDeviceName);
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return device != nullptr && ! asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == SilentClockDevice::kDeviceName || outputName.isEmpty() ? new SilentClockDevice() : nullptr;
    }
};

} // namespace pt
