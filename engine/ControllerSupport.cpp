/*
 * Runs the built-in controller support for one engine and bridges it to the engine's MIDI ports,
 * command set and deck 0. The selected profile and controller deck are read from and written to
 * the engine's live settings, and the model variant is recomputed after any change to the
 * selection or the open inputs. Auto-detection matches lowercased input port names against the
 * profile detection rules. For each match it opens the port's input and output and then offers the
 * profile: directly, by a prompt, or by queueing the offer until a prompt exists. The private
 * ControllerHost overrides forward the handlers' requests to the engine.
 */
#include "engine/ControllerSupport.h"

#include "engine/Engine.h"
#include "midi/ControllerProfiles.h"

#ifndef PT_PROJECT_VERSION
 #define PT_PROJECT_VERSION "unknown"
#endif

namespace pt
{

namespace
{
    // Separator line that frames the before and after port lists in the log.
    constexpr const char* kFrame = "**********************************************************";
}

ControllerSupport::ControllerSupport (Engine& e)
    : engine (e),
      input (*this, e.live().selectedController, e.live().controllerDeck, &variant),
      output (*this, input, e.live().selectedController, e.live().controllerDeck, &variant)
{
    updateVariant();
}

void ControllerSupport::updateVariant()
{
    // The first open input that yields a nonzero variant wins; once one is found, later ports are
    // not asked. With no match the variant is 0.
    int found = 0;
    for (const auto& port : engine.midiDevices().openInputs())
        if (found == 0)
            found = ControllerProfiles::variantForPort (selectedProfile(), port.name.toRawUTF8());
    variant = static_cast<std::uint8_t> (found);
}

int ControllerSupport::selectedProfile() const noexcept
{
    return engine.live().selectedController.load();
}

void ControllerSupport::selectProfile (int profile)
{
    // Out-of-range profiles leave both the setting and the variant unchanged.
    if (profile >= 0 && profile < ControllerProfiles::kNumProfiles)
    {
        engine.live().selectedController = static_cast<std::int8_t> (profile);
        // The variant depends on the selected profile, so it is recomputed here.
        updateVariant();
    }
}

int ControllerSupport::controllerDeck() const noexcept
{
    return engine.live().controllerDeck.load();
}

void ControllerSupport::setControllerDeck (int deck)
{
    // Out-of-range decks are ignored silently.
    if (deck >= 0 && deck < ControllerProfiles::kNumDecks)
        engine.live().controllerDeck = static_cast<std::uint8_t> (deck);
}

juce::File ControllerSupport::logFile() const
{
    return juce::File (juce::String (engine.dataFolder().setup())).getChildFile (kLogFileName);
}

void ControllerSupport::writePortList (juce::String& log) const
{
    auto& devices = engine.midiDevices();
    const auto ins = devices.portSystem().inputNames();
    const auto outs = devices.portSystem().outputNames();
    // Index is the port's position in the system name list; the state column shows whether the
    // engine has that port open.
    for (int i = 0; i < ins.size(); ++i)
        log << "idx=" << i << " type=I state=" << (devices.isInputOpen (i) ? "ON" : "OFF") << " name=" << ins[i] << "\n";
    for (int i = 0; i < outs.size(); ++i)
        log << "idx=" << i << " type=O state=" << (devices.isOutputOpen (i) ? "ON" : "OFF") << " name=" << outs[i] << "\n";
}

juce::String ControllerSupport::autoDetect (bool saveDeviceList)
{
    auto& ports = engine.midiDevices().portSystem();
    const auto ins = ports.inputNames();
    const auto outs = ports.outputNames();

    juce::String log;
    log << "Platterama Auto Detect Controllers Log File\n"
        << "Version: " << PT_PROJECT_VERSION << "\n"
        << "Total MIDI I/O ports: " << (ins.size() + outs.size()) << "\n"
        << kFrame << "\n" << "List of MIDI I/O ports and state BEFORE auto-detect process" << "\n" << kFrame << "\n";
    writePortList (log);
    log << "Selected controller idx BEFORE auto-detect process: " << selectedProfile() << "\n"
        << "*** Starting auto-detect process ***\n";

    bool found = false;
    // A port that matches several rules produces one offer per rule, in rule order.
    for (int i = 0; i < ins.size(); ++i)
    {
        log << "Trying to find a match for the midi port: [" << ins[i] << "] \n";
        // Matching uses the lowercased port name with a case-sensitive contains, so only lowercase
        // rule substrings can match.
        const auto lower = ins[i].toLowerCase();
        for (const auto& rule : ControllerProfiles::detectionRules())
            if (lower.contains (rule.substring))
            {
                // Set on any match, even when the profile is already selected, so the
                // nothing-found notice appears only when no rule matched at all.
                found = true;
                log << rule.foundText << "\n";
                offerController (rule.profile, ins[i], i, rule.foundText);
            }
    }

    log << "*** End auto-detect process ***\n"
        << kFrame << "\n" << "List of MIDI I/O ports and state AFTER auto-detect process" << "\n" << kFrame << "\n";
    // Writing the port list again records which ports the offers switched on.
    writePortList (log);
    log << "Selected controller idx AFTER auto-detect process: " << selectedProfile() << "\n"
        << "EOF\n";

    logFile().replaceWithText (log, false, false, "\n");   // a failure to write is silent
    if (saveDeviceList)
        engine.saveMidiDeviceList();

    if (! found)
        engine.userPrompt().notify (kNothingFoundTitle, kNothingFoundText);
    return log;
}

void ControllerSupport::offerController (int profile, const juce::String& portName, int inputIndex, const juce::String& foundText)
{
    auto& devices = engine.midiDevices();
    // The input is enabled when its index is negative or the port is not open yet.
    if (inputIndex < 0 || ! devices.isInputOpen (inputIndex))
        devices.enableInput (portName, true, inputIndex);

    const auto outputName = MidiDevices::outputNameFor (portName);
    bool outputOpen = false;
    // Scans every open output for the name derived from the input port's name.
    for (const auto& open : devices.openOutputs())
        outputOpen = outputOpen || open.name == outputName;
    if (! outputOpen)
        devices.enableOutput (portName, true, -1);
    // Ports may have just been opened, and the variant depends on the open inputs.
    updateVariant();

    // Re-detecting the selected controller asks nothing.
    if (profile == selectedProfile())
        return;
    if (engine.noQuestions())
    {
        selectProfile (profile);
        return;
    }
    if (! engine.hasUserPrompt())
    {
        // Queued under the lock until askPendingOffers drains the queue.
        const std::lock_guard<std::mutex> g (pendingLock);
        pendingOffers.emplace_back (profile, foundText);
        return;
    }
    ask (profile, foundText);
}

void ControllerSupport::ask (int profile, const juce::String& foundText)
{
    // Only an OK answer changes the selection; Cancel leaves it as it was.
    engine.userPrompt().askOkCancel (foundText, kOfferQuestion, [this, profile] (bool ok)
    {
        if (ok)
            selectProfile (profile);
    });
}

void ControllerSupport::askPendingOffers()
{
    std::vector<std::pair<int, juce::String>> waiting;
    {
        const std::lock_guard<std::mutex> g (pendingLock);
        // Swapping empties the queue under the lock, so the prompts are raised without holding it.
        waiting.swap (pendingOffers);
    }
    // Offers whose profile has become the selected one since they were queued are dropped.
    for (const auto& [profile, foundText] : waiting)
        if (profile != selectedProfile())
            ask (profile, foundText);
}

// ControllerHost ------------------------------------------------------------------------

void ControllerSupport::set (int index, float value, float param2, float param3)
{
    engine.commands().set (index, value, param2, param3);
}

float ControllerSupport::get (int index) const
{
    return engine.commands().get (index);
}

bool ControllerSupport::automixActive() const
{
    return engine.isAutomixActive();
}

void ControllerSupport::playLockedNotice()
{
    engine.notifyNotice (0, CommandSet::kPlayLockedNotice);
}

void ControllerSupport::timedJogTouch()
{
    engine.transport().jogScratch (0, true, true);
}

float ControllerSupport::deckState (DeckState which, int number) const
{
    // Every state query reads deck 0, and a missing deck reads as 0.
    const auto* deck = engine.deck (0);
    if (deck == nullptr)
        return 0.0f;
    const auto flag = [] (bool b) { return b ? 1.0f : 0.0f; };
    switch (which)
    {
        case DeckState::LoopActive:  return flag (deck->loopMode.load() != 0);
        case DeckState::LoopInSet:   return flag (deck->loopInSet.load() != 0);
        case DeckState::LoopOutSet:  return flag (deck->loopOutSet.load() != 0);
        case DeckState::HotCueSet:
            // Cue numbers are 1-based; any number outside 1..cue count reads as 0.
            return number >= 1 && number <= int (deck->cues.size())
                     ? flag (deck->cues[size_t (number - 1)].load() != Deck::kEmptyCue) : 0.0f;
        case DeckState::CueHeld:     return flag (deck->cuePreview.load() != 0);
        case DeckState::JogTouched:  return flag (deck->scratchHold.load() != 0);
        case DeckState::PitchBend:   return float (deck->pitchBend.load());
        case DeckState::TrackPosition:
        {
            const auto frames = deck->frames();
            // Fraction of the track played, clamped to 0..1; for example position 44100 of 88200
            // frames gives 0.5, and a track with no frames gives 0.
            return frames > 0 ? float (std::clamp (deck->position.load() / double (frames), 0.0, 1.0)) : 0.0f;
        }
    }
    // Reached only for a value outside the listed enumerators.
    return 0.0f;
}

void ControllerSupport::send (const std::uint8_t* bytes, int numBytes)
{
    engine.midiDevices().sendToOutputs (bytes, numBytes);
}

void ControllerSupport::pauseBetweenMessages (int milliseconds)
{
    // Blocks the calling thread for the given time.
    juce::Thread::sleep (milliseconds);
}

} // namespace pt
