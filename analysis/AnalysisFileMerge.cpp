#include "analysis/AnalysisFileMerge.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace pt
{

namespace
{

// Exact names, as the reader matches them.
juce::XmlElement* childNamed (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->getTagName() == name)
            return child;
    return nullptr;
}

// The section `name`, created right after the last of `before` that exists (the format's
// order), or first when none does.
juce::XmlElement& sectionOf (juce::XmlElement& root, const char* name, std::initializer_list<const char*> before)
{
    if (auto* found = childNamed (root, name))
        return *found;

    int insertAt = 0, index = 0;
    for (auto* child : root.getChildIterator())
    {
        ++index;
        if (child->isTextElement())
            continue;
        for (const char* earlier : before)
            if (child->getTagName() == earlier)
                insertAt = index;
    }
    auto* section = new juce::XmlElement (name);
    root.insertChildElement (section, insertAt);
    return *section;
}

// The reader lets a later child override an earlier one, so the last child that carries
// the attribute is the one that counts.
juce::XmlElement* lastCarrying (const juce::XmlElement& parent, const char* attribute, bool valueTagsOnly)
{
    juce::XmlElement* last = nullptr;
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->hasAttribute (attribute)
            && (! valueTagsOnly || child->getTagName() == "value"))
            last = child;
    return last;
}

juce::String freshText (const juce::XmlElement* freshSection, const char* attribute)
{
    if (freshSection == nullptr)
        return {};
    if (const auto* carrier = lastCarrying (*freshSection, attribute, false))
        return carrier->getStringAttribute (attribute);
    return {};
}

void setOwned (juce::XmlElement& section, const char* attribute, const juce::String& text, bool valueTagsOnly = false)
{
    if (auto* carrier = lastCarrying (section, attribute, valueTagsOnly))
        carrier->setAttribute (attribute, text);
    else
        section.createNewChildElement ("value")->setAttribute (attribute, text);
}

void takeFromFresh (juce::XmlElement& section, const juce::XmlElement* freshSection, const char* attribute,
                    bool valueTagsOnly = false)
{
    if (freshSection != nullptr && lastCarrying (*freshSection, attribute, false) != nullptr)
        setOwned (section, attribute, freshText (freshSection, attribute), valueTagsOnly);
}

void replaceChildren (juce::XmlElement& target, const juce::XmlElement* source)
{
    target.deleteAllChildElements();
    if (source == nullptr)
        return;
    for (const auto* child : source->getChildIterator())
        if (! child->isTextElement())
            target.addChildElement (new juce::XmlElement (*child));
}

// The index of the fresh beat nearest to `position`; -1 when the grid is empty.
int nearestBeatId (const juce::XmlElement* freshGrid, double position)
{
    if (freshGrid == nullptr)
        return -1;
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto* beat : freshGrid->getChildIterator())
    {
        if (beat->isTextElement())
            continue;
        const double distance = std::abs (beat->getDoubleAttribute ("pos") - position);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = beat->getIntAttribute ("id", -1);
        }
    }
    return best;
}

void mergeBpm (juce::XmlElement& existing, const juce::XmlElement& fresh, AnalysisWriter writer)
{
    juce::XmlElement& bpm = sectionOf (existing, "bpm", {});
    const auto* freshBpm = childNamed (fresh, "bpm");
    const auto* freshGrid = childNamed (fresh, "beatgrid");

    for (const char* name : { "tempo_tracker", "tempo_average", "num_beats" })
        takeFromFresh (bpm, freshBpm, name);

    if (writer == AnalysisWriter::Deck)
    {
        for (const char* name : { "downbeat_id", "downbeat_pos", "grid_mode" })
            takeFromFresh (bpm, freshBpm, name);
        return;
    }

    // Batch: grid mode is the user's choice; a file without one gets the analysed grid.
    const auto* mode = lastCarrying (bpm, "grid_mode", false);
    const int gridMode = mode == nullptr ? 0 : (mode->getIntAttribute ("grid_mode") & 0xff);
    if (mode == nullptr)
        takeFromFresh (bpm, freshBpm, "grid_mode");

    // A file that has been through a deck may carry a downbeat the DJ set. Its anchor is a
    // frame position and stays valid; in marker mode the index must name the new list's
    // beat at that place.
    const auto* anchor = lastCarrying (bpm, "downbeat_pos", false);
    if (childNamed (existing, "cues") == nullptr || anchor == nullptr)
    {
        takeFromFresh (bpm, freshBpm, "downbeat_id");
        takeFromFresh (bpm, freshBpm, "downbeat_pos");
        return;
    }
    if (gridMode == 0)
        if (const int id = nearestBeatId (freshGrid, anchor->getDoubleAttribute ("downbeat_pos")); id >= 0)
            setOwned (bpm, "downbeat_id", juce::String (id));
}

void mergeCues (juce::XmlElement& existing, const juce::XmlElement& fresh)
{
    const auto* freshCues = childNamed (fresh, "cues");
    if (freshCues == nullptr)
        return;

    juce::XmlElement& cues = sectionOf (existing, "cues", { "bpm", "beatgrid" });
    juce::XmlElement* list = childNamed (cues, "cue_list");
    if (list == nullptr)
    {
        list = new juce::XmlElement ("cue_list");
        cues.insertChildElement (list, 0);
    }

    if (const auto* freshList = childNamed (*freshCues, "cue_list"))
        for (const auto* cue : freshList->getChildIterator())
        {
            if (cue->isTextElement())
                continue;
            const int id = cue->getIntAttribute ("id", -1);

            // The cue the reader would take for this id: the last one. Its name (and
            // anything else on it) is the user's.
            juce::XmlElement* target = nullptr;
            for (auto* old : list->getChildIterator())
                if (! old->isTextElement() && old->hasAttribute ("id") && old->getIntAttribute ("id", -1) == id)
                    target = old;

            if (target != nullptr)
                target->setAttribute ("pos", cue->getStringAttribute ("pos"));
            else
                list->addChildElement (new juce::XmlElement (*cue));
        }

    for (const char* name : { "phase_sta", "transport_cue_sel", "transport_sta" })
        takeFromFresh (cues, freshCues, name);
}

} // namespace

void mergeAnalysisDocument (juce::XmlElement& existing, const juce::XmlElement& fresh, AnalysisWriter writer)
{
    if (! existing.hasAttribute ("version"))
        existing.setAttribute ("version", fresh.getStringAttribute ("version"));

    mergeBpm (existing, fresh, writer);
    replaceChildren (sectionOf (existing, "beatgrid", { "bpm" }), childNamed (fresh, "beatgrid"));

    if (writer == AnalysisWriter::Deck)
        mergeCues (existing, fresh);

    juce::XmlElement& agg = sectionOf (existing, "agg", { "bpm", "beatgrid", "cues" });
    takeFromFresh (agg, childNamed (fresh, "agg"), "autogain", true);

    // The detected key is the batch analysis's; a deck's own load analysis gives a file
    // its first one, never replaces one.
    if (const auto* freshKey = childNamed (fresh, "key"))
        if (writer == AnalysisWriter::Batch || childNamed (existing, "key") == nullptr)
            takeFromFresh (sectionOf (existing, "key", { "bpm", "beatgrid", "cues", "agg" }), freshKey, "detected", true);
}

} // namespace pt
