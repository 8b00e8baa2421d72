#include "plugin/HostEntryGate.h"
#include "plugin/EntryHandOver.h"
#include "plugin/HostInstanceRegistry.h"

#include "plugin/CPlatterama.h"

#include <atomic>
#include <cstring>

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

// JUCE's own entry, renamed when its wrapper is compiled (see VstWrapper.cpp).
extern "C" Vst2::AEffect* juceVstWrapperEntry (Vst2::audioMasterCallback audioMaster);

namespace pt
{
namespace
{
    constexpr Vst2::VstIntPtr kVendorVersion = 230;

    // Pin flags of the VST 2 ABI; FST leaves their values undocumented.
    constexpr int kPinIsActive = 1 << 0;
    constexpr int kPinIsStereo = 1 << 1;

    // The wrapper's callbacks are the same static functions for every instance.
    std::atomic<Vst2::AEffectDispatcherProc> wrapperDispatcher { nullptr };

    // A host rarely runs more than a handful of decks.
    HostInstanceRegistry<Vst2::AEffect, CPlatterama> instances;

    bool registerInstance (Vst2::AEffect* effect, CPlatterama* processor) noexcept
    {
        return instances.add (effect, processor);
    }

    void unregisterInstance (Vst2::AEffect* effect) noexcept
    {
        instances.remove (effect);
    }

    auto processorFor (Vst2::AEffect* effect) noexcept
    {
        return instances.use (effect);
    }

    Vst2::VstIntPtr canDo (const char* text) noexcept
    {
        if (text == nullptr)
            return 0;

        static constexpr const char* yes[] = { "receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents",
                                               "receiveVstTimeInfo", "conformsToWindowRules", "bypass" };
        static constexpr const char* no[]  = { "sendVstEvents", "sendVstMidiEvent", "sendVstMidiEvents",
                                               "openCloseAnyThread" };

        for (auto* s : yes) if (std::strcmp (text, s) == 0) return 1;
        for (auto* s : no)  if (std::strcmp (text, s) == 0) return -1;
        return 0;
    }

    Vst2::VstIntPtr pinProperties (const HostInstanceRegistry<Vst2::AEffect, CPlatterama>::Use& processor,
                                   bool isInput, int index, void* ptr) noexcept
    {
        if (! processor || ptr == nullptr || index < 0 || index >= 2)
            return 0;

        auto& pin = *static_cast<Vst2::VstPinProperties*> (ptr);
        std::memset (&pin, 0, sizeof (pin));
        const auto name = isInput ? processor->getInputChannelName (index) : processor->getOutputChannelName (index);
        name.copyToUTF8 (pin.label, sizeof (pin.label));
        name.copyToUTF8 (pin.shortLabel, sizeof (pin.shortLabel));
        pin.flags = kPinIsActive | kPinIsStereo;
        pin.arrangementType = 1; // stereo
        return 1;
    }

    Vst2::VstIntPtr gateDispatcher (Vst2::AEffect* effect, int opcode, int index,
                                    Vst2::VstIntPtr value, void* ptr, float opt)
    {
        switch (opcode)
        {
            case Vst2::effGetVendorVersion:   return kVendorVersion;
            case Vst2::effCanDo:              return canDo (static_cast<const char*> (ptr));
            case Vst2::effGetInputProperties: return pinProperties (processorFor (effect), true, index, ptr);
            case Vst2::effGetOutputProperties:return pinProperties (processorFor (effect), false, index, ptr);
            case Vst2::effClose:              unregisterInstance (effect); break;   // waits for calls in flight
            default: break;
        }

        return wrapperDispatcher.load() (effect, opcode, index, value, ptr, opt);
    }

    void gateSetParameter (Vst2::AEffect* effect, int index, float value)
    {
        // Held until the write is queued: a close on another thread waits for it.
        if (const auto processor = processorFor (effect))
            processor->setHostParameter (index, value);
    }

    Vst2::AEffect* createGatedEffect (Vst2::audioMasterCallback audioMaster)
    {
        takeProcessorCreatedForEntry(); // nothing stale from an earlier failed entry
        auto* effect = juceVstWrapperEntry (audioMaster);
        auto* processor = takeProcessorCreatedForEntry();

        if (effect == nullptr || processor == nullptr)
            return effect;

        if (! registerInstance (effect, processor))
            return effect; // table full: the wrapper's own answers still work

        wrapperDispatcher.store (effect->dispatcher);
        effect->dispatcher = gateDispatcher;
        effect->setParameter = gateSetParameter;
        effect->version = int (kVendorVersion);
        return effect;
    }
} // namespace

} // namespace pt

extern "C" __attribute__ ((visibility ("default"))) Vst2::AEffect* VSTPluginMain (Vst2::audioMasterCallback audioMaster)
{
    return pt::createGatedEffect (audioMaster);
}

// Linux hosts of old look for the entry under the name "main".
extern "C" __attribute__ ((visibility ("default"))) Vst2::AEffect* platteramaMainEntry (Vst2::audioMasterCallback audioMaster) asm ("main");
extern "C" __attribute__ ((visibility ("default"))) Vst2::AEffect* platteramaMainEntry (Vst2::audioMasterCallback audioMaster)
{
    return pt::createGatedEffect (audioMaster);
}
