#pragma once
// The MIDI script engine: runs one user script (AngelScript) that receives MIDI from the
// ports chosen for it, drives the engine through the command set and may send MIDI back.
//
// What a script can reach is exactly the registered API: log, get, the four forms of set,
// sendMidiMessage and sendSysExMessage, with the standard string, array and math add-ons.
// Nothing opens files or processes. A script must define OnMidiMessageReceived,
// OnTimerCallback, OnStart and OnStop. OnStart and OnStop run on the thread that starts
// and stops the script; OnMidiMessageReceived on `InputControllerThread`, fed by the
// script's own ports through its own queue; OnTimerCallback on `TimerControllerThread`
// every 50 ms. The two threads run the script at the same time on their own contexts.
//
// A callback that runs longer than the time limit (500 ms unless set) is aborted through
// its context by a watchdog thread, reported once per callback and script run, and the
// next message is served: an endless loop never stalls the script's MIDI until someone
// stops it, and stopping never hangs.
//
// A script holds at most 64 MB (unless set): its arrays and strings are refused past that
// (a script exception), and the engine's own blocks are charged too. A script that goes
// past the limit is stopped as a whole, not just its callback, which frees what it held
// (ScriptMemory.h); it is reported once. The stop runs on a thread of its own, since
// neither script thread can stop itself.
//
// `#include` reads only files inside the script's own folder (or its subfolders): no
// absolute paths, no `..` or link leading out of it.
//
// `script_setup.xml` remembers the script's ports and file; every instance in the host
// shares it, so each writes back only what it changed (see ScriptSetupMerge). Messages for the user (log,
// compiler and run-time messages) go through `ScriptMessageBoxes`, one box at a time.
//
// Threads: start, stop, port switches and the setup file on the message thread (start and
// stop serialised by their own lock); device callbacks only push into the queue, never
// waiting (a full queue drops the message and counts it); the API is called from the
// script threads.

#include "midi/MappedCommands.h"
#include "midi/MidiPortSystem.h"
#include "midi/OpenMidiPorts.h"
#include "script/ScriptInputQueue.h"
#include "script/ScriptMemory.h"
#include "script/ScriptMessageBoxes.h"
#include "script/ScriptString.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef AS_DEBIAN_LIB
 #define AS_DEBIAN_LIB
#endif
#include <angelscript.h>

namespace pt
{

class MidiScriptEngine final
{
public:
    static constexpr const char* kSetupFileName = "script_setup.xml";
    static constexpr const char* kModuleName = "main_module";
    static constexpr const char* kMessageTitle = "Midi Scripting Message";
    static constexpr const char* kLogTitle = "Midi Scripting Log Message";
    static constexpr const char* kInternalPortName = "Internal PT device";
    static constexpr const char* kNoDeviceName = "NoDeviceName";
    static constexpr int kTimerPeriodMs = 50;
    static constexpr int kDefaultCallbackLimitMs = 500;
    static constexpr std::int64_t kDefaultMemoryLimit = ScriptMemoryAccount::kDefaultLimit;

    /** `headerText` is supplied for `#include "pt_commands.h"` when no such file lies
        beside the script. */
    MidiScriptEngine (MidiPortSystem& ports, std::string headerText);
    ~MidiScriptEngine();

    MidiScriptEngine (const MidiScriptEngine&) = delete;
    MidiScriptEngine& operator= (const MidiScriptEngine&) = delete;

    //==== Wiring ===========================================================================
    /** The command set the API drives; nullptr detaches (every API call then does nothing). */
    void attach (MappedCommands* commands) noexcept { target.store (commands, std::memory_order_release); }
    ScriptMessageBoxes& messageBoxes() noexcept { return boxes; }
    /** How long one callback may run before it is aborted (at least 10 ms). */
    void setCallbackTimeLimit (int milliseconds) noexcept;
    /** How much memory the script may hold. */
    void setMemoryLimit (std::int64_t bytes) noexcept { memory->setLimit (bytes); }
    /** What the script's builds and runs hold now. */
    std::int64_t memoryInUse() const noexcept { return memory->bytesInUse(); }

    //==== Start and stop ===================================================================
    enum class Threads { Start, None };
    /** Stops the running script, then builds `file`, finds the callbacks, runs OnStart and
        (unless `Threads::None`, for offline renders that call the callbacks themselves)
        starts both threads. False when the script did not start (messages were shown). */
    bool start (const juce::File& file, Threads threads = Threads::Start);
    /** Stops both threads (aborting a callback that does not return), runs OnStop and
        releases the contexts. Does nothing when stopped. */
    void stop();
    bool isRunning() const noexcept { return running.load(); }
    juce::File scriptFile() const;

    /** Builds `file` without running anything; the messages go to `messages` (in the
        message box's format). True when it builds with all four callbacks. */
    bool check (const juce::File& file, juce::StringArray& messages);

    /** Offline: run the MIDI callback, or the timer callback, once on the calling thread.
        Only while running without threads. */
    void runMidiCallbackNow (const ScriptMidiMessage& message);
    void runTimerCallbackNow();

    //==== The script's ports ===============================================================
    void enableInput (const juce::String& name, bool on, int deviceIndex = -1) { openPorts.enableInput (name, on, deviceIndex); }
    void enableOutput (const juce::String& name, bool on, int deviceIndex = -1) { openPorts.enableOutput (name, on, deviceIndex); }
    bool isInputOpen (int deviceIndex) const { return openPorts.isInputOpen (deviceIndex); }
    bool isOutputOpen (int deviceIndex) const { return openPorts.isOutputOpen (deviceIndex); }
    juce::StringArray openInputNames() const;
    juce::StringArray openOutputNames() const;
    MidiPortSystem& portSystem() noexcept { return ports; }

    /** Queues a message as a device callback does (tests, the host): dropped and counted
        when the queue is full. */
    void pushMessage (ScriptMidiMessage message) { queue.push (std::move (message)); }
    /** Messages from the script's ports dropped because the script fell behind. */
    std::uint64_t midiMessagesDropped() const noexcept { return queue.droppedCount(); }

    //==== Setup file =======================================================================
    /** Reads the setup, opens the remembered ports that are present and starts the named
        script. A missing or foreign file starts nothing and opens nothing. What the setup
        then remembers is the base that later changes are measured from (before any load,
        a setup that remembers nothing). */
    void loadSetup (const juce::File& setupFile);
    /** Writes the ports and script this engine changed since the base into the setup as
        the file holds it now (another instance's ports stay); a missing or unreadable file
        gets this engine's setup whole (an unreadable one is kept aside). What was written
        becomes the base. */
    bool saveSetup (const juce::File& setupFile) const;
    /** Whether the ports or script differ from the base. */
    bool hasSetupChanges() const;
    std::unique_ptr<juce::XmlElement> setupXml() const;

    //==== State for the page and tests =====================================================
    /** The last message handed to the script, packed (status, data << 8, value << 16). */
    std::uint32_t lastMessage() const noexcept { return lastPacked.load (std::memory_order_relaxed); }
    std::uint64_t midiCallbacksRun() const noexcept { return midiRuns.load (std::memory_order_acquire); }
    std::uint64_t timerCallbacksRun() const noexcept { return timerRuns.load (std::memory_order_acquire); }
    std::uint64_t callbacksAborted() const noexcept { return aborts.load (std::memory_order_acquire); }

    /** The compiler/run-time message text: section, " (Ln ", row, ", Col ", column,
        ") : ", message, and for errors the closing sentence. */
    static juce::String messageText (const juce::String& section, int row, int column,
                                     const juce::String& message, asEMsgType type);

private:
    class InputControllerThread;
    class TimerControllerThread;
    class Watchdog;
    class Stopper;
    enum Slot { MidiSlot = 0, TimerSlot = 1, StartStopSlot = 2, kNumSlots = 3 };

    /** The callback of one open input: the script is told which port a message came from. */
    struct PortCallback final : MidiPortSystem::InputCallback
    {
        PortCallback (MidiScriptEngine& e, juce::String n) : owner (e), name (std::move (n)) {}
        void handleIncomingBytes (const std::uint8_t* bytes, int numBytes) noexcept override
        {
            owner.handleIncomingBytes (bytes, numBytes, name);
        }
        MidiScriptEngine& owner;
        const juce::String name;
    };
    void handleIncomingBytes (const std::uint8_t* bytes, int numBytes, const juce::String& portName) noexcept;

    struct Callbacks
    {
        asIScriptFunction* onMidi = nullptr;
        asIScriptFunction* onTimer = nullptr;
        asIScriptFunction* onStart = nullptr;
        asIScriptFunction* onStop = nullptr;
    };
    /** Builds `file` into `moduleName` and finds the four callbacks; false (with the
        messages written) when it does not build or one is missing. */
    bool build (const juce::File& file, const char* moduleName, Callbacks& found);
    void stopLocked();
    /** Runs a prepared context under the watchdog; reports exceptions and aborts. */
    void execute (Slot slot, asIScriptContext* context, const char* callbackName);
    void serveMessage (const ScriptMidiMessage& message);
    void runTimer();
    void report (const juce::String& text, asEMsgType type);
    /** The script went past its memory limit in `callbackName`: no callback runs any more,
        the running ones are aborted and the stopper stops the script. */
    void haltForMemory (asIScriptContext* context, const char* callbackName);
    /** On the stopper's thread: stops run `generation` if it is still the running one. */
    void stopOverrunRun (std::uint64_t generation);

    // The API --------------------------------------------------------------------------------
    void scriptLog (const ScriptString& text);
    float scriptGet (int index);
    void scriptSet1 (int index);
    void scriptSet2 (int index, float p1);
    void scriptSet3 (int index, float p1, float p2);
    void scriptSet4 (int index, float p1, float p2, float p3);
    void scriptSendMidiMessage (int status, int data, int value);
    void scriptSendSysExMessage (const ScriptString& text);
    void messageCallback (const asSMessageInfo* message);

    /** Charged with what the engine and scripts allocate; made before the engine and
        released after it (ScriptMemory.h keeps it while blocks remain). */
    struct AccountHolder
    {
        ScriptMemoryAccount* account = ScriptMemoryAccount::create();
        ~AccountHolder() { account->release(); }
        ScriptMemoryAccount* operator->() const noexcept { return account; }
    } memory;

    std::atomic<MappedCommands*> target { nullptr };
    MidiPortSystem& ports;
    std::string header;
    asIScriptEngine* engine = nullptr;
    std::array<asIScriptContext*, kNumSlots> contexts {};
    asIScriptFunction* onMidi = nullptr;
    asIScriptFunction* onTimer = nullptr;
    asIScriptFunction* onStart = nullptr;
    asIScriptFunction* onStop = nullptr;

    OpenMidiPorts openPorts;

    ScriptInputQueue queue;
    std::atomic<std::uint32_t> lastPacked { 0 };
    std::array<std::atomic<std::int32_t>, 32768> sentValues;

    std::unique_ptr<InputControllerThread> inputThread;
    std::unique_ptr<TimerControllerThread> timerThread;
    std::unique_ptr<Watchdog> watchdog;
    std::unique_ptr<Stopper> stopper;
    juce::CriticalSection startStopLock;

    std::atomic<bool> running { false };
    std::atomic<int> callbackLimitMs { kDefaultCallbackLimitMs };
    std::atomic<std::uint64_t> midiRuns { 0 }, timerRuns { 0 }, aborts { 0 };
    std::array<std::atomic<bool>, kNumSlots> abortReported {};
    std::atomic<bool> haltedForMemory { false };
    std::atomic<std::uint64_t> runGeneration { 0 };
    mutable std::mutex fileLock;
    juce::File currentFile;
    // The setup as last read or written (null: nothing remembered); message thread.
    mutable std::mutex setupLock;
    mutable std::unique_ptr<juce::XmlElement> setupBase;
    std::atomic<bool> collectingCheck { false };
    juce::StringArray checkMessages;   // while collectingCheck
    ScriptMessageBoxes boxes;
};

} // namespace pt
