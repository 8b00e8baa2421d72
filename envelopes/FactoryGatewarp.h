#pragma once
// The factory Gatewarp presets: ids, the pad menu's submenus, names, and the recipes
// their envelopes are made from. The presets reach the pad as the factory XML text,
// made from this table when asked for; nothing is stored as hundreds of files.

#include "envelopes/GatewarpPad.h"

#include <optional>
#include <string>
#include <vector>

namespace pt
{

struct FactoryGatewarpPreset
{
    int id;
    std::string submenu;
    std::string name;
    std::string recipe;
};

/** Every factory preset, in menu order. */
const std::vector<FactoryGatewarpPreset>& factoryGatewarpPresets();

/** The submenus of "Presets:", in menu order. */
const std::vector<std::string>& factoryGatewarpSubmenus();

/** The preset's factory XML text, or empty for an unknown id. */
std::string factoryGatewarpXml (int id);

/** The preset read back from its factory text, ready for a pad. */
std::optional<GatewarpPad> factoryGatewarpPad (int id);

} // namespace pt
