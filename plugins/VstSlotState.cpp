/*
 * Turns a deck slot's loaded plug-in into an XML element and back. save reads the plug-in's
 * description and the slot's mapping, switches, mix and opaque state. restore first has
 * KnownPluginGate resolve the named file into a description and loads that into the slot. Only
 * after both succeed does it apply the state, mapping and settings, so a refused or failed load
 * changes none of them.
 */
#include "plugins/VstSlotState.h"

#include "plugins/KnownPluginGate.h"

namespace pt
{

std::unique_ptr<juce::XmlElement> VstSlotState::save (const PT_VST_SLOT& slot)
{
    auto plugin = slot.currentPlugin();
    if (plugin == nullptr)
        return nullptr;

    const auto& d = plugin->description();
    auto e = std::make_unique<juce::XmlElement> (kTag);
    e->setAttribute ("name", d.name);
    e->setAttribute ("file", d.fileOrIdentifier);
    // A zero uniqueId falls back to deprecatedUid; when both are zero the attribute is "0", which
    // restore reads as no uid and then matches by name instead.
    e->setAttribute ("uid", juce::String::toHexString (d.uniqueId != 0 ? d.uniqueId : d.deprecatedUid));
    e->setAttribute ("param1", slot.mappedParameter (0));
    e->setAttribute ("param2", slot.mappedParameter (1));
    e->setAttribute ("on", slot.getOn());
    e->setAttribute ("dry_wet", slot.getDryWet());
    e->setAttribute ("routing", slot.getRouting());

    const auto state = slot.pluginState();
    // An empty state block writes no child element, so restore never calls restorePluginState for
    // it.
    if (state.getSize() > 0)
        e->createNewChildElement ("plugin_state")->addTextElement (state.toBase64Encoding());
    return e;
}

bool VstSlotState::restore (PT_VST_SLOT& slot, const juce::XmlElement& e, juce::String& error)
{
    const auto file = e.getStringAttribute ("file");
    if (! e.hasTagName (kTag) || file.isEmpty())
    {
        error = "no plug-in named";
        return false;
    }

    // The row of the known list, not the element, describes what is loaded: the element
    // only names it (by uid when it has one, a shell's plug-ins share their file).
    const int uid = e.getStringAttribute ("uid").getHexValue32();
    // Example: uid attribute "1a2b" reads as 0x1a2b and is passed on as the text "1a2b"; with no
    // uid, the name attribute picks among the plug-ins the file holds.
    const auto nameOrUid = uid != 0 ? juce::String::toHexString (uid) : e.getStringAttribute ("name");
    juce::PluginDescription d;
    if (! KnownPluginGate::admit (slot.knownPluginsFile(), file, nameOrUid, d, error) || ! slot.load (d, error))
        return false;

    if (auto* state = e.getChildByName ("plugin_state"))
    {
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (state->getAllSubText().trim()) && block.getSize() > 0)
            slot.restorePluginState (block);
    }
    // A missing param attribute passes -1 to mapParameter; a missing switch or mix attribute keeps
    // the slot's current value, used as the default.
    slot.mapParameter (0, e.getIntAttribute ("param1", -1));
    slot.mapParameter (1, e.getIntAttribute ("param2", -1));
    slot.setOn (e.getDoubleAttribute ("on", slot.getOn()));
    slot.setDryWet (e.getDoubleAttribute ("dry_wet", slot.getDryWet()));
    slot.setRouting (e.getDoubleAttribute ("routing", slot.getRouting()));
    return true;
}

} // namespace pt
