#include "library/ItunesParseCache.h"

#include "common/UserXml.h"

#include <chrono>
#include <pthread.h>

namespace pt
{

ItunesParseCache& ItunesParseCache::shared()
{
    static ItunesParseCache cache;
    return cache;
}

ItunesParseCache::~ItunesParseCache()
{
    quitting = true;   // a parse that runs gives up at its next track
    if (worker.joinable())
        worker.join();
}

ItunesParseCache::Result ItunesParseCache::parsed (const juce::File& file, const juce::String& stamp,
                                                   const std::atomic<bool>* stop)
{
    std::unique_lock<std::mutex> g (lock);
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    for (;;)
    {
        if (current != nullptr && current->stamp == stamp && (! current->finished || current->stable))
        {
            const auto job = current;
            while (! job->finished)
            {
                if (stopped())
                    return {};
                finished.wait_for (g, std::chrono::milliseconds (20));
            }
            return { job->library, job->stable };
        }
        if (current != nullptr && ! current->finished)
        {
            // Another file is being parsed (the settings named another one since): one
            // parse at a time.
            if (stopped())
                return {};
            finished.wait_for (g, std::chrono::milliseconds (20));
            continue;
        }
        start (file, stamp);
    }
}

void ItunesParseCache::start (const juce::File& file, const juce::String& stamp)
{
    if (worker.joinable())
        worker.join();   // finished: its job says so
    auto job = std::make_shared<Job>();
    job->stamp = stamp;
    current = job;
    ++started;
    worker = std::thread ([this, job, file]
    {
        pthread_setname_np (pthread_self(), "iTunes Parse");
        const auto bytes = readFileBytes (file);
        // A file rewritten while it was read is parsed for the one who asked, not kept.
        const bool unchanged = itunesFileStamp (file) == job->stamp;
        auto library = std::make_shared<const ItunesLibrary> (parseItunesLibrary (bytes, &quitting));
        const std::lock_guard<std::mutex> g (lock);
        job->library = std::move (library);
        job->stable = unchanged && ! quitting.load();
        job->finished = true;
        finished.notify_all();
    });
}

} // namespace pt
