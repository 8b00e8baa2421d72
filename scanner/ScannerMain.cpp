// CX-plugin-scanner: loads VST 2 files one at a time for the program that started it and
// reports what each holds, so that a plug-in that crashes or hangs takes only this
// process down.
//
//   CX-plugin-scanner scan yes|no CHANNEL
//
// "scan yes" keeps plug-ins from opening windows (the scanner runs with no display).
// The scanner first sends "slaveprocessid PID", then answers each "scan N PATH" with log
// lines, a "ping" every half second while the file loads, the file's KNOWNPLUGINS
// document in the reply area, and "break". "close" ends it; so does the program's end.

#include "scanner/SimpleInterprocessConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace
{

class Scanner
{
public:
    explicit Scanner (pt::SimpleInterprocessConnection& c) : channel (c), pinger ([this] { pingWhileBusy(); }) {}

    ~Scanner()
    {
        {
            std::lock_guard<std::mutex> g (lock);
            quitting = true;
        }
        wake.notify_all();
        pinger.join();
    }

    void send (const std::string& message)
    {
        std::lock_guard<std::mutex> g (sendLock);
        // A full queue means the program is not reading; keep trying briefly, then drop.
        for (int tries = 0; tries < 500 && ! channel.send (message); ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    void scan (const juce::String& path)
    {
        setBusy (true);
        send ("loading " + path.toStdString());

        juce::OwnedArray<juce::PluginDescription> found;
        juce::VSTPluginFormat format;
        format.findAllTypesForFile (found, path);

        juce::XmlElement known ("KNOWNPLUGINS");
        for (auto* d : found)
        {
            auto e = d->createXml();
            // The description has no latency: ask an instance, which this process may risk.
            juce::String error;
            if (auto instance = format.createInstanceFromDescription (*d, 44100.0, 512, error))
                e->setAttribute ("latency", instance->getLatencySamples());
            known.addChildElement (e.release());
        }
        channel.writeReply (known.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString());

        send (found.isEmpty() ? "could not load " + path.toStdString()
                              : "found " + std::to_string (found.size()) + " plug-in(s) in " + path.toStdString());
        setBusy (false);
        send ("break");
    }

private:
    void setBusy (bool b)
    {
        {
            std::lock_guard<std::mutex> g (lock);
            busy = b;
        }
        wake.notify_all();
    }

    void pingWhileBusy()
    {
        std::unique_lock<std::mutex> g (lock);
        while (! quitting)
        {
            if (busy)
            {
                g.unlock();
                send ("ping");
                g.lock();
                wake.wait_for (g, std::chrono::milliseconds (500));
            }
            else
            {
                wake.wait (g, [this] { return busy || quitting; });
            }
        }
    }

    pt::SimpleInterprocessConnection& channel;
    std::mutex sendLock, lock;
    std::condition_variable wake;
    bool busy = false, quitting = false;
    std::thread pinger;
};

} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4 || std::string (argv[1]) != "scan")
    {
        std::fprintf (stderr, "usage: CX-plugin-scanner scan yes|no CHANNEL\n");
        return 2;
    }
    // With no display a plug-in cannot open a window, whatever it tries.
    if (std::string (argv[2]) == "yes")
        unsetenv ("DISPLAY");

    auto channel = pt::SimpleInterprocessConnection::open (argv[3]);
    if (channel == nullptr)
        return 1;

    // This thread is the framework's message thread: plug-ins are created on it, in turn.
    juce::MessageManager::getInstance();
    const pid_t parent = getppid();

    Scanner scanner (*channel);
    scanner.send ("slaveprocessid " + std::to_string (getpid()));

    for (;;)
    {
        const auto message = channel->receive();
        if (! message)
        {
            if (getppid() != parent)
                break;   // the program is gone: nobody will read what we find
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            continue;
        }
        if (*message == "close")
            break;
        if (message->rfind ("scan ", 0) == 0)
        {
            // "scan N PATH": the path is everything after the number (it may hold spaces).
            const auto afterNumber = message->find (' ', 5);
            if (afterNumber != std::string::npos)
                scanner.scan (juce::String::fromUTF8 (message->c_str() + afterNumber + 1));
            else
                scanner.send ("break");
        }
    }
    juce::MessageManager::deleteInstance();
    return 0;
}
