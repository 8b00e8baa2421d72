#pragma once

// Text of the script header pt_commands.h: one integer constant per command
// that has a script constant, valued at its command index, so that scripts can
// write set(PLAY_PAUSE_A) instead of set(1). The text is derived from the
// command table alone; the copy shipped beside the scripts is compared with it
// by the tests. Pure function, callable from any thread (not the audio thread:
// it allocates).

#include <string>

namespace pt {

// The whole file, "\n" line endings. Valid as AngelScript and as C.
std::string scriptHeaderText();

} // namespace pt
