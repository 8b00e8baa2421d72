#pragma once
// The `zezezEvavPreset` file: one knob's twenty slots (envelope, visible, enabled) as
// UTF-8 XML, the factory form of the same text, and the factory presets made from a
// compact table. Control threads only.

#include "envelopes/ZezezEvav.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace pt
{

namespace ZezezEvavPresetFile
{
    std::string toXml (const ZezezEvavKnobSlots& knob, const std::string& name);
    std::string toFactoryXml (const ZezezEvavKnobSlots& knob);
    std::optional<ZezezEvavKnobSlots> fromXml (const std::string& text);
    bool exportTo (const juce::File& file, const ZezezEvavKnobSlots& knob);
    std::optional<ZezezEvavKnobSlots> importFrom (const juce::File& file);
}

struct FactoryZezezEvavPreset
{
    std::string group;     // "Fx & Mix", "Basic" or "Macro"
    std::string name;
    std::string recipe;
};

/** The 52 factory presets in menu order. */
const std::vector<FactoryZezezEvavPreset>& factoryZezezEvavPresets();
/** The preset's factory text (empty `name`), or empty for an unknown name. */
std::string factoryZezezEvavXml (const std::string& name);
/** The slots of a factory preset, read back from its text. */
std::optional<ZezezEvavKnobSlots> factoryZezezEvavSlots (const std::string& name);

} // namespace pt
