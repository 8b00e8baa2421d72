/*
 * Runs the out-of-process plug-in scan. startScanner() spawns the scanner child and waits for its
 * first message on a newly named channel. scanFile() sends one "scan" request per file and polls
 * the channel until "break", silence or a stop. killScanner() and finish() end the child and reap
 * it. The channel and spawnedPid are the state shared across calls: a non-null channel means a
 * running scanner that is reused for the next file, and each kill resets it so the next scanFile()
 * spawns a new one. requestStop() and requestSkip() set atomics that the poll loops read between
 * short sleeps.
 */
#include "plugins/IPCPluginScanner.h"

#include "common/UserXml.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <thread>

#include <elf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to the spawned scanner so that it inherits this
// process's variables.
extern char** environ;

namespace pt
{

namespace
{
    void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

    // Names are unique per process and per call: the pid keeps two hosts apart and the counter
    // keeps one host's successive scanners apart, e.g. pid 4242 gives names ending -4242-1, then
    // -4242-2.
    std::string freshChannelName()
    {
        static std::atomic<int> counter { 0 };
        return "/platterama-scan-" + std::to_string (getpid()) + "-" + std::to_string (++counter);
    }

    /** Collects a child that was sent SIGKILL (which it cannot ignore), so that it leaves
        no zombie. */
    void reap (pid_t pid)
    {
        // Retries only on EINTR; any other error, such as a child already collected, ends the
        // loop.
        if (pid > 0)
            while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
} // namespace

IPCPluginScanner::IPCPluginScanner (juce::File exe, bool disablePopups, IPCPluginScanner_Listener& l, Timing t)
    : executable (std::move (exe)), popupsDisabled (disablePopups), listener (l), timing (t)
{
}

// Sends close and makes sure the child is gone, so no scanner outlives this object.
IPCPluginScanner::~IPCPluginScanner() { finish(); }

juce::File IPCPluginScanner::defaultScannerExecutable()
{
    // A non-empty variable replaces the default path entirely; its existence is checked later, in
    // startScanner().
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("PLATTERAMA_SCANNER", {});
    if (overridden.isNotEmpty())
        return juce::File (overridden);
    // The running program's own file: the executable, or the plug-in library that holds us.
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile)
        .getSiblingFile ("CX-plugin-scanner");
}

// Every read is bounds-checked first: the header, the section table and each symbol and string
// table must lie inside the bytes, so a truncated or foreign file yields 0. Returns 1 at the first
// match and never counts further.
int IPCPluginScanner::countPlugins (const juce::File& file)
{
    // Read, never load: a 64-bit ELF shared object whose dynamic symbol table defines a
    // VST 2 entry ("VSTPluginMain", or the older "main" that some plug-ins export alone).
    juce::MemoryBlock bytes;
    // Files over 512 MiB are refused before the whole-file read, which bounds its memory.
    if (! file.existsAsFile() || file.getSize() > 512 * 1024 * 1024 || ! file.loadFileAsData (bytes))
        return 0;
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    // Only 64-bit ELF is accepted; a 32-bit library gives 0 even if it exports the entry.
    if (size < sizeof (Elf64_Ehdr) || std::memcmp (data, ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64)
        return 0;

    Elf64_Ehdr header;
    std::memcpy (&header, data, sizeof (header));
    // The entry size must equal Elf64_Shdr for the index arithmetic in section(), and the whole
    // table must fit: e.g. e_shoff 10000 with 30 sections of 64 bytes needs at least 11920 bytes.
    if (header.e_type != ET_DYN || header.e_shentsize != sizeof (Elf64_Shdr)
        || header.e_shoff + std::uint64_t (header.e_shnum) * sizeof (Elf64_Shdr) > size)
        return 0;
    // Copies out section header i; callers keep i below e_shnum, which the check above made fit.
    const auto section = [&] (std::size_t i)
    {
        Elf64_Shdr s;
        std::memcpy (&s, data + header.e_shoff + i * sizeof (Elf64_Shdr), sizeof (s));
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        const auto symbols = section (i);
        // Only dynamic symbol tables are searched; sh_link names the matching string table and
        // must be a valid section index.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum
            || symbols.sh_offset + symbols.sh_size > size || symbols.sh_entsize != sizeof (Elf64_Sym))
            continue;
        const auto strings = section (symbols.sh_link);
        if (strings.sh_offset + strings.sh_size > size)
            continue;
        // The division truncates, so a trailing partial entry is ignored.
        for (std::uint64_t k = 0; k < symbols.sh_size / sizeof (Elf64_Sym); ++k)
        {
            Elf64_Sym sym;
            std::memcpy (&sym, data + symbols.sh_offset + k * sizeof (Elf64_Sym), sizeof (sym));
            // Undefined symbols are imports, not exports; only functions count, and the name
            // offset must fall inside the string table.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE (sym.st_info) != STT_FUNC || sym.st_name >= strings.sh_size)
                continue;
            const auto* name = reinterpret_cast<const char*> (data + strings.sh_offset + sym.st_name);
            // room is the distance to the string table's end, so strncmp cannot read past it.
            const auto room = std::size_t (strings.sh_size - sym.st_name);
            // When room exceeds the wanted name's length the terminator is compared too, so
            // "mainx" does not match.
            if (strncmp (name, "VSTPluginMain", room) == 0 || strncmp (name, "main", room) == 0)
                return 1;
        }
    }
    return 0;
}

// Steps are at most 10 ms, e.g. 25 ms sleeps 10, 10, then 5. True only when the whole time passed
// without a stop.
bool IPCPluginScanner::pause (int ms) const
{
    // In short steps, so that a stop is heard within one of them.
    for (int left = ms; left > 0; left -= 10)
    {
        if (stopRequested.load())
            return false;
        sleepMs (std::min (left, 10));
    }
    return ! stopRequested.load();
}

bool IPCPluginScanner::startScanner()
{
    // Cleared first, so scannerUnavailable() reports only this attempt.
    unavailableReason.clear();
    if (! executable.existsAsFile())
    {
        unavailableReason = "the plug-in scanner is missing: " + executable.getFullPathName();
        log (unavailableReason);
        return false;
    }
    channel = SimpleInterprocessConnection::create (freshChannelName());
    if (channel == nullptr)
    {
        unavailableReason = "cannot create the scanner channel";
        log (unavailableReason);
        return false;
    }

    const std::string exe = executable.getFullPathName().toStdString();
    const std::string name = channel->name();
    // The child gets the mode word "scan", the popup choice as "yes" or "no", and the channel name
    // to connect to.
    const char* argv[] = { exe.c_str(), "scan", popupsDisabled ? "yes" : "no", name.c_str(), nullptr };
    pid_t pid = -1;
    // A failed spawn leaves pid at -1, which skips the wait loop and goes straight to the failure
    // path.
    if (posix_spawn (&pid, exe.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
        pid = -1;
    spawnedPid = pid;

    // The scanner's first word is its process id; give it five seconds. The id only shows
    // that it runs: what is killed later is the child spawned here, whatever it says.
    for (int poll = 0; poll < timing.startupPolls && pid > 0; ++poll)
    {
        // All queued messages are drained before each pause; any message other than the id is
        // dropped.
        while (auto message = channel->receive())
        {
            const auto words = juce::StringArray::fromTokens (juce::String (*message), " ", {});
            // Only the first word is checked, and at least one more word must follow.
            if (words.size() >= 2 && words[0] == "slaveprocessid")
                return true;
        }
        if (! pause (timing.startupPollMs))
            break;
    }

    // A stop is not reported as unavailability: the caller then sees no entries and no reason.
    if (! stopRequested.load())
    {
        unavailableReason = "the plug-in scanner did not start: " + executable.getFullPathName();
        log (unavailableReason);
    }
    // On every failure path neither a child nor a channel is left behind.
    killScanner();
    return false;
}

void IPCPluginScanner::killScanner()
{
    // The exchange gives the pid to exactly one caller, so repeated or concurrent kills never
    // signal or reap the same pid twice.
    const pid_t pid = spawnedPid.exchange (-1);
    if (pid > 0)
    {
        // A scanner that died already is collected first, so that the kill below fails as
        // it should (a dead child not yet collected would still take the signal).
        const bool gone = waitpid (pid, nullptr, WNOHANG) == pid;
        log (! gone && ::kill (pid, SIGKILL) == 0 ? "Killing process succeeded!"
                                                 : "Killing process failed (probably it was already dead)!");
        if (! gone)
            reap (pid);
    }
    channel.reset();
}

// The single row recorded when a scan yields nothing: the file's name stands for the plug-in's
// name, and its modification time is kept so that a later change is seen.
KnownPlugins IPCPluginScanner::entriesFromFile (const juce::File& file, ScanState state) const
{
    KnownPlugin p;
    p.description.name = file.getFileNameWithoutExtension();
    p.description.descriptiveName = p.description.name;
    p.description.pluginFormatName = "VST";
    p.description.fileOrIdentifier = file.getFullPathName();
    p.description.lastFileModTime = file.getLastModificationTime();
    p.state = state;
    return { p };
}

KnownPlugins IPCPluginScanner::scanFile (const juce::File& file)
{
    unavailableReason.clear();
    const int count = countPlugins (file);
    // Files without a VST 2 entry never reach the scanner and leave no row.
    if (count == 0)
        return {};

    if (stopRequested.load())
        return {};
    // Without a scanner nothing is learnt of the file: no entry, so that the caller keeps
    // the row it had rather than turning a good plug-in into a failed one.
    if (channel == nullptr && ! startScanner())
        return {};

    // A reply left from an earlier file must not be read as this one's; resetting the flag keeps a
    // Skip meant for a previous file from killing this scan.
    channel->clearReply();
    skipRequested = false;
    // The count is always 1 here, since countPlugins() returns 0 or 1 and 0 returned above.
    channel->send ("scan " + std::to_string (count) + " " + file.getFullPathName().toStdString());
    // The hang-box time is measured from the request, not from the last ping.
    const auto started = std::chrono::steady_clock::now();

    bool crashed = false, stopped = false;
    int silentPolls = 0;
    for (;;)
    {
        // Checked before each receive, so a stop ends the scan within one poll.
        if (stopRequested.load())
        {
            log ("stopped: " + file.getFullPathName());
            killScanner();
            stopped = true;
            break;
        }
        const auto message = channel->receive();
        if (! message)
        {
            if (++silentPolls >= timing.silentPollsForDead)
            {
                log ("PROCESS DEAD? : " + file.getFullPathName());
                killScanner();
                pause (timing.waitAfterKillMs);
                crashed = true;
                break;
            }
            pause (timing.pollMs);
            continue;
        }
        silentPolls = 0;
        // "break" ends the file; the result is then read from the reply area, not from messages.
        if (*message == "break")
            break;
        // Pings reset the silence count, so a plug-in that hangs while the scanner keeps pinging
        // never counts as dead; only Skip ends it.
        if (*message == "ping")
        {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (! hangBoxShown && elapsed >= std::chrono::milliseconds (timing.hangBoxAfterMs))
            {
                hangBoxShown = true;
                listener.hangBoxVisible (true);
            }
            // The short-circuit leaves an early Skip pending until the box shows, and the exchange
            // then consumes it at the next ping.
            if (hangBoxShown && skipRequested.exchange (false))
            {
                log ("skipped: " + file.getFullPathName());
                killScanner();
                crashed = true;
                break;
            }
            continue;
        }
        log (juce::String::fromUTF8 (message->c_str()));
    }

    // A stopped scan tells the listener nothing and returns empty, but still hides a box it
    // showed.
    if (stopped)
    {
        if (hangBoxShown)
        {
            hangBoxShown = false;
            listener.hangBoxVisible (false);
        }
        return {};
    }

    KnownPlugins entries;
    if (crashed)
    {
        entries = entriesFromFile (file, ScanState::Crashed);
    }
    else
    {
        // Every row from the reply is marked OK whatever its verified attribute says; an
        // unparsable or empty reply becomes one FAILED row.
        const auto reply = channel->readReply();
        if (auto known = parseUserXml (reply.data(), reply.size()))
            entries = KnownPluginsFile::fromXml (*known);
        for (auto& e : entries)
            e.state = ScanState::Ok;
        if (entries.empty())
            entries = entriesFromFile (file, ScanState::Failed);
    }

    listener.fileScanned (file.getFullPathName(),
                          KnownPluginsFile::toXml (entries)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    // After a kill the channel is already gone.
    if (channel != nullptr)
        channel->clearReply();
    if (hangBoxShown)
    {
        hangBoxShown = false;
        listener.hangBoxVisible (false);
    }
    return entries;
}

// Waits up to 200 steps of 5 ms for the child to exit, skipping the wait on a stop. A child that
// exits during the wait is collected by the loop's waitpid, so the later check sees no running
// child and sends no kill.
void IPCPluginScanner::finish()
{
    if (channel == nullptr)
        return;
    channel->send ("close");
    // Give it a moment to leave on its own (none when stopping), then make sure it has.
    const pid_t pid = spawnedPid.exchange (-1);
    for (int i = 0; i < 200 && pid > 0 && ! stopRequested.load() && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        sleepMs (5);
    if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        reap (pid);
    }
    channel.reset();
}

} // namespace pt
