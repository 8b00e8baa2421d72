/*
 * Loads a VST 2 plug-in library with dlopen, gets its AEffect from the exported VSTPluginMain and
 * drives it through the dispatcher, the parameter calls and processReplacing, as a host would. The
 * static host callback receives only the effect, so a file-scope map from each effect to its
 * VstTestHost lets it reach the right transport. A thread-local pointer covers callbacks made
 * before the entry returns. Callers construct the host, check loaded(), call start, then process.
 * close, which the destructor also runs, suspends and closes the effect and removes its map entry.
 */
#include "tests/host/VstTestHost.h"

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

namespace pt::test
{
namespace
{
    using Entry = Vst2::AEffect* (*) (Vst2::audioMasterCallback);

    // The host callback receives only the effect; this maps it back to its host. The
    // entry calls back before it returns the effect, so the host being created is kept
    // aside for those first calls.
    std::mutex hostsLock;
    // Guarded by hostsLock; an entry is added only at the end of a successful constructor and
    // removed in close.
    std::map<Vst2::AEffect*, VstTestHost*> hosts;
    // Thread-local, so hosts built at the same time on different threads each see their own host
    // during their entry call.
    thread_local VstTestHost* hostBeingCreated = nullptr;

    // Returns the registered host; for an effect not yet in the map, it returns the host being
    // built on this thread, and null when no host is being built.
    VstTestHost* hostFor (Vst2::AEffect* effect)
    {
        std::lock_guard<std::mutex> g (hostsLock);
        auto it = hosts.find (effect);
        return it != hosts.end() ? it->second : hostBeingCreated;
    }
} // namespace

std::string builtPluginPath()
{
    return PT_PLUGIN_PATH;
}

VstTestHost::VstTestHost (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here with dlerror text
    // rather than in a later call.
    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = dlerror();
        return;
    }

    auto entry = reinterpret_cast<Entry> (dlsym (library, "VSTPluginMain"));
    if (entry == nullptr)
    {
        error = "no VSTPluginMain";
        return;
    }

    // Set around the entry call because the plug-in may call hostCallback before it returns its
    // effect, while the map cannot yet hold it.
    hostBeingCreated = this;
    effect = entry (&VstTestHost::hostCallback);
    hostBeingCreated = nullptr;

    if (effect == nullptr)
    {
        error = "VSTPluginMain returned no effect";
        return;
    }

    std::lock_guard<std::mutex> g (hostsLock);
    hosts[effect] = this;
}

VstTestHost::~VstTestHost()
{
    close();
    // The library stays loaded, as hosts usually keep it: unloading JUCE while its message
    // thread winds down is a host-side hazard we do not need to test here.
}

void VstTestHost::start (double sampleRate, int blockSize)
{
    transport.sampleRate = sampleRate;
    // The order is open, sample rate, block size, then resume (effMainsChanged with 1). The rate
    // is also kept in the transport, where audioMasterGetSampleRate and the ppq advance read it.
    dispatch (Vst2::effOpen);
    dispatch (Vst2::effSetSampleRate, 0, 0, nullptr, float (sampleRate));
    dispatch (Vst2::effSetBlockSize, 0, blockSize);
    dispatch (Vst2::effMainsChanged, 0, 1);
}

void VstTestHost::close()
{
    // Makes close repeatable: the destructor calls it again after an explicit close, and a failed
    // load has no effect to close.
    if (effect == nullptr)
        return;

    dispatch (Vst2::effMainsChanged, 0, 0);
    // Kept so the map entry can be erased after effClose, once the member is cleared.
    auto* closing = effect;
    dispatch (Vst2::effClose);
    effect = nullptr;

    std::lock_guard<std::mutex> g (hostsLock);
    hosts.erase (closing);
}

Vst2::VstIntPtr VstTestHost::dispatch (int opcode, int index, Vst2::VstIntPtr value, void* ptr, float opt)
{
    // Needs a loaded effect; every wrapper in this file goes through here or through the effect
    // directly.
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

std::string VstTestHost::dispatchString (int opcode, int index)
{
    // Zeroed, so the result ends at the first NUL the plug-in writes, or is empty if it writes
    // nothing.
    char buffer[256] = {};
    dispatch (opcode, index, 0, buffer);
    return buffer;
}

Vst2::VstIntPtr VstTestHost::canDo (const char* what)
{
    return dispatch (Vst2::effCanDo, 0, 0, const_cast<char*> (what));
}

std::string VstTestHost::parameterName (int index)    { return dispatchString (Vst2::effGetParamName, index); }
std::string VstTestHost::parameterDisplay (int index) { return dispatchString (Vst2::effGetParamDisplay, index); }
void VstTestHost::setParameter (int index, float value) { effect->setParameter (effect, index, value); }
float VstTestHost::getParameter (int index)            { return effect->getParameter (effect, index); }

std::vector<std::uint8_t> VstTestHost::getChunk()
{
    void* data = nullptr;
    // The plug-in returns the size and points data at memory it keeps; the vector copies those
    // bytes. A size of 0 or less, or a null pointer, gives an empty vector.
    const auto size = dispatch (Vst2::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    return { bytes, bytes + size };
}

Vst2::VstIntPtr VstTestHost::setChunk (const std::vector<std::uint8_t>& data)
{
    return dispatch (Vst2::effSetChunk, 0, Vst2::VstIntPtr (data.size()), const_cast<std::uint8_t*> (data.data()));
}

void VstTestHost::sendMidi (const std::vector<std::vector<std::uint8_t>>& messages)
{
    // The events must outlive the dispatch below; the list only points into this vector.
    std::vector<Vst2::VstMidiEvent> events (messages.size());
    const size_t header = offsetof (Vst2::VstEvents, events);
    // The block is sized by hand: the header up to the events field plus one pointer per message,
    // with at least one pointer so an empty list is still a whole block.
    std::vector<std::uint8_t> block (header + sizeof (Vst2::VstEvent*) * std::max<size_t> (messages.size(), 1));
    auto* list = reinterpret_cast<Vst2::VstEvents*> (block.data());
    list->numEvents = int (messages.size());

    for (size_t i = 0; i < messages.size(); ++i)
    {
        auto& e = events[i];
        // Zeroing leaves deltaFrames at 0, so each event lands at the start of the next block;
        // message bytes past the fourth are dropped.
        std::memset (&e, 0, sizeof (e));
        e.type = Vst2::kVstMidiType;
        e.byteSize = int (sizeof (e));
        for (size_t b = 0; b < messages[i].size() && b < 4; ++b)
            e.midiData[b] = messages[i][b];
        list->events[i] = reinterpret_cast<Vst2::VstEvent*> (&e);
    }

    dispatch (Vst2::effProcessEvents, 0, 0, list);
}

std::array<std::vector<float>, 2> VstTestHost::process (const std::vector<float>& inLeft, const std::vector<float>& inRight)
{
    // Both channels are cut to the shorter input, and the plug-in works on copies, so the caller's
    // vectors stay untouched.
    const int n = int (std::min (inLeft.size(), inRight.size()));
    std::vector<float> l (inLeft.begin(), inLeft.begin() + n), r (inRight.begin(), inRight.begin() + n);
    // Outputs start at 7.0, so any sample the plug-in does not write keeps that value in the
    // result.
    std::array<std::vector<float>, 2> out { std::vector<float> (size_t (n), 7.0f), std::vector<float> (size_t (n), 7.0f) };
    float* ins[2] = { l.data(), r.data() };
    float* outs[2] = { out[0].data(), out[1].data() };
    effect->processReplacing (effect, ins, outs, n);
    transport.samplePosition += n;
    // Advances by the block's length in quarter notes: 512 samples at 44100 Hz and 120 BPM add 512
    // / 44100 × 120 / 60, about 0.0232.
    transport.ppqPosition += n / transport.sampleRate * transport.tempo / 60.0;
    return out;
}

Vst2::VstIntPtr VstTestHost::hostCallback (Vst2::AEffect* effect, int opcode, int, Vst2::VstIntPtr, void*, float)
{
    auto* host = hostFor (effect);

    switch (opcode)
    {
        case Vst2::audioMasterVersion:
            return 2400;

        case Vst2::audioMasterGetTime:
        {
            if (host == nullptr || ! host->transport.provided)
                return 0;
            // The time info is a member, so the returned pointer stays valid after the callback
            // returns, until the next GetTime call refills it.
            auto& t = host->timeInfo;
            std::memset (&t, 0, sizeof (t));
            t.sampleRate = host->transport.sampleRate;
            t.samplePos = host->transport.samplePosition;
            t.tempo = host->transport.tempo;
            t.ppqPos = host->transport.ppqPosition;
            t.timeSigNumerator = host->transport.timeSigNumerator;
            t.timeSigDenominator = host->transport.timeSigDenominator;
            t.flags = Vst2::kVstTempoValid | Vst2::kVstPpqPosValid | Vst2::kVstTimeSigValid
                    | (host->transport.playing ? Vst2::kVstTransportPlaying : 0);
            return reinterpret_cast<Vst2::VstIntPtr> (&t);
        }

        case Vst2::audioMasterGetSampleRate:
            // With no host found, it answers 44100.
            return host != nullptr ? Vst2::VstIntPtr (host->transport.sampleRate) : 44100;

        default:
            return 0;
    }
}

} // namespace pt::test
