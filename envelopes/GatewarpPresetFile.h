#pragma once
// The `gatewarpPreset` file: a pad's two envelopes and its options as UTF-8 XML, and
// the factory form of the same text (no options, CR LF line ends, the `Env` switches on
// a continuation line). Control threads only.

#include "envelopes/GatewarpPad.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace pt
{

namespace GatewarpPresetFile
{
    /** The user-file text; `name` goes into the root's `name` attribute. */
    std::string toXml (const GatewarpPad& pad, const std::string& name);
    /** The factory form of a preset. */
    std::string toFactoryXml (const GatewarpPad& pad, const std::string& name);

    /** Reads either form; nothing when it is not a Gatewarp preset or is damaged. The
        pad's name is the root's `name`. */
    std::optional<GatewarpPad> fromXml (const std::string& text);

    /** Export: the pad's name, unless it is empty or "Empty": then the file's name. */
    bool exportTo (const juce::File& file, const GatewarpPad& pad);
    std::optional<GatewarpPad> importFrom (const juce::File& file);
}

} // namespace pt
