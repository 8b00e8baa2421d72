#include "plugins/HostedPlugin.h"

#include "plugins/KnownPluginsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace pt
{

namespace
{
    // JUCE's synchronous creation posts to the message thread and waits when called from
    // any other thread, which deadlocks a host with no running message loop (the CLI, the
    // tests, a slot loader thread). VST 2 creation needs no message thread on Linux, so
    // the loader calls the format's own creation routine directly.
    struct DirectVstFormat final : juce::VSTPluginFormat
    {
        using juce::AudioPluginFormat::createPluginInstance;
    };

    // The head of the VST 2 effect record, as the ABI lays it out on 64-bit systems. JUCE
    // takes a plug-in's latency from it when the plug-in is prepared and again when the
    // plug-in says "I/O changed"; the VST 2 headers we build with do not know that
    // message's number, so a plug-in that sets its latency while it processes (look-ahead
    // limiters do) is read here, from the record itself.
    struct EffectRecordHead
    {
        std::int32_t magic;
        void* dispatcher;
        void* process;
        void* setParameter;
        void* getParameter;
        std::int32_t numPrograms, numParams, numInputs, numOutputs;
        std::intptr_t flags, reserved1, reserved2;
        std::int32_t initialDelay;
    };
    constexpr std::int32_t kEffectMagic = 0x56737450;   // 'VstP'

    // The dispatcher at the record's head, and the two requests a host makes of a shell
    // library (the plug-in category it reports, and "name your next sub-plug-in").
    using Dispatcher = std::intptr_t (*) (void* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                          void* ptr, float opt);
    using SetParameter = void (*) (void* effect, std::int32_t index, float value);
    constexpr std::int32_t kGetPlugCategory = 35;
    constexpr std::int32_t kShellGetNextPlugin = 70;
    constexpr std::intptr_t kShellCategory = 10;

    const EffectRecordHead* effectRecord (juce::AudioPluginInstance& p)
    {
        if (p.getPluginDescription().pluginFormatName != "VST")
            return nullptr;
        const auto* head = static_cast<const EffectRecordHead*> (p.getPlatformSpecificData());
        return head != nullptr && head->magic == kEffectMagic && head->dispatcher != nullptr ? head : nullptr;
    }

    std::intptr_t dispatch (juce::AudioPluginInstance& p, std::int32_t opcode, void* ptr)
    {
        const auto* head = effectRecord (p);
        if (head == nullptr)
            return 0;
        auto* effect = const_cast<EffectRecordHead*> (head);
        return reinterpret_cast<Dispatcher> (head->dispatcher) (effect, opcode, 0, 0, ptr, 0.0f);
    }

    int reportedLatency (juce::AudioPluginInstance& p)
    {
        int latency = p.getLatencySamples();
        if (const auto* head = effectRecord (p))
            latency = std::max (latency, int (head->initialDelay));
        return std::clamp (latency, 0, 1 << 20);
    }

    // The framework's VST 2 hosting keeps process-wide state that is not guarded for
    // several threads: the uid of the shell sub-plug-in being created (one global the
    // plug-in reads back while it is made) and the list of open library files. Slots load
    // from whichever control thread asks (the editor, the host restoring a deck, the CLI),
    // so every creation and every destruction of an instance takes this lock. Creation
    // never waits for another thread while it holds it, so the message thread may wait
    // for it.
    std::mutex& lifetimeLock()
    {
        static std::mutex m;
        return m;
    }

    void destroyHere (juce::AudioPluginInstance* p)
    {
        std::lock_guard<std::mutex> lock (lifetimeLock());
        delete p;
    }

    HostedPlugin::InstancePtr instantiate (const juce::PluginDescription& d, double rate, int block, juce::String& error)
    {
        DirectVstFormat format;
        HostedPlugin::InstancePtr result;
        std::lock_guard<std::mutex> lock (lifetimeLock());
        format.createPluginInstance (d, rate, block,
                                     [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String& e)
                                     {
                                         result.reset (p.release());
                                         error = e;
                                     });
        return result;
    }
} // namespace

std::vector<juce::PluginDescription> HostedPlugin::describeAll (const juce::String& path, juce::String& error)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = path;
    d.pluginFormatName = "VST";
    auto p = instantiate (d, 44100.0, 512, error);
    if (p == nullptr)
    {
        if (error.isEmpty())
            error = "cannot load " + path;
        return {};
    }
    p->fillInPluginDescription (d);
    if (dispatch (*p, kGetPlugCategory, nullptr) != kShellCategory)
        return { d };

    // A shell: it names each of its plug-ins in turn, and becomes the one whose uid the
    // host reports while creating it.
    std::vector<std::pair<int, juce::String>> subs;
    for (int guard = 0; guard < 4096; ++guard)
    {
        char name[256] = {};
        const auto uid = int (dispatch (*p, kShellGetNextPlugin, name));
        if (uid == 0)
            break;
        subs.emplace_back (uid, juce::String::fromUTF8 (name, int (strnlen (name, sizeof (name) - 1))).trim());
    }
    p.reset();

    std::vector<juce::PluginDescription> found;
    for (const auto& [uid, name] : subs)
    {
        juce::PluginDescription sub = d;
        sub.uniqueId = sub.deprecatedUid = uid;
        juce::String subError;
        if (auto instance = instantiate (sub, 44100.0, 512, subError))
        {
            instance->fillInPluginDescription (sub);
            sub.name = name;   // the instance would name itself after the file
            sub.hasSharedContainer = true;
            found.push_back (sub);
        }
    }
    if (found.empty())
        error = path + " is a shell with no plug-in that loads";
    return found;
}

bool HostedPlugin::describeFile (const juce::String& path, juce::PluginDescription& out, juce::String& error,
                                 const juce::String& nameOrUid)
{
    const auto all = describeAll (path, error);
    for (const auto& d : all)
        if (nameOrUid.isEmpty() || namesPlugin (d, nameOrUid))
        {
            out = d;
            return true;
        }
    if (! all.empty())
        error = "no plug-in named " + nameOrUid + " in " + path;
    return false;
}

std::unique_ptr<HostedPlugin> HostedPlugin::create (const juce::PluginDescription& description, double sampleRate,
                                                    int maxBlock, VstAudioPlayHead& playHead, juce::String& error)
{
    std::unique_ptr<HostedPlugin> h (new HostedPlugin());
    h->instance = instantiate (description, sampleRate, maxBlock, error);
    if (h->instance == nullptr)
    {
        if (error.isEmpty())
            error = "cannot load " + description.fileOrIdentifier;
        return nullptr;
    }
    auto& p = *h->instance;
    h->desc = description;
    p.fillInPluginDescription (h->desc);
    // The instance names itself after its file; a shell's sub-plug-ins share that file, so
    // the name the caller knows it by is the one to keep.
    if (description.name.isNotEmpty())
        h->desc.name = description.name;
    h->desc.hasSharedContainer = description.hasSharedContainer;
    h->effect = const_cast<EffectRecordHead*> (effectRecord (p));
    h->rate = sampleRate;
    h->blockSize = maxBlock;

    // A deck is stereo: ask for two in, two out, and size the buffer for whatever the
    // plug-in insists on keeping.
    p.enableAllBuses();
    auto layout = p.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);

    p.setPlayHead (&playHead);
    p.setNonRealtime (false);
    p.prepareToPlay (sampleRate, maxBlock);
    h->outputs = p.getTotalNumOutputChannels();

    const int channels = std::max ({ 2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels() });
    h->work.setSize (channels, maxBlock);
    h->midi.ensureSize (2048);

    // Many plug-ins (look-ahead limiters among them) tell their latency only once they
    // process: a few blocks of silence here, off the audio thread, let them say it before
    // the dry path's delay is sized.
    for (int i = 0; i < 4; ++i)
    {
        h->work.clear();
        h->midi.clear();
        p.processBlock (h->work, h->midi);
    }
    h->work.clear();
    h->latency = reportedLatency (p);
    for (int c = 0; c < 2; ++c)
    {
        h->delayLine[c].assign (size_t (h->latency + 1), 0.0f);
        h->dryOut[c].assign (size_t (maxBlock), 0.0f);
    }
    return h;
}

void HostedPlugin::InstanceDeleter::operator() (juce::AudioPluginInstance* p) const noexcept
{
    if (p == nullptr)
        return;
    // The framework frees a VST 2 instance on its message thread and, called elsewhere,
    // posts there and waits. Waiting while holding the lock could stop a message thread
    // that waits for the lock, so an instance freed elsewhere is handed to the message
    // thread whole, and freed there under the lock.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
        destroyHere (p);
    else
        juce::MessageManager::callAsync ([p] { destroyHere (p); });
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
}

void HostedPlugin::setParameterNoLock (int index, float value) const noexcept
{
    auto* head = static_cast<EffectRecordHead*> (effect);
    if (head == nullptr || head->setParameter == nullptr || index < 0 || index >= head->numParams)
        return;
    reinterpret_cast<SetParameter> (head->setParameter) (head, index, value);
}

juce::AudioProcessorParameter* HostedPlugin::parameter (int index) const noexcept
{
    const auto& params = instance->getParameters();
    return index >= 0 && index < params.size() ? params[index] : nullptr;
}

void HostedPlugin::delayDry (const float* left, const float* right, int n) const noexcept
{
    n = std::min (n, blockSize);
    const float* in[2] = { left, right };

    // The dry path waits as long as the plug-in does, so insert and send mix aligned.
    if (latency == 0)
    {
        for (int c = 0; c < 2; ++c)
            if (dryOut[c].data() != in[c])
                std::memcpy (dryOut[c].data(), in[c], sizeof (float) * size_t (n));
        return;
    }
    const int length = latency + 1;
    for (int c = 0; c < 2; ++c)
    {
        auto& line = delayLine[c];
        auto* out = dryOut[c].data();
        int w = delayWrite;
        for (int i = 0; i < n; ++i)
        {
            line[size_t (w)] = in[c][i];
            int r = w - latency;
            if (r < 0)
                r += length;
            out[i] = line[size_t (r)];
            if (++w == length)
                w = 0;
        }
    }
    delayWrite = (delayWrite + n) % length;
}

void HostedPlugin::runPlugin (const float* left, const float* right, int n) const noexcept
{
    n = std::min (n, blockSize);
    const float* in[2] = { left, right };
    work.setSize (work.getNumChannels(), n, false, false, true);   // shrinks the view only
    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        if (c < 2 && in[c] != nullptr)
            std::memcpy (work.getWritePointer (c), in[c], sizeof (float) * size_t (n));
        else
            work.clear (c, 0, n);
    }
    midi.clear();
    instance->processBlock (work, midi);
}

float HostedPlugin::wetPeak (int n) const noexcept
{
    n = std::min (n, work.getNumSamples());
    float peak = 0.0f;
    for (int c = 0; c < std::min (outputs, work.getNumChannels()); ++c)
    {
        const float* x = work.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));
    }
    return peak;
}

} // namespace pt
