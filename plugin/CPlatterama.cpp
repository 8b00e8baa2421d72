#include "plugin/CPlatterama.h"

#include "plugin/CommandParameter.h"

namespace pt
{

CPlatterama::CPlatterama() : CPlatterama (Engine::Options {}) {}

CPlatterama::CPlatterama (Engine::Options options)
    : juce::AudioProcessor (stereoBuses()),
      core (std::move (options))
{
    addCommandParameters();
}

CPlatterama::~CPlatterama() = default;

juce::AudioProcessor::BusesProperties CPlatterama::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

bool CPlatterama::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in.isDisabled());
}

void CPlatterama::addCommandParameters()
{
    // Parameter 0 has no command; the last command (465) has no parameter.
    for (int index = 0; index < kNumHostParameters; ++index)
        addParameter (new CommandParameter (*this, index));
}

void CPlatterama::setHostParameter (int index, float value)
{
    if (std::this_thread::get_id() == audioThread.load (std::memory_order_relaxed))
        relay.push (index, value);   // a full ring drops the write (counted): never wait here
    else
        applyHostParameter (index, value);
}

void CPlatterama::applyHostParameter (int index, float value)
{
    if (index == kAutomixLockIndex && value == kAutomixLockValue)
    {
        core.setAutomixLock();
        return;
    }

    core.commands().set (index, value, 1.0f, 1.0f);
}

void CPlatterama::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    for (const auto event : midi)
        core.queueHostMidi (event.data, event.numBytes);

    HostPosition position;
    if (auto* playHead = getPlayHead())
    {
        if (const auto info = playHead->getPosition())
        {
            position.valid = true;
            position.tempo = info->getBpm().orFallback (0.0);
            position.ppqPosition = info->getPpqPosition().orFallback (0.0);
            // Hosts that count in beats only still place the deck on their beat.
            if (const auto seconds = info->getTimeInSeconds())
                position.timeInSeconds = *seconds;
            else if (info->getPpqPosition() && position.tempo > 0.0)
                position.timeInSeconds = position.ppqPosition * 60.0 / position.tempo;
            position.isPlaying = info->getIsPlaying();
            if (const auto sig = info->getTimeSignature())
            {
                position.timeSigNumerator = sig->numerator;
                position.timeSigDenominator = sig->denominator;
            }
        }
    }

    core.processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                       buffer.getNumSamples(), getSampleRate(), position);
}

const juce::String CPlatterama::getInputChannelName (int channelIndex) const
{
    if (channelIndex == 0) return "Deck L";
    if (channelIndex == 1) return "Deck R";
    return juce::String (channelIndex + 1);
}

const juce::String CPlatterama::getOutputChannelName (int channelIndex) const
{
    return getInputChannelName (channelIndex);
}

juce::AudioProcessorEditor* CPlatterama::createEditor()
{
    return editorFactory ? editorFactory (*this) : nullptr;
}

void CPlatterama::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Hardware ports carry only exact three-byte channel messages; System Exclusive and
    // shorter messages never enter the queue. A port may wait for room; the host may not.
    if (message.getRawDataSize() != 3)
        return;

    const auto* bytes = message.getRawData();
    core.midiInputQueue().push (packMidi (bytes[0], bytes[1], bytes[2]));
}

} // namespace pt
