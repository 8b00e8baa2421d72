#pragma once
// The built-in controller support of one engine: the selected profile and controller
// deck, auto-detection from the MIDI port names with its log file, offering a found
// controller, and the input handler and output refresher that the MIDI threads run.
//
// The selection lives in the engine's live settings (persisted with the settings file)
// and takes effect at the next message and the next output pass. Auto-detection, offers
// and selection changes run on the message thread (or a command-line tool's thread);
// `handleMidiInput` on InMidiThread; `refresh` on OutMidiThread.

#include "midi/ControllerHost.h"
#include "midi/ControllerInputHandler.h"
#include "midi/ControllerOutputRefresher.h"
#include "midi/PackedMidi.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <utility>
#include <vector>

namespace pt
{

class Engine;

class ControllerSupport final : private ControllerHost
{
public:
    static constexpr const char* kLogFileName = "auto-detect-controllers.log";
    static constexpr const char* kNothingFoundTitle = "Auto Detect Controllers Info";
    static constexpr const char* kNothingFoundText = "No natively supported controllers found.";
    static constexpr const char* kOfferQuestion = "Do you want to use it?";

    explicit ControllerSupport (Engine& engine);

    /** The selected profile 0..49 (0: none). */
    int selectedProfile() const noexcept;
    /** Out-of-range profiles are ignored. */
    void selectProfile (int profile);

    /** The device deck (0..3) that drives this instance's deck. */
    int controllerDeck() const noexcept;
    void setControllerDeck (int deck);

    /** Runs auto-detection over the system's input ports: writes the log file, offers every
        match, saves the device list (unless told not to: ports that are not the user's)
        and says so when nothing matched. Returns the log. */
    juce::String autoDetect (bool saveDeviceList = true);

    /** Switches the port's input and output on and, when the profile is not the selected
        one, asks whether to use it (the no-questions flag takes the answer as OK). Until a
        prompt is installed (the start-up scan of a plug-in whose editor is not open yet)
        the question waits for it instead of being answered by nobody. */
    void offerController (int profile, const juce::String& portName, int inputIndex, const juce::String& foundText);

    /** Asks the questions that waited for a prompt (the engine calls this when one is
        installed). */
    void askPendingOffers();

    juce::File logFile() const;

    /** Works out which model variant of the selected profile the open input ports belong to
        (message thread: after a selection or a port is switched). */
    void updateVariant();
    int selectedVariant() const noexcept { return variant.load(); }

    /** InMidiThread: after the mapping, for every non-system message. */
    void handleMidiInput (const MidiMessage3& message) { input.handle (message); }
    /** InMidiThread: a system message, for the one profile that reads them. */
    void handleSystemMessage (const MidiMessage3& message) { input.handleSystemMessage (message); }
    /** OutMidiThread: one output pass. */
    void refresh (std::uint32_t tick) { output.refresh (tick); }

    ControllerInputHandler& inputHandler() noexcept { return input; }
    ControllerOutputRefresher& outputRefresher() noexcept { return output; }

private:
    // ControllerHost
    void set (int index, float value, float param2, float param3) override;
    float get (int index) const override;
    bool automixActive() const override;
    void playLockedNotice() override;
    void timedJogTouch() override;
    float deckState (DeckState which, int number) const override;
    void send (const std::uint8_t* bytes, int numBytes) override;
    void pauseBetweenMessages (int milliseconds) override;

    void writePortList (juce::String& log) const;
    void ask (int profile, const juce::String& foundText);

    Engine& engine;
    RelaxedAtomic<std::uint8_t> variant { 0 };   // the model variant of the open ports
    ControllerInputHandler input;
    ControllerOutputRefresher output;

    std::mutex pendingLock;
    std::vector<std::pair<int, juce::String>> pendingOffers;   // profile, found text
};

} // namespace pt
