/*
 * Runs one user AngelScript controller script against MIDI input and a timer. start builds the
 * script into a module that sees only the registered API, looks up its four callbacks, gives each
 * slot a context and runs OnStart. The input thread then feeds queued messages to
 * OnMidiMessageReceived and the timer thread calls OnTimerCallback, each through execute, which
 * brackets every call with the watchdog. A memory overrun hands the stop to the stopper thread.
 * startStopLock serialises start, stop, check and the stopper's stop, and runGeneration keeps a
 * stale stop request from reaching a later run.
 */
#include "script/MidiScriptEngine.h"

#include "midi/PackedMidi.h"

#include <angelscript/scriptarray.h>
#include <angelscript/scriptbuilder.h>
#include <angelscript/scriptmath.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

using namespace AngelScript;

namespace pt
{

namespace
{
    // build looks these up in the built module; a script must define all four with exactly these
    // signatures, or the build is refused.
    const char* const kOnMidiDecl = "void OnMidiMessageReceived(const string &in name, int status, int data, int value)";
    const char* const kOnTimerDecl = "void OnTimerCallback()";
    const char* const kOnStartDecl = "void OnStart()";
    const char* const kOnStopDecl = "void OnStop()";
    const char* const kCheckModuleName = "check_module";

    /** The texts of a missing callback, in lookup order (the last two without a blank
        before the quote, as users of older versions know them). */
    const char* const kMissingTexts[] = {
        "Cannot find function 'void OnMidiMessageReceived(std::string &in name, int status, int data, int value)'",
        "Cannot find function 'void OnTimerCallback()'",
        "Cannot find function'void OnStart()'",
        "Cannot find function'void OnStop()'",
    };

    // The value of one hex digit in either case, or -1 for any other character.
    int hexDigit (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** What the include callback needs: the built-in header and the folder a script may
        read from. */
    struct IncludeScope
    {
        const std::string* header = nullptr;
        std::filesystem::path folder;   // canonical
    };

    /** True when `path` (canonical) lies inside `folder` (canonical). */
    bool isInside (const std::filesystem::path& path, const std::filesystem::path& folder)
    {
        // Walks the folder's components alongside the path's, and each must match in order.
        // Example: folder /a/b with path /a/b/c.as matches, while /a/bc fails at "bc" against "b".
        auto p = path.begin();
        for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
            if (p == path.end() || *p != *f)
                return false;
        // The path needs at least one component more than the folder, so the folder itself does
        // not count as inside.
        return p != path.end();
    }

    /** `#include "pt_commands.h"` finds the file beside the script; without one there, the
        header built into the program stands in, so a script runs wherever it is kept. Only
        files inside the script's folder are read: no absolute path, and no `..` or link
        that leads out of it. */
    int includeCallback (const char* include, const char* from, CScriptBuilder* builder, void* userParam)
    {
        namespace fs = std::filesystem;
        // userParam is the IncludeScope that build passes to SetIncludeCallback; it lives for the
        // whole build.
        const auto& scope = *static_cast<const IncludeScope*> (userParam);
        const fs::path name (include);
        auto refuse = [&] (const char* why)
        {
            builder->GetEngine()->WriteMessage (from, 0, 0, asMSGTYPE_ERROR,
                                                (std::string ("Cannot include '") + include + "': " + why).c_str());
            return -1;
        };
        // Absolute or rooted names are refused before any lookup.
        if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory())
            return refuse ("only files in the script's own folder can be included");

        std::error_code error;
        // A relative name resolves against the including section's folder, so a nested include is
        // relative to the file that includes it.
        const auto fromPath = fs::absolute (fs::path (from), error).parent_path();
        const auto wanted = (fromPath / name).lexically_normal();
        if (! fs::exists (wanted, error))
        {
            // Only a missing pt_commands.h whose would-be location still lies in the script's
            // folder gets the built-in header. weakly_canonical resolves the existing part of the
            // path, so "../pt_commands.h" lands outside the folder and is refused.
            if (name.filename() == "pt_commands.h" && isInside (fs::weakly_canonical (wanted, error), scope.folder))
                return builder->AddSectionFromMemory ("pt_commands.h", scope.header->c_str(), unsigned (scope.header->size()));
            return refuse ("no such file in the script's folder");
        }
        // canonical follows links, so a link inside the folder that points out of it fails
        // isInside.
        const auto real = fs::canonical (wanted, error);
        // A failed canonical sets error and is refused too, as are directories and other files
        // that are not regular.
        if (error || ! isInside (real, scope.folder) || ! fs::is_regular_file (real, error))
            return refuse ("only files in the script's own folder can be included");
        return builder->AddSectionFromFile (real.string().c_str());
    }
} // namespace

//==============================================================================
/** Aborts a callback that has run longer than the limit, through its context. A context is
    aborted only while its callback is still the one that began (the slot's lock orders the
    check against the callback's end), so a later callback is never hit by an old verdict. */
class MidiScriptEngine::Watchdog final : public juce::Thread
{
public:
    explicit Watchdog (MidiScriptEngine& e) : juce::Thread ("ScriptWatchdog"), owner (e) {}
    ~Watchdog() override { stopThread (2000); }

    // Called on the slot's own thread just before Execute; resetting aborted under the lock gives
    // this run a fresh verdict.
    void begin (Slot slot, asIScriptContext* context)
    {
        auto& s = slots[size_t (slot)];
        const std::lock_guard<std::mutex> l (s.lock);
        s.context = context;
        s.started = std::chrono::steady_clock::now();
        s.active = true;
        s.aborted = false;
    }

    /** True when the watchdog aborted this run. */
    bool end (Slot slot)
    {
        // context is cleared under the same lock, so once end returns, run can no longer abort
        // this context.
        auto& s = slots[size_t (slot)];
        const std::lock_guard<std::mutex> l (s.lock);
        s.active = false;
        s.context = nullptr;
        return s.aborted;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // The limit is read again on each pass, so a new setCallbackTimeLimit value applies
            // from the next check on.
            const auto limit = std::chrono::milliseconds (owner.callbackLimitMs.load());
            const auto now = std::chrono::steady_clock::now();
            for (auto& s : slots)
            {
                const std::lock_guard<std::mutex> l (s.lock);
                // A memory overrun aborts every active callback, not only the one that went over.
                if (s.active && ! s.aborted && (now - s.started > limit || owner.memory->overrun()))
                {
                    s.context->Abort();
                    s.aborted = true;
                }
            }
            // The checks repeat about every 10 ms, so a callback can run roughly that much past
            // its limit before it is aborted.
            wait (10);
        }
    }

private:
    struct SlotState
    {
        std::mutex lock;
        asIScriptContext* context = nullptr;
        std::chrono::steady_clock::time_point started;
        bool active = false, aborted = false;
    };

    MidiScriptEngine& owner;
    std::array<SlotState, kNumSlots> slots;
};

/** Serves the script's queue: each message to OnMidiMessageReceived, back to back while
    messages wait (a jog wheel sends thousands a second), sleeping only on an empty queue. */
class MidiScriptEngine::InputControllerThread final : public juce::Thread
{
public:
    explicit InputControllerThread (MidiScriptEngine& e) : juce::Thread ("InputControllerThread"), owner (e) {}
    ~InputControllerThread() override { stopThread (6000); }

    void run() override
    {
        while (! threadShouldExit())
        {
            ScriptMidiMessage message;
            // pop waits at most 100 ms, so the exit flag is seen even with no input; a message
            // popped after the stop request, such as the wake-up stopLocked pushes, is dropped
            // unserved.
            if (! owner.queue.pop (message, 100) || threadShouldExit())
                continue;
            owner.serveMessage (message);
        }
        // Frees AngelScript's per-thread data before this thread ends.
        asThreadCleanup();
    }

private:
    MidiScriptEngine& owner;
};

/** Runs OnTimerCallback every 50 ms plus the callback's own running time. */
class MidiScriptEngine::TimerControllerThread final : public juce::Thread
{
public:
    explicit TimerControllerThread (MidiScriptEngine& e) : juce::Thread ("TimerControllerThread"), owner (e) {}
    ~TimerControllerThread() override { stopThread (6000); }

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.runTimer();
            // notify ends this wait early, which stopLocked uses so a stop does not wait out the
            // period.
            wait (kTimerPeriodMs);
        }
        asThreadCleanup();
    }

private:
    MidiScriptEngine& owner;
};

/** Stops a script that went past its memory limit: neither script thread can stop the
    script it runs, so this thread does, on request. */
class MidiScriptEngine::Stopper final : public juce::Thread
{
public:
    // Started at once and idle until a request arrives; unlike the script threads, it lives across
    // runs.
    explicit Stopper (MidiScriptEngine& e) : juce::Thread ("ScriptStopper"), owner (e) { startThread(); }
    ~Stopper() override { stopThread (10000); }

    void request (std::uint64_t generation)
    {
        // Only the latest generation is kept, and 0 in requested means nothing is pending.
        requested.store (generation);
        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Sleeps until request notifies it.
            wait (-1);
            if (threadShouldExit())
                break;
            // exchange(0) consumes the request, so one request leads to at most one stop.
            if (const auto generation = requested.exchange (0); generation != 0)
                owner.stopOverrunRun (generation);
        }
        asThreadCleanup();   // stopping a script touched the engine from this thread
    }

private:
    MidiScriptEngine& owner;
    std::atomic<std::uint64_t> requested { 0 };
};

//==============================================================================
MidiScriptEngine::MidiScriptEngine (MidiPortSystem& p, std::string headerText)
    : ports (p), header (std::move (headerText)),
      openPorts (p, [this] (const juce::String& portName) { return std::make_unique<PortCallback> (*this, portName); })
{
    for (auto& v : sentValues)
        v.store (0x01010101, std::memory_order_relaxed);

    installScriptAllocators();   // before the first AngelScript call of the process
    // The engine is used from several threads (input, timer, stopper and the caller's), which
    // AngelScript must be prepared for before they touch it.
    asPrepareMultithread();
    engine = asCreateScriptEngine();
    // Compiler and runtime messages reach messageCallback, which either collects them for check or
    // posts them as boxes.
    engine->SetMessageCallback (asMETHOD (MidiScriptEngine, messageCallback), this, asCALL_THISCALL);
    registerScriptString (engine);
    RegisterScriptArray (engine, true);
    RegisterScriptMath (engine);

    // Exactly the script API: nothing here reaches files, processes or the engine's insides.
    engine->RegisterGlobalFunction ("void log(const string &in)", asMETHOD (MidiScriptEngine, scriptLog), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("float get(int index)", asMETHOD (MidiScriptEngine, scriptGet), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void set(int index)", asMETHOD (MidiScriptEngine, scriptSet1), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void set(int index, float param1)", asMETHOD (MidiScriptEngine, scriptSet2), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void set(int index, float param1, float param2)", asMETHOD (MidiScriptEngine, scriptSet3), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void set(int index, float param1, float param2, float param3)", asMETHOD (MidiScriptEngine, scriptSet4), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void sendMidiMessage(int status, int data, int value)", asMETHOD (MidiScriptEngine, scriptSendMidiMessage), asCALL_THISCALL_ASGLOBAL, this);
    engine->RegisterGlobalFunction ("void sendSysExMessage(const string &in)", asMETHOD (MidiScriptEngine, scriptSendSysExMessage), asCALL_THISCALL_ASGLOBAL, this);

    // The two script threads are created here but started only by start; the watchdog is also
    // started by start, and the stopper starts itself.
    inputThread = std::make_unique<InputControllerThread> (*this);
    timerThread = std::make_unique<TimerControllerThread> (*this);
    watchdog = std::make_unique<Watchdog> (*this);
    stopper = std::make_unique<Stopper> (*this);
}

MidiScriptEngine::~MidiScriptEngine()
{
    // stop runs OnStop while the threads, watchdog and engine all still exist.
    stop();
    stopper.reset();   // after the stop: a script going past its memory in OnStop still asks it
    openPorts.closeAll();
    // stop has already ended these threads; they are destroyed before the engine is shut down.
    inputThread.reset();
    timerThread.reset();
    watchdog.reset();
    // The engine goes last, after every thread that could call into it has ended.
    engine->ShutDownAndRelease();
    // Frees AngelScript's data for the destroying thread.
    asThreadCleanup();
}

void MidiScriptEngine::setCallbackTimeLimit (int milliseconds) noexcept
{
    // Values under 10 ms become 10, so 0 or -5 both give 10.
    callbackLimitMs.store (std::max (10, milliseconds));
}

juce::File MidiScriptEngine::scriptFile() const
{
    // fileLock is needed because start writes currentFile while other threads may read it.
    const std::lock_guard<std::mutex> l (fileLock);
    return currentFile;
}

//==============================================================================
juce::String MidiScriptEngine::messageText (const juce::String& section, int row, int column,
                                            const juce::String& message, asEMsgType type)
{
    juce::String text;
    // Example: section "a.as", row 3, column 7 and message "x" give "a.as (Ln 3, Col 7) : x"; the
    // correction hint is added for errors only.
    text << section << " (Ln " << row << ", Col " << column << ") : " << message;
    if (type == asMSGTYPE_ERROR)
        text << "\n\nPlease correct the errors in the script and try again.";
    return text;
}

void MidiScriptEngine::messageCallback (const asSMessageInfo* m)
{
    const auto text = messageText (juce::String::fromUTF8 (m->section), m->row, m->col,
                                   juce::String::fromUTF8 (m->message), m->type);
    // While check runs, messages are collected instead of shown, and check hands them back to its
    // caller.
    if (collectingCheck.load())
    {
        checkMessages.add (text);
        return;
    }
    // Everything but information, meaning warnings and errors, gets the warning icon.
    boxes.post (kMessageTitle, text, m->type == asMSGTYPE_INFORMATION ? ScriptMessageSink::Icon::Info
                                                                       : ScriptMessageSink::Icon::Warning);
}

void MidiScriptEngine::report (const juce::String& text, asEMsgType type)
{
    boxes.post (kMessageTitle, text, type == asMSGTYPE_INFORMATION ? ScriptMessageSink::Icon::Info
                                                                   : ScriptMessageSink::Icon::Warning);
}

//==============================================================================
bool MidiScriptEngine::build (const juce::File& file, const char* moduleName, Callbacks& found)
{
    // found is cleared first, so a failed build never leaves callbacks from an earlier attempt.
    found = {};
    const ScopedScriptMemory charged (memory.account);
    IncludeScope scope;
    scope.header = &header;
    std::error_code error;
    // The folder is made canonical so it can be compared component by component with the canonical
    // paths of includes.
    scope.folder = std::filesystem::canonical (file.getParentDirectory().getFullPathName().toStdString(), error);
    CScriptBuilder builder;
    builder.SetIncludeCallback (includeCallback, &scope);
    // Each step reports its own errors through messageCallback; any negative result ends the build
    // with found empty.
    if (builder.StartNewModule (engine, moduleName) < 0)
        return false;
    if (builder.AddSectionFromFile (file.getFullPathName().toRawUTF8()) < 0)
        return false;
    if (builder.BuildModule() < 0)
        return false;
    auto* module = engine->GetModule (moduleName);
    if (module == nullptr)
        return false;

    // The slots follow the order of kMissingTexts, so index i picks the matching missing-callback
    // text.
    asIScriptFunction** slots[] = { &found.onMidi, &found.onTimer, &found.onStart, &found.onStop };
    const char* decls[] = { kOnMidiDecl, kOnTimerDecl, kOnStartDecl, kOnStopDecl };
    for (int i = 0; i < 4; ++i)
    {
        *slots[i] = module->GetFunctionByDecl (decls[i]);
        if (*slots[i] == nullptr)
        {
            engine->WriteMessage (file.getFullPathName().toRawUTF8(), 0, 0, asMSGTYPE_ERROR, kMissingTexts[i]);
            // A single missing callback fails the whole build, even when the others were found.
            found = {};
            return false;
        }
    }
    return true;
}

bool MidiScriptEngine::check (const juce::File& file, juce::StringArray& messages)
{
    // Holding startStopLock keeps a check from overlapping a start, a stop or another check.
    const juce::ScopedLock sl (startStopLock);
    // A running script keeps its module and callbacks: the check builds a module of its own.
    checkMessages.clear();
    collectingCheck = true;
    Callbacks found;
    const bool ok = build (file, kCheckModuleName, found);
    collectingCheck = false;
    // The check module is discarded whether or not the build succeeded.
    engine->DiscardModule (kCheckModuleName);
    messages = checkMessages;
    checkMessages.clear();
    return ok;
}

bool MidiScriptEngine::start (const juce::File& file, Threads threads)
{
    const juce::ScopedLock sl (startStopLock);
    // Any running script is stopped, with its OnStop, before the new one is built.
    stopLocked();
    // The overrun and halt flags are reset, so the new script begins unmarked.
    memory->clearOverrun();
    haltedForMemory = false;
    {
        const std::lock_guard<std::mutex> l (fileLock);
        currentFile = file;
    }

    Callbacks found;
    if (! build (file, kModuleName, found))
    {
        // A failed build leaves no module and running stays false, so nothing is served.
        engine->DiscardModule (kModuleName);
        return false;
    }
    onMidi = found.onMidi;
    onTimer = found.onTimer;
    onStart = found.onStart;
    onStop = found.onStop;

    // Each slot gets a fresh context; stopLocked releases them all.
    for (auto& c : contexts)
        c = engine->CreateContext();
    for (auto& v : sentValues)
        v.store (0x01010101, std::memory_order_relaxed);   // no 7-bit value: the first send of every pair goes out
    for (auto& r : abortReported)
        r.store (false);
    // Messages queued for the previous script are dropped.
    queue.clear();
    // A new generation turns any stop request still pending for the previous run into a no-op in
    // stopOverrunRun.
    runGeneration.fetch_add (1);

    // The watchdog runs before OnStart, so OnStart is time-limited like the other callbacks.
    watchdog->startThread();
    running = true;
    // OnStart runs on the calling thread, before the input and timer threads begin.
    if (contexts[StartStopSlot]->Prepare (onStart) >= 0)
        execute (StartStopSlot, contexts[StartStopSlot], "OnStart");

    // With any other Threads value, callbacks run only when runMidiCallbackNow and
    // runTimerCallbackNow are called.
    if (threads == Threads::Start)
    {
        inputThread->startThread();
        timerThread->startThread();
    }
    // Returns true even when OnStart threw or was aborted; execute reports those cases.
    return true;
}

void MidiScriptEngine::stop()
{
    const juce::ScopedLock sl (startStopLock);
    stopLocked();
}

void MidiScriptEngine::stopLocked()
{
    // Both threads are asked at once, and the input thread is woken at once by a message
    // from the internal port (it is not served): a stop takes as long as the callbacks
    // that are running, not a fixed pause. The waits then give up after 1 + 5 s and 5 s,
    // aborting a callback that never returns (the watchdog normally has done so long before).
    const bool inputRunning = inputThread->isThreadRunning(), timerRunning = timerThread->isThreadRunning();
    inputThread->signalThreadShouldExit();
    timerThread->signalThreadShouldExit();
    timerThread->notify();
    if (inputRunning)
    {
        queue.tryPush ({ 0, 0, 0, kInternalPortName });
        if (! inputThread->waitForThreadToExit (1000))
        {
            queue.tryPush ({ 0, 0, 0, kInternalPortName });
            if (! inputThread->waitForThreadToExit (5000))
            {
                // Abort makes the stuck callback return, and stopThread then gives the thread one
                // more second before forcing it to end.
                contexts[MidiSlot]->Abort();
                inputThread->stopThread (1000);
            }
        }
    }
    if (timerRunning && ! timerThread->waitForThreadToExit (5000))
    {
        contexts[TimerSlot]->Abort();
        timerThread->stopThread (1000);
    }

    // A script stopped for its memory does not run again, not even its OnStop.
    if (contexts[StartStopSlot] != nullptr && onStop != nullptr && ! haltedForMemory.load())
        if (contexts[StartStopSlot]->Prepare (onStop) >= 0)
            execute (StartStopSlot, contexts[StartStopSlot], "OnStop");

    running = false;
    // The watchdog stops only after OnStop has run, so OnStop is time-limited too.
    watchdog->stopThread (2000);
    // The contexts are released only after every thread that uses them has ended.
    for (auto& c : contexts)
        if (c != nullptr)
        {
            c->Release();
            c = nullptr;
        }
    // With the callbacks cleared, serveMessage and runTimer do nothing until the next start.
    onMidi = onTimer = onStart = onStop = nullptr;
    engine->DiscardModule (kModuleName);
    queue.clear();
}

//==============================================================================
void MidiScriptEngine::execute (Slot slot, asIScriptContext* context, const char* callbackName)
{
    // begin comes before Execute and end after it, so the watchdog sees this call only while it
    // runs.
    watchdog->begin (slot, context);
    int result = 0;
    {
        const ScopedScriptMemory charged (memory.account);
        result = context->Execute();
    }
    // The verdict is collected right after Execute, so a late abort cannot carry over to the next
    // call on this slot.
    const bool abortedByWatchdog = watchdog->end (slot);

    // A memory overrun takes precedence: the script is halted and no exception or timeout is
    // reported for this call.
    if (memory->overrun())
    {
        haltForMemory (context, callbackName);
        return;
    }
    if (result == asEXECUTION_EXCEPTION)
    {
        int column = 0;
        const char* section = nullptr;
        // The row and column of the throw; a null section prints as empty.
        const int row = context->GetExceptionLineNumber (&column, &section);
        report (messageText (juce::String::fromUTF8 (section != nullptr ? section : ""), row, column,
                             juce::String ("Script exception in ") + callbackName + ": "
                                 + juce::String::fromUTF8 (context->GetExceptionString()),
                             asMSGTYPE_ERROR),
                asMSGTYPE_ERROR);
    }
    else if (result == asEXECUTION_ABORTED && abortedByWatchdog)
    {
        // An abort the watchdog did not cause, such as one from stopLocked or haltForMemory, is
        // neither counted nor reported.
        aborts.fetch_add (1, std::memory_order_acq_rel);
        // start resets abortReported, so each slot reports only its first timeout in each run.
        if (! abortReported[size_t (slot)].exchange (true))
        {
            int column = 0;
            const char* section = nullptr;
            const int row = context->GetLineNumber (0, &column, &section);
            report (messageText (juce::String::fromUTF8 (section != nullptr ? section : ""), row, column,
                                 juce::String (callbackName) + " ran longer than " + juce::String (callbackLimitMs.load())
                                     + " ms and was stopped. The script keeps running and the next calls are served;"
                                       " this is reported once.",
                                 asMSGTYPE_ERROR),
                    asMSGTYPE_ERROR);
        }
    }
}

void MidiScriptEngine::haltForMemory (asIScriptContext* context, const char* callbackName)
{
    // exchange lets only the first overrunning callback report and request the stop, even when
    // several slots overrun at once.
    if (haltedForMemory.exchange (true))
        return;
    // The other slots' callbacks are aborted now; the current one has already returned.
    for (auto* c : contexts)
        if (c != nullptr && c != context)
            c->Abort();
    int column = 0;
    const char* section = nullptr;
    const int row = context->GetLineNumber (0, &column, &section);
    // limit() >> 20 shows the limit as whole megabytes; for example, 67108864 bytes shows as 64.
    report (messageText (juce::String::fromUTF8 (section != nullptr ? section : ""), row, column,
                         juce::String (callbackName) + " needed more than " + juce::String (memory->limit() >> 20)
                             + " MB of memory. The script was stopped.",
                         asMSGTYPE_ERROR),
            asMSGTYPE_ERROR);
    // The stop is left to the stopper because stopLocked waits for the thread that is running
    // here.
    stopper->request (runGeneration.load());
}

void MidiScriptEngine::stopOverrunRun (std::uint64_t generation)
{
    const juce::ScopedLock sl (startStopLock);
    // The generation check drops a request from a run that has since been stopped or replaced.
    if (running.load() && runGeneration.load() == generation)
        stopLocked();
}

void MidiScriptEngine::serveMessage (const ScriptMidiMessage& m)
{
    // lastPacked is updated for every message, even when no callback runs.
    lastPacked.store (packMidi (std::uint8_t (m.status), std::uint8_t (m.data), std::uint8_t (m.value)), std::memory_order_relaxed);
    auto* context = contexts[MidiSlot];
    if (context != nullptr && onMidi != nullptr && ! haltedForMemory.load())
    {
        // The port name is wrapped in a script string that lives until Execute returns.
        ScriptString name (m.portName.toRawUTF8());
        if (context->Prepare (onMidi) >= 0)
        {
            context->SetArgObject (0, &name);
            context->SetArgDWord (1, asDWORD (m.status));
            context->SetArgDWord (2, asDWORD (m.data));
            context->SetArgDWord (3, asDWORD (m.value));
            execute (MidiSlot, context, "OnMidiMessageReceived");
        }
    }
    // midiRuns counts every message served, whether or not a callback ran.
    midiRuns.fetch_add (1, std::memory_order_acq_rel);
}

void MidiScriptEngine::runTimer()
{
    auto* context = contexts[TimerSlot];
    if (context != nullptr && onTimer != nullptr && ! haltedForMemory.load() && context->Prepare (onTimer) >= 0)
        execute (TimerSlot, context, "OnTimerCallback");
    // timerRuns counts every tick, whether or not OnTimerCallback ran.
    timerRuns.fetch_add (1, std::memory_order_acq_rel);
}

void MidiScriptEngine::runMidiCallbackNow (const ScriptMidiMessage& message)
{
    // Runs only while the input thread is stopped, so the MIDI context is never driven from two
    // threads at once.
    if (running.load() && ! inputThread->isThreadRunning())
        serveMessage (message);
}

void MidiScriptEngine::runTimerCallbackNow()
{
    // Runs only while the timer thread is stopped, for the same reason on the timer context.
    if (running.load() && ! timerThread->isThreadRunning())
        runTimer();
}

//==============================================================================
void MidiScriptEngine::scriptLog (const ScriptString& text)
{
    // Nothing is logged while target is null, as with every other call the script makes here.
    if (target.load (std::memory_order_acquire) != nullptr)
        boxes.post (kLogTitle, juce::String::fromUTF8 (text.c_str(), int (text.size())), ScriptMessageSink::Icon::Info);
}

float MidiScriptEngine::scriptGet (int index)
{
    auto* t = target.load (std::memory_order_acquire);
    // Returns 0 when there is no target.
    return t != nullptr ? t->get (index) : 0.0f;
}

// Parameters left out default to 1.0.
void MidiScriptEngine::scriptSet1 (int index) { scriptSet4 (index, 1.0f, 1.0f, 1.0f); }
void MidiScriptEngine::scriptSet2 (int index, float p1) { scriptSet4 (index, p1, 1.0f, 1.0f); }
void MidiScriptEngine::scriptSet3 (int index, float p1, float p2) { scriptSet4 (index, p1, p2, 1.0f); }

void MidiScriptEngine::scriptSet4 (int index, float p1, float p2, float p3)
{
    if (auto* t = target.load (std::memory_order_acquire))
        t->set (index, p1, p2, p3);
}

void MidiScriptEngine::scriptSendMidiMessage (int status, int data, int value)
{
    if (target.load (std::memory_order_acquire) == nullptr)
        return;
    // The status byte is the script's to choose; the data bytes are kept 7-bit, so that no
    // value is ever read as a status byte (255 would be a System Reset).
    status = std::clamp (status, 128, 255);
    data = std::clamp (data, 0, 127);
    value = std::clamp (value, 0, 127);
    // There is one cache entry per status and data pair; status 128..255 and data 0..127 give
    // indexes 16384 to 32767. Example: status 176, data 7 gives 176 * 128 + 7 = 22535.
    auto& sent = sentValues[size_t (status * 128 + data)];
    if (sent.load (std::memory_order_relaxed) == value)
        return;   // the same LED or display value again: the outputs are not flooded
    const std::uint8_t bytes[] = { std::uint8_t (status), std::uint8_t (data), std::uint8_t (value) };
    openPorts.sendToOutputs (bytes, 3);
    // The value is remembered only after it has been sent.
    sent.store (value, std::memory_order_relaxed);
}

void MidiScriptEngine::scriptSendSysExMessage (const ScriptString& text)
{
    // Text shorter than 4 characters sends nothing.
    if (target.load (std::memory_order_acquire) == nullptr || text.size() < 4)
        return;
    // Two hex characters make one byte, and an odd last character is ignored; for example,
    // "F07E00F7" gives the four bytes F0 7E 00 F7.
    std::vector<std::uint8_t> bytes (text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const int hi = hexDigit (text[2 * i]), lo = hexDigit (text[2 * i + 1]);
        // A pair holding a character that is not hex becomes 0 instead of ending the message.
        bytes[i] = hi < 0 || lo < 0 ? 0 : std::uint8_t (hi * 16 + lo);
    }
    openPorts.sendToOutputs (bytes.data(), int (bytes.size()));
}

} // namespace pt
