#pragma once
// A deck slot's plug-in as the deck's persisted state keeps it: which plug-in (file, uid,
// name), the two parameters "Param 1" and "Param 2" are mapped to, the slot's switches and
// mix, and the plug-in's own state, base64 in a child element.
//
// An empty slot gives no element at all, so a deck without a plug-in persists nothing
// here. Restoring an element that names no plug-in, or one that cannot be loaded, leaves
// the slot as it was.
//
// A saved state is only a file path written by whoever wrote the project: restoring loads
// the plug-in only when the slot's known-plugins list holds it as OK (see KnownPluginGate,
// which scans a file the list does not know out of process first). Anything else is not
// loaded, and the error says why, for the owner to tell the user.
//
// Threads: control threads only (restoring loads the plug-in; never the audio thread).

#include "plugins/PT_VST_SLOT.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace pt
{

struct VstSlotState
{
    static constexpr const char* kTag = "vst_slot";

    /** The slot's element, or nullptr when it holds no plug-in. */
    static std::unique_ptr<juce::XmlElement> save (const PT_VST_SLOT& slot);

    /** Loads the plug-in the element names into `slot`, then its state, mapping, switches
        and mix. False, with `error`, when there is nothing to load, when the known list
        does not vouch for the plug-in, or when loading fails. */
    static bool restore (PT_VST_SLOT& slot, const juce::XmlElement& element, juce::String& error);
};

} // namespace pt
