#pragma once
// `platterama presets`: every factory preset of the envelope tools, one per line as
// kind<TAB>id<TAB>group<TAB>name, Gatewarp first, then ZezezEvav (whose ids are their
// places in the knob's menu, from 1).

#include <ostream>

namespace pt::cli
{

int listPresets (std::ostream& out);

} // namespace pt::cli
