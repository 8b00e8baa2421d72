/*
 * Converts a ZezezEvav knob's twenty slots to and from `zezezEvavPreset` XML, with one `Env`
 * element per slot in slot order. It also builds the factory presets from one-line recipes. A
 * recipe names slots by short words and gives the levels each slot's envelope passes through.
 * `buildKnob` turns the recipe into a slot set and `toFactoryXml` turns that into text.
 * `factoryZezezEvavSlots` parses the text back and restores the preset's name. The user and
 * factory forms differ only in their line ends and in the factory text's empty name.
 */
#include "envelopes/ZezezEvavPresetFile.h"

#include "common/UserXml.h"
#include "envelopes/PresetAttribute.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace pt
{

namespace
{
    std::unique_ptr<juce::XmlElement> knobElement (const ZezezEvavKnobSlots& knob, const std::string& name)
    {
        // The version and name attributes are written the same way for both forms; the reader
        // ignores the version.
        auto root = std::make_unique<juce::XmlElement> ("zezezEvavPreset");
        root->setAttribute ("version", "2000");
        root->setAttribute ("name", juce::String (name));
        auto* envelopes = root->createNewChildElement ("envelopes");
        // Position is the only link between an element and its slot: the reader assigns the nth
        // `Env` to slot n, so writing in any other order would move envelopes between parameters.
        for (const auto& slot : knob.slots)
        {
            auto* e = envelopes->createNewChildElement ("Env");
            e->setAttribute ("data", juce::String (slot.envelope.toText()));
            e->setAttribute ("visible", slot.visible ? "1" : "0");
            e->setAttribute ("enabled", slot.enabled ? "1" : "0");
        }
        return root;
    }
} // namespace

std::string ZezezEvavPresetFile::toXml (const ZezezEvavKnobSlots& knob, const std::string& name)
{
    return knobElement (knob, name)->toString().toStdString();
}

std::string ZezezEvavPresetFile::toFactoryXml (const ZezezEvavKnobSlots& knob)
{
    auto format = juce::XmlElement::TextFormat();
    format.newLineChars = "\r\n";
    // The name is left empty here; `factoryZezezEvavSlots` puts the table name back after parsing.
    return knobElement (knob, "")->toString (format).toStdString();
}

std::optional<ZezezEvavKnobSlots> ZezezEvavPresetFile::fromXml (const std::string& text)
{
    const auto root = parseUserXml (text);
    if (root == nullptr || ! root->hasTagName ("zezezEvavPreset"))
        return std::nullopt;
    const auto* envelopes = root->getChildByName ("envelopes");
    // Exactly twenty envelopes are required, so a file with any other count is refused and `i`
    // runs from 0 to 19.
    if (envelopes == nullptr || envelopes->getNumChildElements() != ZezezEvavKnobSlots::kNumSlots)
        return std::nullopt;

    ZezezEvavKnobSlots knob;
    knob.name = root->getStringAttribute ("name").toStdString();
    size_t i = 0;
    for (const auto* e : envelopes->getChildIterator())
    {
        auto& slot = knob.slots[i++];
        // A wrong tag or unreadable envelope data fails the whole preset instead of loading part
        // of it.
        if (! e->hasTagName ("Env") || ! slot.envelope.fromText (e->getStringAttribute ("data").toStdString()))
            return std::nullopt;
        // Missing switches read as off, so a slot without `enabled` does not drive its parameter,
        // unlike the Gatewarp reader, where they default to on.
        slot.visible = presetSwitchAttribute (*e, "visible", false);
        slot.enabled = presetSwitchAttribute (*e, "enabled", false);
    }
    return knob;
}

bool ZezezEvavPresetFile::exportTo (const juce::File& file, const ZezezEvavKnobSlots& knob)
{
    // Unlike the Gatewarp export, only an empty name falls back to the file name; a knob named
    // "Empty" keeps that name.
    const auto name = knob.name.empty() ? file.getFileNameWithoutExtension().toStdString() : knob.name;
    // The text is written whole to a temporary file beside the target and then moved over it, so a
    // failed write leaves the old file unchanged.
    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithText (juce::String::fromUTF8 (toXml (knob, name).c_str())))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

std::optional<ZezezEvavKnobSlots> ZezezEvavPresetFile::importFrom (const juce::File& file)
{
    // A missing file gives nothing without reaching the parser.
    return file.existsAsFile() ? fromXml (readFileBytes (file)) : std::nullopt;
}

//==============================================================================
// The factory presets, as a DJ would describe each knob turn. A recipe names the slots
// it drives, each with the levels its envelope passes through, evenly spread over the
// knob's travel: "filter .5 0" sweeps the filter from dry down to a closed low-pass.
// An effect type may stand for its select value ("fx1sel delay").

namespace
{
    // The order matches ZezezEvavSlot and the label table, so a word's index is its slot: "filter"
    // at 3 is Filter and "vol" at 15 is Volume.
    const std::vector<std::string>& slotWords()
    {
        static const std::vector<std::string> words {
            "eqlow", "eqmid", "eqhigh", "filter", "fx1sel", "fx2sel", "fx3sel", "wet",
            "fx1on", "fx2on", "fx3on", "band", "fx1p", "fx2p", "fx3p", "vol",
            "vston", "vstwet", "vstp1", "vstp2" };
        return words;
    }

    // An effect-type word stands for its place in the select range: "delay" (index 0) gives 0.05
    // and "reverb" (index 9) gives 0.95. Any other word must parse as a number.
    std::optional<double> levelWord (const std::string& word)
    {
        static const std::vector<std::string> types { "delay", "flanger", "phaser", "lowpass", "highpass",
                                                      "autopan", "trans", "bitcrusher", "distortion", "reverb" };
        for (size_t t = 0; t < types.size(); ++t)
            if (word == types[t])
                return (double (t) + 0.5) / 10.0;   // the middle of the type's tenth
        try { return std::stod (word); } catch (...) { return std::nullopt; }
    }

    // Two points at the ends of 0..4 with the same level, so the slot holds that level over the
    // knob's whole travel.
    Env flatEnvelope (double level)
    {
        Env e;
        e.addPoint (0.0, level, SegmentType::SingleCurve, 0.0);
        e.addPoint (4.0, level, SegmentType::SingleCurve, 0.0);
        return e;
    }

    std::optional<ZezezEvavKnobSlots> buildKnob (const std::string& recipe)
    {
        // Every slot starts flat at 0.5, disabled and hidden; only the slots a recipe names become
        // enabled and visible.
        ZezezEvavKnobSlots knob;
        for (auto& slot : knob.slots)
            slot.envelope = flatEnvelope (0.5);

        std::stringstream clauses (recipe);
        std::string clause;
        while (std::getline (clauses, clause, ';'))
        {
            std::stringstream words (clause);
            std::string target;
            // Empty clauses are skipped, so the empty recipe of "Empty" gives twenty flat,
            // disabled slots.
            if (! (words >> target))
                continue;
            const auto& names = slotWords();
            const auto at = std::find (names.begin(), names.end(), target);
            // An unknown slot word fails the whole recipe, as does any level outside 0..1 or a
            // clause with no levels.
            if (at == names.end())
                return std::nullopt;
            std::vector<double> levels;
            for (std::string w; words >> w;)
            {
                const auto v = levelWord (w);
                if (! v || *v < 0.0 || *v > 1.0)
                    return std::nullopt;
                levels.push_back (*v);
            }
            if (levels.empty())
                return std::nullopt;
            // A single level becomes a flat envelope: "wet 0" gives points (0,0) and (4,0).
            if (levels.size() == 1)
                levels.push_back (levels[0]);

            // Levels are spread evenly over 0..4: "filter .5 .6 .8 1" places points at 0, 4/3, 8/3
            // and 4. If a slot is named twice, the last clause wins.
            Env e;
            for (size_t i = 0; i < levels.size(); ++i)
                e.addPoint (4.0 * double (i) / double (levels.size() - 1), levels[i], SegmentType::SingleCurve, 0.0);
            auto& slot = knob.slots[size_t (at - names.begin())];
            slot.envelope = std::move (e);
            // A named slot is enabled and visible even when its levels are flat, such as "eqlow
            // .5" in "Default All Settings KV".
            slot.enabled = slot.visible = true;
        }

        // The factory data marks its envelopes this way: the last point and the count.
        for (auto& slot : knob.slots)
        {
            // The marker values follow each slot's point count. A flat two-point slot gets markerB
            // 1 and markerD 2, and a four-level slot gets 3 and 4. The header and the other
            // markers are fixed.
            auto& e = slot.envelope;
            e.header = 3;
            e.markerA = 1;
            e.markerB = e.pointCount() - 1;
            e.markerC = -1;
            e.markerD = e.pointCount();
        }
        return knob;
    }
} // namespace

const std::vector<FactoryZezezEvavPreset>& factoryZezezEvavPresets()
{
    // The lookup goes by `name` and builds from `recipe`; the first field of each entry is not
    // read in this file.
    static const std::vector<FactoryZezezEvavPreset> presets {
        { "Basic", "Empty", "" },
        { "Basic", "Basic High Pass Curve KV", "filter .5 .6 .8 1" },
        { "Basic", "Basic Low Pass Curve KV", "filter .5 .4 .2 0" },
        { "Basic", "Bitcrush Flange Delay KV", "fx1sel bitcrusher; fx2sel flanger; fx3sel delay; fx1on 0 1; fx2on 0 0 1; fx3on 0 0 0 1; wet 0 .6" },
        { "Basic", "Default All Settings KV", "eqlow .5; eqmid .5; eqhigh .5; filter .5; wet 0; vol 1" },
        { "Basic", "Default Single Curve KV", "filter .5 0" },
        { "Basic", "Delay Chaos KV", "fx1sel delay; fx1on 0 1; wet 0 .8; fx1p .6 .4 .2 .1" },
        { "Basic", "Delay Filter KV", "fx1sel delay; fx1on 0 1; wet 0 .5; filter .5 .5 .3" },
        { "Basic", "Delay Sweep KV", "fx1sel delay; fx1on 0 1; wet 0 .6; fx1p .2 .8" },
        { "Basic", "Fast Filter KV", "filter .5 .2 .5 .8 .5" },
        { "Basic", "Filter Delay KV", "filter .5 .3; fx1sel delay; fx1on 0 0 1; wet 0 0 .5" },
        { "Basic", "Flanger Into Phaser KV", "fx1sel flanger; fx2sel phaser; fx1on 1 1 0; fx2on 0 1 1; wet 0 .7" },
        { "Basic", "Low Into High Pass KV", "filter .5 .2 .5 .8" },
        { "Basic", "Scratch Crabbing KV", "fx1sel trans; fx1on 0 1; wet 0 1; fx1p .5 .1" },
        { "Basic", "Sidechain Into Reverb KV", "fx1sel trans; fx2sel reverb; fx1on 0 1 1 0; fx2on 0 0 1; wet 0 .7" },
        { "Macro", "CROSSFADER - HP Filter Out DECK A+C", "filter .5 .5 .8 1; vol 1 1 1 0" },
        { "Macro", "CROSSFADER - HP Filter Out DECK B+D", "filter 1 .8 .5 .5; vol 0 1 1 1" },
        { "Macro", "CROSSFADER - LP Filter Out DECK A+C", "filter .5 .5 .2 0; vol 1 1 1 0" },
        { "Macro", "CROSSFADER - LP Filter Out DECK B+D", "filter 0 .2 .5 .5; vol 0 1 1 1" },
        { "Fx & Mix", "FX -  Phaser Verb RP", "fx1sel phaser; fx2sel reverb; fx1on 0 1; fx2on 0 0 1; wet 0 .6" },
        { "Fx & Mix", "FX - Alien Speak RP", "fx1sel flanger; fx2sel bitcrusher; fx1on 0 1; fx2on 0 1; wet 0 .7; fx1p .2 .9" },
        { "Fx & Mix", "FX - Breakdown Chaos RP", "fx1sel delay; fx2sel flanger; fx1on 0 1; fx2on 0 0 1; wet 0 .8; filter .5 .3 .2" },
        { "Fx & Mix", "FX - Breakdown Ripples RP", "fx1sel phaser; fx1on 0 1; wet 0 .7; fx1p .8 .2" },
        { "Fx & Mix", "FX - Crazy Pan RP", "fx1sel autopan; fx1on 0 1; wet 0 1; fx1p .6 .1" },
        { "Fx & Mix", "FX - Flanger Delay Chaos RP", "fx1sel flanger; fx2sel delay; fx1on 0 1; fx2on 0 1; wet 0 .8; fx2p .5 .1" },
        { "Fx & Mix", "FX - Flanger Verb RP", "fx1sel flanger; fx2sel reverb; fx1on 0 1; fx2on 0 0 1; wet 0 .6" },
        { "Fx & Mix", "FX - Funky Delay RP", "fx1sel delay; fx1on 0 1; wet 0 .5; fx1p .5 .3" },
        { "Fx & Mix", "FX - Funky Filter Delay RP", "fx1sel delay; fx1on 0 1; wet 0 .5; filter .5 .6 .7" },
        { "Fx & Mix", "FX - Ghosts RP", "fx1sel reverb; fx2sel delay; fx1on 0 1; fx2on 0 1; wet 0 .8; eqlow .5 .2" },
        { "Fx & Mix", "FX - Grungy Pulse RP", "fx1sel distortion; fx2sel trans; fx1on 0 1; fx2on 0 1; wet 0 .7" },
        { "Fx & Mix", "FX - Lush RP", "fx1sel reverb; fx2sel phaser; fx1on 0 1; fx2on 0 1; wet 0 .5" },
        { "Fx & Mix", "FX - Mad Cycle RP", "fx1sel flanger; fx1on 0 1; wet 0 .9; fx1p .1 .9 .1" },
        { "Fx & Mix", "FX - Mushroom Tremelo RP", "fx1sel trans; fx2sel phaser; fx1on 0 1; fx2on 0 1; wet 0 .8" },
        { "Fx & Mix", "FX - Panning Sidechain RP", "fx1sel autopan; fx2sel trans; fx1on 0 1; fx2on 0 1; wet 0 .8" },
        { "Fx & Mix", "FX - Phaser Verb RP", "fx1sel phaser; fx2sel reverb; fx1on 0 1; fx2on 0 1; wet 0 .5" },
        { "Fx & Mix", "FX - Reverb Fade RP", "fx1sel reverb; fx1on 0 1; wet 0 1; vol 1 1 .7 .3" },
        { "Fx & Mix", "FX - Rising Flange", "fx1sel flanger; fx1on 0 1; wet 0 .8; filter .5 .7" },
        { "Fx & Mix", "FX - Tech Delay RP", "fx1sel delay; fx1on 0 1; wet 0 .6; fx1p .3; eqlow .5 .3" },
        { "Fx & Mix", "FX - Tracers RP", "fx1sel delay; fx2sel flanger; fx1on 0 1; fx2on 0 1; wet 0 .5" },
        { "Fx & Mix", "FX - Tribal Dirt", "fx1sel distortion; fx1on 0 1; wet 0 .6; eqhigh .5 .3" },
        { "Fx & Mix", "FX - Trippin Balls RP", "fx1sel phaser; fx2sel flanger; fx3sel delay; fx1on 0 1; fx2on 0 1; fx3on 0 1; wet 0 .8" },
        { "Fx & Mix", "FX - UFO Flanger RP", "fx1sel flanger; fx1on 0 1; wet 0 1; fx1p .9 .1" },
        { "Fx & Mix", "FX - UFO Phaser RP", "fx1sel phaser; fx1on 0 1; wet 0 1; fx1p .9 .1" },
        { "Fx & Mix", "FX - Underwater Movement RP", "fx1sel lowpass; fx1on 0 1; wet 0 1; filter .5 .3" },
        { "Fx & Mix", "FX - Water Zombie RP", "fx1sel lowpass; fx2sel reverb; fx1on 0 1; fx2on 0 1; wet 0 .8" },
        { "Fx & Mix", "MIX - Alt Filter Bipolar RP", "filter 0 .5 1" },
        { "Fx & Mix", "MIX - EasyMix In & Out RP", "eqlow 0 .5 .5 0; vol 0 1 1 0" },
        { "Fx & Mix", "MIX - Fade To Black RP", "vol 1 0" },
        { "Fx & Mix", "MIX - Fade To White RP", "filter .5 1; vol 1 1 .5 0" },
        { "Macro", "2 Delay Overload WZ", "fx1sel delay; fx2sel delay; fx1on 0 1; fx2on 0 1; wet 0 1; fx1p .5 .2; fx2p .3 .1" },
        { "Macro", "HP Flanger Gater WZ", "filter .5 .8; fx1sel flanger; fx2sel trans; fx1on 0 1; fx2on 0 1; wet 0 .7" },
        { "Macro", "Total Chaos WZ", "fx1sel bitcrusher; fx2sel flanger; fx3sel delay; fx1on 0 1; fx2on 0 1; fx3on 0 1; wet 0 1; filter .5 .2 .8" },
    };
    return presets;
}

std::string factoryZezezEvavXml (const std::string& name)
{
    // The search is linear and takes the first entry whose name matches exactly. An unknown name,
    // or a recipe that fails to build, gives an empty string.
    for (const auto& p : factoryZezezEvavPresets())
        if (p.name == name)
        {
            const auto knob = buildKnob (p.recipe);
            return knob ? ZezezEvavPresetFile::toFactoryXml (*knob) : std::string();
        }
    return {};
}

std::optional<ZezezEvavKnobSlots> factoryZezezEvavSlots (const std::string& name)
{
    const auto text = factoryZezezEvavXml (name);
    // The factory text goes through the same reader as a user file, so a factory knob holds
    // exactly what its text parses to.
    auto knob = text.empty() ? std::nullopt : ZezezEvavPresetFile::fromXml (text);
    if (knob)
        knob->name = name;   // the factory text itself carries an empty name
    return knob;
}

} // namespace pt
