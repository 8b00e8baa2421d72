#pragma once
// The parsed iTunes library file, shared by every deck of the process.
//
// Each deck keeps the iTunes tracks in its own connection's temporary tables, so each
// deck must store them; parsing the file (seconds for a large library) is needed once.
// The cache parses a file on a thread of its own, hands the same result to every deck
// that asks for the same file (same path, inode, size and modification time) and keeps
// the newest. A deck that closes while it waits stops waiting at once: the parse goes on
// without it and is there for the next deck. The process's exit (or the plug-in's unload)
// stops a parse that runs and joins its thread.
//
// Threads: `parsed` from any thread but the audio thread; it blocks only its caller.

#include "library/ItunesLibraryReader.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pt
{

class ItunesParseCache
{
public:
    static ItunesParseCache& shared();

    ItunesParseCache() = default;
    ~ItunesParseCache();
    ItunesParseCache (const ItunesParseCache&) = delete;
    ItunesParseCache& operator= (const ItunesParseCache&) = delete;

    struct Result
    {
        std::shared_ptr<const ItunesLibrary> library;   // null when the caller stopped waiting
        bool stable = false;                            // the file did not change while read
    };

    /** `file` parsed, `stamp` being what the caller saw of it; waits for the parse,
        giving up when `stop` is set. */
    Result parsed (const juce::File& file, const juce::String& stamp, const std::atomic<bool>* stop);

    /** Parses started so far (tests). */
    int parsesStarted() const noexcept { return started.load(); }

private:
    struct Job
    {
        juce::String stamp;
        std::shared_ptr<const ItunesLibrary> library;
        bool finished = false, stable = false;
    };

    void start (const juce::File& file, const juce::String& stamp);   // under `lock`

    std::mutex lock;
    std::condition_variable finished;
    std::shared_ptr<Job> current;
    std::thread worker;
    std::atomic<bool> quitting { false };
    std::atomic<int> started { 0 };
};

} // namespace pt
