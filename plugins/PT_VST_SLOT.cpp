#include "plugins/PT_VST_SLOT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
    double unit (double v) noexcept { return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0); }
} // namespace

PT_VST_SLOT::PT_VST_SLOT() = default;

PT_VST_SLOT::~PT_VST_SLOT()
{
    // No audio thread may run by now; the publisher frees the plug-in with itself.
}

bool PT_VST_SLOT::load (const juce::PluginDescription& description, juce::String& error)
{
    {
        std::lock_guard<std::mutex> lock (controlMutex);
        auto next = HostedPlugin::create (description, rate.load(), maxBlock.load(), head, error);
        if (next == nullptr)
            return false;
        publishLocked (std::move (next));
    }
    notifyChange();
    return true;
}

void PT_VST_SLOT::setKnownPluginsFile (const juce::File& file)
{
    std::lock_guard<std::mutex> lock (listFileMutex);
    knownList = file;
}

juce::File PT_VST_SLOT::knownPluginsFile() const
{
    std::lock_guard<std::mutex> lock (listFileMutex);
    return knownList;
}

void PT_VST_SLOT::setPluginChangeListener (std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock (listenerMutex);
    changeListener = std::move (listener);
}

void PT_VST_SLOT::notifyChange()
{
    std::lock_guard<std::mutex> lock (listenerMutex);
    if (changeListener)
        changeListener();
}

bool PT_VST_SLOT::loadFile (const juce::String& path, juce::String& error, const juce::String& nameOrUid)
{
    juce::PluginDescription d;
    if (! HostedPlugin::describeFile (path, d, error, nameOrUid))
        return false;
    return load (d, error);
}

void PT_VST_SLOT::unload()
{
    {
        std::lock_guard<std::mutex> lock (controlMutex);
        publishLocked (nullptr);
    }
    notifyChange();
}

void PT_VST_SLOT::publishLocked (std::unique_ptr<HostedPlugin> next)
{
    // A new plug-in starts with no mapped parameters beyond what it has.
    for (auto& m : mappedIndex)
        if (next == nullptr || m.load() >= next->plugin().getParameters().size())
            m = -1;
    published.publish (std::move (next));
}

void PT_VST_SLOT::prepare (double sampleRate, int block)
{
    if (prepareLocked (sampleRate, block))
        notifyChange();
}

bool PT_VST_SLOT::prepareLocked (double sampleRate, int block)
{
    std::lock_guard<std::mutex> lock (controlMutex);
    head.setSampleRate (sampleRate);
    if (sampleRate <= 0.0 || block <= 0 || (sampleRate == rate.load() && block <= maxBlock.load()))
        return false;
    rate = sampleRate;
    maxBlock = std::max (block, maxBlock.load());

    auto old = published.current();
    if (old == nullptr)
        return false;
    juce::MemoryBlock state;
    old->plugin().getStateInformation (state);
    juce::String error;
    if (auto next = HostedPlugin::create (old->description(), rate.load(), maxBlock.load(), head, error))
    {
        next->plugin().setStateInformation (state.getData(), int (state.getSize()));
        published.publish (std::move (next));
        return true;
    }
    return false;
}

void PT_VST_SLOT::collectGarbage() { published.collectGarbage(); }

bool PT_VST_SLOT::hasPlugin() const { return published.current() != nullptr; }

juce::String PT_VST_SLOT::pluginName() const
{
    auto p = published.current();
    return p != nullptr ? p->description().name : juce::String();
}

juce::String PT_VST_SLOT::pluginFile() const
{
    auto p = published.current();
    return p != nullptr ? p->description().fileOrIdentifier : juce::String();
}

int PT_VST_SLOT::latencySamples() const
{
    auto p = published.current();
    return p != nullptr ? p->latencySamples() : 0;
}

juce::StringArray PT_VST_SLOT::parameterNames() const
{
    juce::StringArray names;
    if (auto p = published.current())
        for (auto* param : p->plugin().getParameters())
            names.add (param->getName (64));
    return names;
}

void PT_VST_SLOT::setDryWet (double value) noexcept
{
    if (! std::isnan (value))   // a NaN would leave the mix undefined; refuse it
        wetTarget = unit (value);
}
void PT_VST_SLOT::setOn (double value) noexcept { on = unit (value); }
void PT_VST_SLOT::setRouting (double value) noexcept { routing = unit (value); }

void PT_VST_SLOT::mapParameter (int which, int parameterIndex) noexcept
{
    if (which == 0 || which == 1)
        mappedIndex[which] = parameterIndex < 0 ? -1 : parameterIndex;
}

int PT_VST_SLOT::mappedParameter (int which) const noexcept
{
    return which == 0 || which == 1 ? mappedIndex[which].load() : -1;
}

void PT_VST_SLOT::setParameter (int which, double value)
{
    if (which != 0 && which != 1 || std::isnan (value))
        return;
    if (auto p = published.current())
        if (auto* param = p->parameter (mappedIndex[which].load()))
            param->setValue (float (unit (value)));
}

double PT_VST_SLOT::getParameter (int which) const noexcept
{
    if (which != 0 && which != 1)
        return 0.0;
    if (auto p = published.current())
        if (auto* param = p->parameter (mappedIndex[which].load()))
            return unit (param->getValue());
    return 0.0;
}

juce::MemoryBlock PT_VST_SLOT::pluginState() const
{
    juce::MemoryBlock state;
    if (auto p = published.current())
        p->plugin().getStateInformation (state);
    return state;
}

void PT_VST_SLOT::restorePluginState (const juce::MemoryBlock& state)
{
    if (auto p = published.current())
        p->plugin().setStateInformation (state.getData(), int (state.getSize()));
}

void PT_VST_SLOT::setParameterFromAudio (int which, double value) noexcept
{
    if (which == 0 || which == 1)
        pendingParameter[which] = unit (value);
}

void PT_VST_SLOT::pullTargets (bool warmingUp) noexcept
{
    const auto w = float (wetTarget.load());
    wet.setTarget (w);
    dry.setTarget (1.0f - w);
    onGain.setTarget (on.load() >= 0.5 && ! warmingUp ? 1.0f : 0.0f);
}

void PT_VST_SLOT::advanceRamps (int n) noexcept
{
    wet.skip (n);
    dry.skip (n);
    onGain.skip (n);
}

void PT_VST_SLOT::followSwitch (const HostedPlugin& hosted) noexcept
{
    const bool wantOn = on.load() >= 0.5;
    if (&hosted != runFor)
    {
        // A plug-in just handed over starts live when the slot is on (as it always did),
        // otherwise it settles like one switched off.
        runFor = &hosted;
        run = wantOn ? Run::Live : Run::Draining;
        warmupLeft = quietFrames = drainFrames = 0;
    }
    if (wantOn && run != Run::Live)
    {
        // Back on: feed it the deck for as long as it looks ahead before fading it in, so
        // that what it says is the deck's present and not the silence it was fed.
        run = Run::Live;
        warmupLeft = hosted.latencySamples();
    }
    else if (! wantOn && run == Run::Live && ! onGain.isRamping() && onGain.current == 0.0f)
    {
        run = Run::Draining;
        warmupLeft = quietFrames = drainFrames = 0;
    }
}

void PT_VST_SLOT::process (float* left, float* right, int n) noexcept
{
    auto scope = published.read();
    const HostedPlugin* hosted = scope.get();
    if (hosted == nullptr || hosted->sampleRate() != rate.load() || n > hosted->maxBlockSize())
    {
        // Nothing to run: the deck passes untouched; the ramps still reach their targets.
        pullTargets (false);
        advanceRamps (n);
        return;
    }

    for (int k = 0; k < 2; ++k)
    {
        const double pending = pendingParameter[k].exchange (-1.0);
        if (pending >= 0.0)
            hosted->setParameterNoLock (mappedIndex[k].load(), float (pending));
    }

    followSwitch (*hosted);
    pullTargets (warmupLeft > 0);

    if (run != Run::Live)
    {
        // Off: the deck is heard through the dry path alone, still late by the plug-in's
        // latency so that the beat does not move when the slot is switched. The plug-in
        // is fed silence until its tail has died away, then not run at all: an off slot
        // costs a delay line.
        const bool delayed = hosted->latencySamples() > 0;
        if (delayed)
            hosted->delayDry (left, right, n);
        if (run == Run::Draining)
        {
            hosted->runPlugin (nullptr, nullptr, n);
            quietFrames = hosted->wetPeak (n) < kQuietPeak ? quietFrames + n : 0;
            drainFrames += n;
            const double frameRate = hosted->sampleRate();
            if (quietFrames >= int (frameRate * kQuietSecondsToSleep) || drainFrames >= int (frameRate * kLongestDrainSeconds))
                run = Run::Asleep;
        }
        if (delayed)
        {
            std::memcpy (left, hosted->dryLeft(), sizeof (float) * size_t (n));
            std::memcpy (right, hosted->dryRight(), sizeof (float) * size_t (n));
        }
        advanceRamps (n);
        return;
    }

    // Without latency the dry path is the block itself: the mix below reads each frame
    // before it writes it.
    const bool delayed = hosted->latencySamples() > 0;
    if (delayed)
        hosted->delayDry (left, right, n);
    hosted->runPlugin (left, right, n);
    warmupLeft = std::max (0, warmupLeft - n);
    const bool send = routing.load() >= 0.5;
    const float* wetL = hosted->wetLeft();
    const float* wetR = hosted->wetRight();
    const float* dryL = delayed ? hosted->dryLeft() : left;
    const float* dryR = delayed ? hosted->dryRight() : right;
    if (! wet.isRamping() && ! dry.isRamping() && ! onGain.isRamping())
    {
        // Steady gains (nearly always): a plain loop the compiler vectorises.
        const float w = wet.current, d = send ? 1.0f : dry.current, g = onGain.current;
        for (int i = 0; i < n; ++i)
        {
            left[i] = dryL[i] + g * (dryL[i] * d + wetL[i] * w - dryL[i]);
            right[i] = dryR[i] + g * (dryR[i] * d + wetR[i] * w - dryR[i]);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float w = wet.advance();
        const float d = send ? 1.0f : dry.advance();
        if (send)
            dry.advance();
        const float g = onGain.advance();
        const float mixedL = dryL[i] * d + wetL[i] * w;
        const float mixedR = dryR[i] * d + wetR[i] * w;
        left[i] = dryL[i] + g * (mixedL - dryL[i]);
        right[i] = dryR[i] + g * (mixedR - dryR[i]);
    }
}

} // namespace pt
