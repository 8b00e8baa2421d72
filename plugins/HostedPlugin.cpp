#include "plugins/HostedPlugin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

    int reportedLatency (juce::AudioPluginInstance& p)
    {
        int latency = p.getLatencySamples();
        if (p.getPluginDescription().pluginFormatName == "VST")
            if (const auto* head = static_cast<const EffectRecordHead*> (p.getPlatformSpecificData()))
                if (head->magic == kEffectMagic)
                    latency = std::max (latency, int (head->initialDelay));
        return std::clamp (latency, 0, 1 << 20);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& d, double rate, int block,
                                                            juce::String& error)
    {
        DirectVstFormat format;
        std::unique_ptr<juce::AudioPluginInstance> result;
        format.createPluginInstance (d, rate, block,
                                     [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String& e)
                                     {
                                         result = std::move (p);
                                         error = e;
                                     });
        return result;
    }
} // namespace

bool HostedPlugin::describeFile (const juce::String& path, juce::PluginDescription& out, juce::String& error)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = path;
    d.pluginFormatName = "VST";
    auto p = instantiate (d, 44100.0, 512, error);
    if (p == nullptr)
    {
        if (error.isEmpty())
            error = "cannot load " + path;
        return false;
    }
    p->fillInPluginDescription (out);
    return true;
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

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
}

juce::AudioProcessorParameter* HostedPlugin::parameter (int index) const noexcept
{
    const auto& params = instance->getParameters();
    return index >= 0 && index < params.size() ? params[index] : nullptr;
}

void HostedPlugin::process (const float* left, const float* right, int n) const noexcept
{
    n = std::min (n, blockSize);
    const float* in[2] = { left, right };

    // The dry path waits as long as the plug-in does, so insert and send mix aligned.
    const int length = latency + 1;
    if (latency == 0)
        for (int c = 0; c < 2; ++c)
            std::memcpy (dryOut[c].data(), in[c], sizeof (float) * size_t (n));
    else for (int c = 0; c < 2; ++c)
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

    work.setSize (work.getNumChannels(), n, false, false, true);   // shrinks the view only
    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        if (c < 2)
            std::memcpy (work.getWritePointer (c), in[c], sizeof (float) * size_t (n));
        else
            work.clear (c, 0, n);
    }
    midi.clear();
    instance->processBlock (work, midi);
}

} // namespace pt
