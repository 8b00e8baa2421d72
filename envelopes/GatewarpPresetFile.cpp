/*
 * Converts a Gatewarp pad to and from its `gatewarpPreset` XML and reads and writes it as a file.
 * One private builder makes the element tree for both forms. The user form carries an `options`
 * child with the play and advance modes. The factory form leaves it out and uses CR LF line ends.
 * `fromXml` reads either form back and needs exactly two `Env` children: the time envelope first,
 * then the volume. Factory pads go from recipe to envelopes to factory text to pad, so
 * `factoryGatewarpPad` gives exactly what parsing that text yields.
 */
#include "envelopes/GatewarpPresetFile.h"

#include "common/UserXml.h"
#include "envelopes/PresetAttribute.h"
#include "envelopes/FactoryGatewarp.h"
#include "envelopes/GatewarpRecipe.h"

namespace pt
{

namespace
{
    // `withOptions` is the only difference between the user tree and the factory tree; the
    // version, name and envelope children are written the same way for both.
    std::unique_ptr<juce::XmlElement> presetElement (const GatewarpPad& pad, const std::string& name, bool withOptions)
    {
        auto root = std::make_unique<juce::XmlElement> ("gatewarpPreset");
        root->setAttribute ("version", "2000");
        root->setAttribute ("name", juce::String (name));

        auto* envelopes = root->createNewChildElement ("envelopes");
        auto addEnv = [&] (const Env& env, bool visible, bool enabled)
        {
            auto* e = envelopes->createNewChildElement ("Env");
            e->setAttribute ("data", juce::String (env.toText()));
            e->setAttribute ("visible", visible ? "1" : "0");
            e->setAttribute ("enabled", enabled ? "1" : "0");
        };
        // Time goes before volume because `fromXml` maps the first `Env` to time and the second to
        // volume; swapping these calls would swap the envelopes on reload.
        addEnv (pad.time, pad.timeVisible, pad.timeEnabled);
        addEnv (pad.volume, pad.volumeVisible, pad.volumeEnabled);

        if (withOptions)
        {
            auto* options = root->createNewChildElement ("options");
            // Each option is its own `value` element holding one attribute, and the reader picks
            // them up by attribute name, so their order does not matter.
            options->createNewChildElement ("value")->setAttribute ("play_mode", pad.playMode);
            options->createNewChildElement ("value")->setAttribute ("advance_mode", pad.advanceMode);
        }
        return root;
    }
} // namespace

std::string GatewarpPresetFile::toXml (const GatewarpPad& pad, const std::string& name)
{
    return presetElement (pad, name, true)->toString().toStdString();
}

std::string GatewarpPresetFile::toFactoryXml (const GatewarpPad& pad, const std::string& name)
{
    // JUCE wraps long attribute lists onto a line indented under the first attribute:
    // nine spaces for an `Env` four deep, as the factory text has it.
    auto format = juce::XmlElement::TextFormat();
    format.newLineChars = "\r\n";
    return presetElement (pad, name, false)->toString (format).toStdString();
}

std::optional<GatewarpPad> GatewarpPresetFile::fromXml (const std::string& text)
{
    // The root tag and the exact count of two envelope children are checked first, so the loop
    // below sees only indices 0 (time) and 1 (volume).
    const auto root = parseUserXml (text);
    if (root == nullptr || ! root->hasTagName ("gatewarpPreset"))
        return std::nullopt;
    const auto* envelopes = root->getChildByName ("envelopes");
    if (envelopes == nullptr || envelopes->getNumChildElements() != 2)
        return std::nullopt;

    // Fields the file does not set keep the `GatewarpPad` defaults: a file without `options`, such
    // as the factory form, plays OneShot with advance mode 0.
    GatewarpPad pad;
    pad.name = root->getStringAttribute ("name").toStdString();
    int i = 0;
    for (const auto* e : envelopes->getChildIterator())
    {
        if (! e->hasTagName ("Env"))
            return std::nullopt;
        Env env;
        if (! env.fromText (e->getStringAttribute ("data").toStdString()))
            return std::nullopt;
        // A missing switch reads as on here, while the ZezezEvav reader reads a missing switch as
        // off.
        const bool visible = presetSwitchAttribute (*e, "visible", true);
        const bool enabled = presetSwitchAttribute (*e, "enabled", true);
        (i == 0 ? pad.time : pad.volume) = std::move (env);
        (i == 0 ? pad.timeVisible : pad.volumeVisible) = visible;
        (i == 0 ? pad.timeEnabled : pad.volumeEnabled) = enabled;
        ++i;
    }

    if (const auto* options = root->getChildByName ("options"))
        for (const auto* v : options->getChildIterator())
        {
            if (v->hasAttribute ("play_mode"))
                pad.playMode = presetIntAttribute (*v, "play_mode", 0, 0, 2);
            if (v->hasAttribute ("advance_mode"))
                pad.advanceMode = presetSwitchAttribute (*v, "advance_mode", false) ? 1 : 0;
        }
    return pad;
}

bool GatewarpPresetFile::exportTo (const juce::File& file, const GatewarpPad& pad)
{
    // An unnamed pad, or one still called "Empty", takes the target's file name without its
    // extension, so exporting to a file named Stutter writes the name "Stutter".
    const auto name = pad.name.empty() || pad.name == GatewarpPad::kEmptyName
                        ? file.getFileNameWithoutExtension().toStdString()
                        : pad.name;
    // Written whole beside the target and renamed over it: a failed write leaves the
    // old file as it was.
    juce::TemporaryFile temp (file);
    // If the temporary file cannot be written, false is returned before the target is touched.
    if (! temp.getFile().replaceWithText (juce::String::fromUTF8 (toXml (pad, name).c_str())))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

std::optional<GatewarpPad> GatewarpPresetFile::importFrom (const juce::File& file)
{
    // A missing file gives nothing instead of passing empty text to the parser.
    if (! file.existsAsFile())
        return std::nullopt;
    return fromXml (readFileBytes (file));
}

//==============================================================================
std::string factoryGatewarpXml (int id)
{
    // Looks the preset up by id. An unknown id, or a recipe that fails to build, gives an empty
    // string, which `factoryGatewarpPad` turns into nothing.
    for (const auto& p : factoryGatewarpPresets())
        if (p.id == id)
        {
            const auto envelopes = buildGatewarpRecipe (p.recipe);
            if (! envelopes)
                return {};
            GatewarpPad pad;
            pad.time = envelopes->time;
            pad.volume = envelopes->volume;
            // The factory data marks its envelopes this way.
            for (auto* env : { &pad.time, &pad.volume })
            {
                env->header = 3;
                env->markerA = -1;
                env->markerC = -1;
                env->markerD = -1;
            }
            // This goes through the factory form, which has no options, so a factory pad read back
            // keeps the default play and advance modes.
            return GatewarpPresetFile::toFactoryXml (pad, p.name);
        }
    return {};
}

} // namespace pt

namespace pt
{

std::optional<GatewarpPad> factoryGatewarpPad (int id)
{
    const auto text = factoryGatewarpXml (id);
    // The pad is parsed from the factory text, so its name comes from the root `name` attribute,
    // which is the preset's table name.
    return text.empty() ? std::nullopt : GatewarpPresetFile::fromXml (text);
}

} // namespace pt
