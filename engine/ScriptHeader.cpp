#include "engine/ScriptHeader.h"

#include "engine/CommandTable.h"

namespace pt {

std::string scriptHeaderText()
{
    // No #ifndef/#define guard: the script builder leaves those directives in
    // the code and the build then fails on every script, whereas it already
    // includes a file only once per module. C allows one inclusion as well.
    std::string text =
        "/* pt_commands.h - command indices for Platterama MIDI scripts.\n"
        " *\n"
        " * Generated from the engine's command table (engine/CommandTable.cpp) by\n"
        " * scriptHeaderText() in engine/ScriptHeader.cpp; do not edit by hand. After\n"
        " * changing the table, rewrite this file by running the command-table test\n"
        " * with PT_REGENERATE_GOLDEN=1.\n"
        " *\n"
        " * Each constant's value is the command index that set() and get() take.\n"
        " * Pitch Reset has no constant: scripts write set(PITCH_A, 0.5) and so on.\n"
        " *\n"
        " * Include this file once per script. It carries no include guard because\n"
        " * the script builder does not understand #ifndef/#define (it includes each\n"
        " * file only once by itself).\n"
        " */\n"
        "\n";
    for (const CommandInfo& c : CommandTable::all()) {
        if (c.constant.empty())
            continue;
        text += "const int " + c.constant + " = " + std::to_string(c.index) + ";\n";
    }
    return text;
}

} // namespace pt
