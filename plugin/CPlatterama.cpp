#include "plugin/CPlatterama.h"

#include "deck/Deck.h"
#include "engine/Automix.h"
#include "engine/CommandTable.h"
#include "plugin/CommandParameter.h"
#include "plugins/VstSlotState.h"

#include <algorithm>
#include <cmath>

namespace pt
{

CPlatterama::CPlatterama() : CPlatterama (Engine::Options {}) {}

CPlatterama::CPlatterama (Engine::Options options)
    : juce::AudioProcessor (stereoBuses()),
      core (std::move (options))
{
    addCommandParameters();
    noteMessageThread();
    noteActivity();
    openLibrary();
    if (auto* slot = core.vstSlot (0))
        slot->setPluginChangeListener ([this] { reportSlotLatency(); });
    reportSlotLatency();
}

// The deck records what it analyses and plays in the library even while no browser is
// open; a library that cannot be opened is told once and leaves the deck working.
void CPlatterama::openLibrary()
{
    songs = std::make_unique<SongManager> (SongManager::defaultFile(), [this] (const juce::String& problem)
                                           { core.userPrompt().notify ("Music Library", problem); });
    if (songs->isOpen())
    {
        link = std::make_unique<LibraryLink> (core, *songs);
        automixList = std::make_unique<LibraryAutomixList> (*songs);
        if (auto* a = core.automix())
            a->setListSource (automixList.get());
        browser = std::make_unique<LibraryBrowser> (*songs);
        browserCommands = std::make_unique<LibraryBrowserCommands> (core, *browser, folders);
    }
}

CPlatterama::~CPlatterama()
{
    // Shutdown is an order of its own, not the members' declaration order: first every
    // thread that can call into a member stops, while all of them are still alive. The
    // relay applies the host's last writes (a "Playlist Select" moves the browser, a
    // transport write reaches the engine) and ends; then nothing calls in from outside.
    relay.stop();
    if (auto* slot = core.vstSlot (0))
        slot->setPluginChangeListener (nullptr);
    // The browser's commands leave the engine before the browser they act on goes.
    browserCommands.reset();
    // Automix reads the library's list until here.
    if (auto* a = core.automix())
        a->setListSource (nullptr);
}

// The deck's output comes later by the slot's plug-in latency (its dry path is delayed to
// match), whether the slot is on or off: the host is told whenever the plug-in changes.
void CPlatterama::reportSlotLatency()
{
    const auto* slot = core.vstSlot (0);
    setLatencySamples (slot != nullptr ? slot->latencySamples() : 0);
}

namespace
{
    const char* const kStateRoot = "platteramaDeck";
}

void CPlatterama::getStateInformation (juce::MemoryBlock& out)
{
    out.reset();
    // What the host wrote just before it saves belongs in what it saves.
    waitForParameterWrites (kStateWaitMs);
    const auto* slot = core.vstSlot (0);
    auto slotXml = slot != nullptr ? VstSlotState::save (*slot) : nullptr;
    if (slotXml == nullptr)
        return;   // nothing of this instance to keep: the chunk stays empty

    juce::XmlElement root (kStateRoot);
    root.setAttribute ("version", 2000);
    root.addChildElement (slotXml.release());
    copyXmlToBinary (root, out);
}

void CPlatterama::setStateInformation (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    const auto root = getXmlFromBinary (data, size);
    if (root == nullptr || ! root->hasTagName (kStateRoot))
        return;   // not ours
    auto* slot = core.vstSlot (0);
    auto* slotXml = root->getChildByName (VstSlotState::kTag);
    if (slot == nullptr || slotXml == nullptr)
        return;
    juce::String error;
    // Only a plug-in the scanned list holds as sound is loaded into the host; one that is
    // gone, crashed its scan or was never scanned leaves the slot as it was, and says why.
    if (! VstSlotState::restore (*slot, *slotXml, error) && error.isNotEmpty())
        core.notifyUser ("VST slot", error);
}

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

void CPlatterama::noteActivity() noexcept
{
    lastActivityMs.store (juce::Time::getMillisecondCounter(), std::memory_order_release);
}

void CPlatterama::prepareToPlay (double sampleRate, int)
{
    noteMessageThread();
    core.prepareToPlay (sampleRate);
    reportSlotLatency();   // a new rate may change a plug-in's latency
    noteActivity();   // blocks follow: queued writes wait for the first
}

void CPlatterama::setHostParameter (int index, float value) noexcept
{
    // The automix lock is one atomic latch: set at once from any thread.
    if (index == kAutomixLockIndex && value == kAutomixLockValue)
    {
        core.setAutomixLock();
        return;
    }
    if (! HostParameterQueue::carries (index) || CommandTable::find (index) == nullptr)
        return;   // no command behind it: nothing to apply or to read back
    if (! std::isnan (value))
        lastWritten[size_t (index)].store (value, std::memory_order_relaxed);

    if (isMessageThread())
    {
        const auto write = hostWrites.noteWrite (index, value);
        applyHostParameter (index, value);
        hostWrites.markApplied (write);
        return;
    }

    hostWrites.push (index, value);

    // In case no block comes, the relay must look; it does by itself while it polls, so
    // the processing thread only posts to it (a system call) when it sleeps.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (! relayPolling.load (std::memory_order_seq_cst))
        relay.wake();
}

// JUCE asks under a mutex whether this is the message thread; a host's processing thread
// must not take it for every parameter write. The message thread is learnt where it is
// known and compared without a lock. On Linux the VST 2 wrapper lends the host's loading
// thread the message thread's role while it creates us, and hands it back to its own
// thread afterwards: construction learns the first, `prepareToPlay` (after the entry, before
// any block) the second, and the editor is always made on the message thread.
void CPlatterama::noteMessageThread() noexcept
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        messageThread.store (mm->getCurrentMessageThread(), std::memory_order_release);
}

bool CPlatterama::isMessageThread() const noexcept
{
    const auto known = messageThread.load (std::memory_order_acquire);
    return known != nullptr && known == juce::Thread::getCurrentThreadId();
}

float CPlatterama::hostParameterValue (int index) const
{
    // A host reads back in its own range: what the engine holds (or what waits to be
    // applied), within 0..1. A written NaN changes nothing, so it reads back what was before.
    float pending = 0.0f;
    if (hostWrites.pendingValue (index, pending) && ! std::isnan (pending))
        return std::clamp (pending, 0.0f, 1.0f);
    if (index == CommandIndex::PlaylistSelect && browser != nullptr)
    {
        // The selected row's place in the list, as a host writes it.
        const int rows = browser->rowCount(), row = browser->selectedRow();
        return rows > 1 && row >= 0 ? float (row) / float (rows - 1) : 0.0f;
    }
    if (hasNoTarget (index))
        return std::clamp (lastWritten[size_t (index)].load (std::memory_order_relaxed), 0.0f, 1.0f);
    return inHostRange (index, const_cast<Engine&> (core).commands().get (index));
}

bool CPlatterama::hasNoTarget (int index) const
{
    // Decks B to D are other instances; a slot without a plug-in has no parameters. A
    // host's lane on them still reads back what it wrote, so touch automation records it.
    const auto* command = CommandTable::find (index);
    if (command == nullptr || command->deck < 0)
        return false;
    if (command->family == CommandFamily::VstParam1 || command->family == CommandFamily::VstParam2)
    {
        const auto* slot = const_cast<Engine&> (core).vstSlot (command->deck);
        return slot == nullptr || ! slot->hasPlugin();
    }
    return command->deck > 0 && const_cast<Engine&> (core).deck (command->deck) == nullptr;
}

float CPlatterama::inHostRange (int index, float held) noexcept
{
    if (std::isnan (held))
        return 0.0f;
    if (const auto* command = CommandTable::find (index))
        switch (command->family)
        {
            // The pitch is kept inverted (the fader's top is slower, as scripts read it);
            // a host reads it the way it wrote it, so a lane records what was done.
            case CommandFamily::Pitch:
                held = 1.0f - held;
                break;
            // Size steppers hold a step 0..10: the host sees its place in that range.
            case CommandFamily::LoopSize:
            case CommandFamily::LoopMoveSize:
            case CommandFamily::SamplerLoopSize:
                held /= float (Deck::kMaxSizeIndex);
                break;
            default:
                break;
        }
    return std::clamp (held, 0.0f, 1.0f);
}

bool CPlatterama::waitForParameterWrites (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + std::uint32_t (std::max (timeoutMs, 0));
    while (hostWrites.hasWaitingWrites())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        relay.wake();
        juce::Thread::sleep (2);
    }
    const auto left = std::int64_t (end) - std::int64_t (juce::Time::getMillisecondCounter());
    return relay.waitUntilDrained (int (std::max<std::int64_t> (left, 0)));
}

void CPlatterama::applyHostParameter (int index, float value)
{
    if (index == CommandIndex::PlaylistSelect && browser != nullptr)
    {
        // A host's 0..1 lane cannot say "a step up" or "a step down" the way a MIDI
        // stepper's 0..127 does (below 64 is up): from a host the value is the place in
        // the shown list, 0 the first row and 1 the last, so automation selects both ways.
        // MIDI, scripts and the editor keep the stepper through the command set.
        const int rows = browser->rowCount();
        if (rows > 0)
            browser->select (int (std::lround (hostListPosition (value) * double (rows - 1))));
        return;
    }
    core.commands().set (index, value, 1.0f, 1.0f);
}

double CPlatterama::hostListPosition (float value) noexcept
{
    return value >= 0.0f ? std::min (double (value), 1.0) : 0.0;   // NaN and below 0: the first row
}

void CPlatterama::applyQueuedWrites() noexcept
{
    // The relay holds the drain only while no block ran for kIdleMs; a block that starts
    // in that instant leaves the writes to it.
    if (! hostWrites.tryBeginDrain())
        return;

    auto& commands = core.commands();
    bool handed = false;
    hostWrites.drain ([&] (const HostParameterQueue::Write& w)
    {
        if (! hostWrites.isNewer (w))
            return true;   // a newer write of this parameter was applied already

        const auto slot = size_t (w.index);
        // A transport write keeps its place behind anything the relay still holds (a Play
        // after a Load acts on the loaded track); mixer writes only behind their own.
        const bool relayHasEarlier = HostParameterQueue::after (handedOver[slot], hostWrites.appliedOrder (w.index))
                                  || (CommandSet::isTransportWrite (w.index) && (handed || relay.hasPending()));
        if (! relayHasEarlier && commands.canApplyLockFree (w.index))
        {
            commands.applyLockFree (w.index, w.value);
            hostWrites.markApplied (w);
            return true;
        }

        if (! relay.push (w))
            return false;   // the relay's ring is full: this and later writes wait, in order
        handedOver[slot] = w.order;
        handed = true;
        return true;
    });
    hostWrites.endDrain();

    if (handed)
        relay.wake();
}

void CPlatterama::applyRelayed (const HostParameterQueue::Write& w)
{
    if (hostWrites.isNewer (w))
        applyHostParameter (w.index, w.value);
    hostWrites.markApplied (w);
}

bool CPlatterama::relayIdleWork (bool ending)
{
    bool poll = drainWhileIdle (ending);
    relayPolling.store (poll, std::memory_order_seq_cst);
    if (! poll)
    {
        // A write pushed while this thread decided to sleep saw it still polling and
        // posted nothing: look once more.
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (hostWrites.hasWaitingWrites())
        {
            relayPolling.store (true, std::memory_order_seq_cst);
            poll = true;
        }
    }
    return poll;
}

bool CPlatterama::drainWhileIdle (bool ending)
{
    if (! hostWrites.hasWaitingWrites())
        return false;

    const auto quietFor = juce::Time::getMillisecondCounter() - lastActivityMs.load (std::memory_order_acquire);
    if (! ending && quietFor < kIdleMs)
        return true;   // a block is due: it applies them

    if (! hostWrites.tryBeginDrain())
        return true;   // a block is applying them right now

    relay.applyInbox();   // what the last block handed over was written first
    hostWrites.drain ([this] (const HostParameterQueue::Write& w)
    {
        applyRelayed (w);
        return true;
    });
    hostWrites.endDrain();
    return hostWrites.hasWaitingWrites();
}

void CPlatterama::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    noteActivity();
    applyQueuedWrites();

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
            position.ppqValid = info->getPpqPosition().hasValue();
            if (const auto bar = info->getPpqPositionOfLastBarStart())
            {
                position.barStartPpq = *bar;
                position.barStartValid = true;
            }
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
    messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    return editorFactory ? editorFactory (*this) : nullptr;
}

void CPlatterama::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Hardware ports carry only exact three-byte channel messages; System Exclusive and
    // shorter messages never enter the queue. The ports of a process share one system MIDI
    // thread, so a full queue drops (and counts) rather than holding every other port up.
    if (message.getRawDataSize() != 3)
        return;

    const auto* bytes = message.getRawData();
    core.midiInputQueue().tryPush (packMidi (bytes[0], bytes[1], bytes[2]));
}

} // namespace pt
