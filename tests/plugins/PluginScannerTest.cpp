// The plug-in scan: the scanner process reports Debian's plug-ins, and plug-ins that crash,
// hang or stop the scanner end as "CRASHED" while the scan goes on and this process is
// untouched. Timings are a tenth of the real ones (1 s of silence, the hang box after 1 s).

#include "plugins/IPCPluginScanner.h"
#include "plugins/KnownPluginsFile.h"
#include "scanner/SimpleInterprocessConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pt
{
namespace
{

// Records what the scanner reports: each log line, each scanned file, and how often the hang box
// was shown and hidden; when skipWhenHanging is set, the box appearing presses Skip at once.
struct RecordingListener final : IPCPluginScanner_Listener
{
    // Set only after the IPCPluginScanner exists, since the scanner takes this listener in its
    // constructor; it is dereferenced only when skipWhenHanging is true and the box is shown.
    IPCPluginScanner* scanner = nullptr;
    bool skipWhenHanging = false;
    juce::StringArray lines, files;
    int boxesShown = 0, boxesHidden = 0;

    void scanLogLine (const juce::String& text) override { lines.add (text); }
    // The conditional picks which counter to bump, so a show followed by its hide leaves
    // boxesShown and boxesHidden both at 1, as the slow-plugin test expects.
    void hangBoxVisible (bool shown) override
    {
        (shown ? boxesShown : boxesHidden)++;
        if (shown && skipWhenHanging)
            scanner->requestSkip();
    }
    // Every file the scanner reports must arrive with a KNOWNPLUGINS document; the check runs for
    // each call, in every test that uses this listener.
    void fileScanned (const juce::String& file, const juce::String& document) override
    {
        files.add (file);
        EXPECT_TRUE (document.startsWith ("<KNOWNPLUGINS")) << document;
    }
};

// Shortens the scanner's waits so the crash, hang and stop cases end quickly; the slow plug-in's
// 1200 ms is chosen to pass hangBoxAfterMs of 1000 so the box shows exactly once.
IPCPluginScanner::Timing quick()
{
    IPCPluginScanner::Timing t;
    t.silentPollsForDead = 100;
    t.hangBoxAfterMs = 1000;
    t.waitAfterKillMs = 250;
    return t;
}

// For example testPlugin ("crash") gives PT_TEST_VST_DIR/crash/libpt_test_vst_crash.so, the same
// file the gate tests name as kCrash.
juce::File testPlugin (const char* behaviour)
{
    return juce::File (juce::String (PT_TEST_VST_DIR) + "/" + behaviour + "/libpt_test_vst_" + behaviour + ".so");
}

const juce::File kScanner (PT_SCANNER_EXE);

// The pid in the channel name keeps concurrent test runs from sharing one shared-memory object;
// the test then checks its permissions, one message each way, the queue's capacity and the
// separate reply area.
TEST (PluginScanner, ChannelIsPrivateToTheUserAndCarriesBothWays)
{
    const std::string name = "/platterama-test-" + std::to_string (getpid());
    auto program = SimpleInterprocessConnection::create (name);
    ASSERT_NE (program, nullptr);
    struct stat info {};
    // Linux shows POSIX shared memory under /dev/shm; masking with 0777 drops the file-type bits
    // so only the permission bits are compared, and 0600 means owner read and write only.
    ASSERT_EQ (stat (("/dev/shm" + name).c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    auto scanner = SimpleInterprocessConnection::open (name);
    ASSERT_NE (scanner, nullptr);
    EXPECT_TRUE (program->send ("scan 1 /some path/with spaces.so"));
    EXPECT_EQ (scanner->receive(), std::optional<std::string> ("scan 1 /some path/with spaces.so"));
    // With the queue drained, receive returns nullopt at once instead of waiting.
    EXPECT_EQ (scanner->receive(), std::nullopt);
    // The program side reads nothing here, so these sends fill every one of the kSlots slots.
    for (int i = 0; i < SimpleInterprocessConnection::kSlots; ++i)
        EXPECT_TRUE (scanner->send ("ping"));
    EXPECT_FALSE (scanner->send ("ping")) << "a full queue refuses rather than overwrites";
    // The refused extra send left the queue intact: the first ping queued is still what comes out.
    EXPECT_EQ (program->receive(), std::optional<std::string> ("ping"));
    // The reply travels outside the message queue, so it is unaffected by the queue having been
    // full.
    scanner->writeReply ("<KNOWNPLUGINS/>");
    EXPECT_EQ (program->readReply(), "<KNOWNPLUGINS/>");
    program->clearReply();
    EXPECT_EQ (program->readReply(), "");
}

TEST (PluginScanner, DebianPluginsAreListedAndTheListRoundTrips)
{
    RecordingListener listener;
    // The listener's scanner pointer is filled in on the next line; it is needed only when
    // skipWhenHanging is set.
    IPCPluginScanner scanner (kScanner, true, listener, quick());
    listener.scanner = &scanner;

    struct Case { juce::String file; int ins, outs; };
    const Case cases[] = { { PT_SYSTEM_VST_DIR "/3BandEQ-vst.so", 2, 2 }, { PT_SYSTEM_VST_DIR "/MVerb-vst.so", 2, 2 },
                           { PT_SYSTEM_VST_DIR "/ZamComp-vst.so", 2, 1 },
                           { PT_SYSTEM_VST_DIR "/lsp-plugins/comp-delay-stereo.so", 2, 2 },
                           { PT_SYSTEM_LXVST_DIR "/DragonflyRoomReverb-vst.so", 2, 2 } };
    KnownPlugins list;
    for (const auto& [f, ins, outs] : cases)
    {
        const auto entries = scanner.scanFile (juce::File (f));
        ASSERT_EQ (entries.size(), 1u) << f;
        const auto& d = entries[0].description;
        EXPECT_EQ (entries[0].state, ScanState::Ok) << f;
        EXPECT_EQ (verifiedText (entries[0].state), "OK");
        EXPECT_FALSE (d.name.isEmpty()) << f;
        EXPECT_FALSE (d.manufacturerName.isEmpty()) << f;
        EXPECT_NE (d.uniqueId, 0) << f;
        EXPECT_EQ (d.pluginFormatName, "VST");
        EXPECT_EQ (d.fileOrIdentifier, f);
        EXPECT_EQ (d.numInputChannels, ins) << f;
        EXPECT_EQ (d.numOutputChannels, outs) << f;
        // Each path is distinct, so replacing that file's rows adds one row per case and the list
        // ends with five.
        KnownPluginsFile::replaceFile (list, f, entries);
    }
    // One fileScanned call per file, and no plug-in here takes longer than the one-second hang
    // box.
    EXPECT_EQ (listener.files.size(), 5);
    EXPECT_EQ (listener.boxesShown, 0);
    scanner.finish();

    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (KnownPluginsFile::write (file, list));
    KnownPlugins back;
    ASSERT_TRUE (KnownPluginsFile::read (file, back));
    ASSERT_EQ (back.size(), list.size());
    for (size_t i = 0; i < back.size(); ++i)
    {
        // Rows are compared by index, so write followed by read must keep the list's order.
        EXPECT_TRUE (back[i].description.isDuplicateOf (list[i].description));
        EXPECT_EQ (back[i].description.name, list[i].description.name);
        EXPECT_EQ (back[i].description.manufacturerName, list[i].description.manufacturerName);
        EXPECT_EQ (back[i].state, list[i].state);
    }
    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "pluginList");
    EXPECT_EQ (root->getIntAttribute ("version"), 2000);
    ASSERT_NE (root->getChildByName ("KNOWNPLUGINS"), nullptr);
    file.deleteFile();
}

// A file whose root is not pluginList fails to read and leaves the list empty; the next write
// first keeps the old bytes beside it, so foo.xml becomes foo.xml.unreadable.
TEST (PluginScanner, AListWithAnotherRootIsIgnoredAndKept)
{
    const auto file = juce::File::createTempFile (".xml");
    file.replaceWithText ("<somethingElse><KNOWNPLUGINS><PLUGIN name=\"x\" format=\"VST\" file=\"/x.so\"/></KNOWNPLUGINS></somethingElse>");
    KnownPlugins list;
    EXPECT_FALSE (KnownPluginsFile::read (file, list));
    EXPECT_TRUE (list.empty());

    ASSERT_TRUE (KnownPluginsFile::write (file, list));
    const auto kept = file.withFileExtension ("xml.unreadable");
    EXPECT_TRUE (kept.loadFileAsString().startsWith ("<somethingElse>"));
    kept.deleteFile();
    file.deleteFile();
}

// The crash plug-in kills the scanner, so the later kill finds it already dead; the hang plug-in
// keeps pinging, so only the box and its Skip end it; the stop plug-in leaves a live but silent
// scanner, which the silence rule kills.
TEST (PluginScanner, CrashingHangingAndStoppingPluginsEndCrashedAndTheScanGoesOn)
{
    RecordingListener listener;
    listener.skipWhenHanging = true;
    IPCPluginScanner scanner (kScanner, true, listener, quick());
    listener.scanner = &scanner;

    struct Case { juce::File file; const char* killLine; int boxes; };
    const Case cases[] = {
        { testPlugin ("crash"), "Killing process failed (probably it was already dead)!", 0 },   // silence rule
        { testPlugin ("hang"), "Killing process succeeded!", 1 },                               // box, then Skip
        { testPlugin ("stop"), "Killing process succeeded!", 0 },                               // silence rule
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.file.existsAsFile()) << c.file.getFullPathName();
        // The listener is shared across cases, so its lines and shown count are reset per file;
        // boxesHidden is not checked here and is left to accumulate.
        listener.lines.clear();
        listener.boxesShown = 0;
        const auto entries = scanner.scanFile (c.file);
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (verifiedText (entries[0].state), "CRASHED") << c.file.getFileName();
        EXPECT_EQ (entries[0].description.fileOrIdentifier, c.file.getFullPathName());
        EXPECT_TRUE (listener.lines.contains (c.killLine)) << listener.lines.joinIntoString ("\n");
        EXPECT_EQ (listener.boxesShown, c.boxes) << c.file.getFileName();
        if (c.boxes == 0)
            EXPECT_TRUE (listener.lines.contains ("PROCESS DEAD? : " + c.file.getFullPathName()));
    }

    // The next file gets a new scanner and a normal result.
    const auto after = scanner.scanFile (juce::File (PT_SYSTEM_VST_DIR "/3BandEQ-vst.so"));
    // A dead scanner does not end the scan: the next file still gets a normal OK row.
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after[0].state, ScanState::Ok);
}

// The variable is read by the slow test plug-in inside the spawned scanner, which inherits this
// environment; skipWhenHanging stays false, so nothing skips and the scan runs to its OK result.
TEST (PluginScanner, ASlowPluginThatKeepsPingingShowsTheBoxAndIsRecordedNormally)
{
    setenv ("PT_TEST_SLOW_MS", "1200", 1);   // the scanner inherits it: 1.2 s, past the box at 1 s
    RecordingListener listener;
    IPCPluginScanner scanner (kScanner, true, listener, quick());
    listener.scanner = &scanner;
    const auto entries = scanner.scanFile (testPlugin ("slow"));
    // Cleared right after the scan so scanners started by later tests do not inherit it.
    unsetenv ("PT_TEST_SLOW_MS");

    EXPECT_EQ (listener.boxesShown, 1);
    EXPECT_EQ (listener.boxesHidden, 1);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].state, ScanState::Ok);
    EXPECT_EQ (entries[0].description.descriptiveName, "Slow Test Effect");
    EXPECT_EQ (entries[0].description.manufacturerName, "Platterama Tests");
}

TEST (PluginScanner, WithoutTheScannerNothingIsLearntAndTheReasonIsKept)
{
    // A missing scanner says nothing about a plug-in: no entry, so that the caller keeps
    // the row it had, and the reason for the user.
    RecordingListener listener;
    auto timing = quick();
    // Limits how long the scanner waits for a process that can never start.
    timing.startupPolls = 3;
    IPCPluginScanner scanner (juce::File ("/nonexistent/CX-plugin-scanner"), true, listener, timing);
    EXPECT_TRUE (scanner.scanFile (juce::File (PT_SYSTEM_VST_DIR "/3BandEQ-vst.so")).empty());
    EXPECT_TRUE (scanner.scannerUnavailable().contains ("scanner is missing")) << scanner.scannerUnavailable();
    EXPECT_TRUE (scanner.scannerUnavailable().contains ("/nonexistent/CX-plugin-scanner"));
    // No file was reported, so a caller merging this result keeps whatever row it had.
    EXPECT_TRUE (listener.files.isEmpty());

    // Files that are no VST 2 library are never sent.
    const auto notAPlugin = juce::File::createTempFile (".so");
    // The text contains the entry-point name but is not a library, so it is rejected before any
    // message is sent and the working scanner reports no unavailability.
    notAPlugin.replaceWithText ("VSTPluginMain, but no library");
    IPCPluginScanner working (kScanner, true, listener, timing);
    EXPECT_TRUE (working.scanFile (notAPlugin).empty());
    EXPECT_EQ (working.scannerUnavailable(), "");
    notAPlugin.deleteFile();
}

// Signal 0 only tests that the process exists; the pid > 0 guard matters because kill with 0 or a
// negative pid targets a process group. A zombie still answers, so the final check also requires
// the scanner to have been reaped.
bool processExists (pid_t pid) { return pid > 0 && ::kill (pid, 0) == 0; }

TEST (PluginScanner, TheProcessKilledIsTheOneSpawnedNotTheOneItNames)
{
    // A scanner that names another process as itself, then falls silent: the silence rule
    // kills the scanner, and the process it named lives on.
    const pid_t bystander = fork();
    ASSERT_GE (bystander, 0);
    if (bystander == 0)
    {
        // pause blocks until a signal, and _exit leaves without running the parent's exit handlers
        // in the child.
        pause();
        _exit (0);
    }
    const auto pidFile = juce::File::createTempFile (".pid");
    setenv ("PT_FAKE_SCANNER_CLAIMS_PID", std::to_string (bystander).c_str(), 1);
    setenv ("PT_FAKE_SCANNER_PID_FILE", pidFile.getFullPathName().toRawUTF8(), 1);

    RecordingListener listener;
    IPCPluginScanner scanner (juce::File (PT_FAKE_SCANNER_EXE), true, listener, quick());
    const auto entries = scanner.scanFile (juce::File (PT_SYSTEM_VST_DIR "/3BandEQ-vst.so"));
    unsetenv ("PT_FAKE_SCANNER_CLAIMS_PID");
    unsetenv ("PT_FAKE_SCANNER_PID_FILE");
    // The fake scanner writes its real pid to this file, which is how the test learns which
    // process was actually spawned.
    const auto scannerPid = pid_t (pidFile.loadFileAsString().trim().getIntValue());
    pidFile.deleteFile();

    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].state, ScanState::Crashed);
    EXPECT_TRUE (listener.lines.contains ("Killing process succeeded!")) << listener.lines.joinIntoString ("\n");
    // WNOHANG returns 0 while the child has not changed state, so 0 means the bystander is still
    // running.
    EXPECT_EQ (waitpid (bystander, nullptr, WNOHANG), 0) << "the process the scanner named was killed";
    EXPECT_GT (scannerPid, 0);
    EXPECT_FALSE (processExists (scannerPid)) << "the spawned scanner lives on";

    ::kill (bystander, SIGKILL);
    waitpid (bystander, nullptr, 0);
}

TEST (PluginScanner, AStopEndsAHangingScanAndKillsTheScanner)
{
    // Nobody presses "Skip": the plug-in would keep the scanner pinging for ever. A stop
    // from another thread (a page closing) ends the scan and the scanner.
    RecordingListener listener;
    IPCPluginScanner scanner (kScanner, true, listener, quick());
    // The scan runs on another thread so this thread can issue the stop, as a closing page would.
    auto scan = std::async (std::launch::async, [&] { return scanner.scanFile (testPlugin ("hang")); });
    pid_t child = -1;
    // Polls up to 2000 times at 5 ms, about ten seconds, until the scanner process has been
    // spawned.
    for (int i = 0; i < 2000 && child <= 0; ++i)
    {
        child = scanner.scannerProcess();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_GT (child, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));   // the plug-in is loading by now

    scanner.requestStop();
    // Only a hang detector; the stop is heard within a poll.
    ASSERT_EQ (scan.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "the scan did not stop";
    EXPECT_TRUE (scan.get().empty()) << "a stopped file is not recorded";
    EXPECT_FALSE (processExists (child));
    // After a stop the scanner reports no process, and later scans return nothing without spawning
    // a new one.
    EXPECT_EQ (scanner.scannerProcess(), -1);
    EXPECT_TRUE (scanner.scanFile (juce::File (PT_SYSTEM_VST_DIR "/3BandEQ-vst.so")).empty()) << "it stays stopped";
}

} // namespace
} // namespace pt
