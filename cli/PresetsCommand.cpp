/*
 * Writes both factory preset tables to the stream. Gatewarp lines use each preset's own id and
 * ZezezEvav lines use a running count. Always returns 0.
 */
#include "cli/PresetsCommand.h"

#include "envelopes/FactoryGatewarp.h"
#include "envelopes/ZezezEvavPresetFile.h"

namespace pt::cli
{

int listPresets (std::ostream& out)
{
    for (const auto& p : factoryGatewarpPresets())
        out << "gatewarp\t" << p.id << '\t' << p.submenu << '\t' << p.name << '\n';
    // ZezezEvav ids come from this counter, not from a stored field.
    int id = 1;
    for (const auto& p : factoryZezezEvavPresets())
        out << "zezezevav\t" << id++ << '\t' << p.group << '\t' << p.name << '\n';
    return 0;
}

} // namespace pt::cli
