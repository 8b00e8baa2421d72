#pragma once
// The program's side of a plug-in scan: starts the scanner process "CX-plugin-scanner"
// (beside the program), asks it to scan one file at a time over the shared-memory
// channel, and turns what it says (or its silence, or its death) into known-plugin
// entries. A plug-in that crashes or hangs the scanner is recorded as crashed; the
// scanner is killed and a new one started for the next file; this process is untouched.
//
// The rules, with their default timings: the scanner's "slaveprocessid" is awaited for
// 50 polls of 100 ms; during a scan the channel is polled every 10 ms; 500 empty polls in
// a row (5 s of silence) count the scanner dead; pings 10 s after the request show the
// hang box, and "Skip" there kills the scanner; after a kill for silence the scan waits
// 2.5 s before going on. Tests shorten the timings.
//
// A scanner that cannot be started (its executable missing, or silent from the start)
// says nothing about the plug-in: scanFile() then returns no entries and
// scannerUnavailable() tells why, so that a caller keeps what it knew of the file.
//
// requestStop() ends a scan at once (a page that closes): every wait here checks it, the
// scanner child is killed, and scanFile() returns no entries for the file in work. Only
// the process this object spawned is ever signalled, never an id the scanner reports.
//
// Threads: one scan thread calls scanFile()/finish(); requestSkip() and requestStop() may
// come from any thread (the hang box's button, a closing page). Listener calls come on the
// scan thread.

#include "plugins/KnownPluginsFile.h"
#include "scanner/SimpleInterprocessConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

#include <sys/types.h>

namespace pt
{

class IPCPluginScanner_Listener
{
public:
    virtual ~IPCPluginScanner_Listener() = default;
    virtual void scanLogLine (const juce::String& text) = 0;
    /** The hang box "Some plugin appears to be not responding.." is to be shown or hidden. */
    virtual void hangBoxVisible (bool shown) = 0;
    /** One file is done; `pluginDocument` is its KNOWNPLUGINS text (UTF-8). */
    virtual void fileScanned (const juce::String& file, const juce::String& pluginDocument) = 0;
};

class IPCPluginScanner
{
public:
    static constexpr const char* kHangText =
        "Some plugin appears to be not responding.. Press Skip Button to skip this plugin!";

    struct Timing
    {
        int startupPolls = 50;
        int startupPollMs = 100;
        int pollMs = 10;
        int silentPollsForDead = 500;
        int hangBoxAfterMs = 10000;
        int waitAfterKillMs = 2500;
    };

    IPCPluginScanner (juce::File scannerExecutable, bool disablePluginPopups, IPCPluginScanner_Listener& listener,
                      Timing timing);
    IPCPluginScanner (juce::File scannerExecutable, bool disablePluginPopups, IPCPluginScanner_Listener& listener)
        : IPCPluginScanner (std::move (scannerExecutable), disablePluginPopups, listener, Timing {}) {}
    ~IPCPluginScanner();   // finish()es

    /** The number sent with "scan": 1 when the file is a shared library exporting a VST 2
        entry, else 0 (such a file is not sent to the scanner at all). */
    static int countPlugins (const juce::File& file);

    /** Scans one file; its entries (one per plug-in; one FAILED or CRASHED entry made from
        the file alone when it yields none). Empty when the file holds no VST 2 entry, when
        the scanner cannot be started (see scannerUnavailable()) or when the scan was
        stopped. */
    KnownPlugins scanFile (const juce::File& file);

    /** The hang box's "Skip". */
    void requestSkip() noexcept { skipRequested = true; }
    bool isHangBoxShown() const noexcept { return hangBoxShown; }

    /** Stops the scan in work (and every later one): the scanner is killed and scanFile()
        returns within a few polls. Any thread. */
    void requestStop() noexcept { stopRequested = true; }
    bool isStopRequested() const noexcept { return stopRequested.load(); }

    /** Why the last scanFile() could not start the scanner ("" when it could). */
    juce::String scannerUnavailable() const { return unavailableReason; }

    /** The scanner process this object spawned and still owns (-1: none). Tests. */
    pid_t scannerProcess() const noexcept { return spawnedPid.load(); }

    /** Sends "close" and lets the scanner go. */
    void finish();

    /** The scanner beside the running program (or $PLATTERAMA_SCANNER when set). */
    static juce::File defaultScannerExecutable();

private:
    bool startScanner();
    void killScanner();
    /** Sleeps `ms`, or less when a stop is requested; false when it was. */
    bool pause (int ms) const;
    void log (const juce::String& text) { listener.scanLogLine (text); }
    KnownPlugins entriesFromFile (const juce::File& file, ScanState state) const;

    juce::File executable;
    bool popupsDisabled;
    IPCPluginScanner_Listener& listener;
    Timing timing;

    std::unique_ptr<SimpleInterprocessConnection> channel;
    std::atomic<pid_t> spawnedPid { -1 };
    bool hangBoxShown = false;
    juce::String unavailableReason;
    std::atomic<bool> skipRequested { false };
    std::atomic<bool> stopRequested { false };
};

} // namespace pt
