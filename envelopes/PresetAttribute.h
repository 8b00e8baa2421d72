#pragma once
// Whole-number attributes of the preset files, read without the framework's integer
// parser, which overflows on a number beyond the int range. The leading number counts
// (as in the framework), saturated to the given bounds; no number gives the fallback.
// Control threads only.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>

namespace pt
{

inline int presetIntAttribute (const juce::XmlElement& element, const char* name, int fallback,
                               int lowest, int highest)
{
    if (! element.hasAttribute (name))
        return fallback;

    const juce::String text = element.getStringAttribute (name).trimStart();   // owns what p reads
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    if (! juce::CharacterFunctions::isDigit (*p))
        return fallback;

    std::int64_t magnitude = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        magnitude = std::min<std::int64_t> (magnitude * 10 + (*p - '0'), std::int64_t (1) << 40);

    const std::int64_t value = negative ? -magnitude : magnitude;
    return int (std::clamp<std::int64_t> (value, lowest, highest));
}

/** A switch: any number but 0 is on. */
inline bool presetSwitchAttribute (const juce::XmlElement& element, const char* name, bool fallback)
{
    return presetIntAttribute (element, name, fallback ? 1 : 0, -1, 1) != 0;
}

} // namespace pt
