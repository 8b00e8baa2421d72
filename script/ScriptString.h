#pragma once
// The script's `string`: the standard string add-on's type and functions (the same
// declarations, so every script that builds against the add-on builds against this), on
// a string whose memory is charged to the running script's account (ScriptMemory.h). A
// string that would grow past the account's limit throws, which the script sees as an
// exception, instead of growing until the host is killed.
//
// Threads: registration on the thread that makes the engine; the functions on whichever
// thread runs the script.

#include "script/ScriptMemory.h"

#ifndef AS_DEBIAN_LIB
 #define AS_DEBIAN_LIB
#endif
#include <angelscript.h>

#include <string>

namespace pt
{

using ScriptString = std::basic_string<char, std::char_traits<char>, ScriptAllocator<char>>;

/** Registers `string`, its string constants and the format and parse functions. */
void registerScriptString (AngelScript::asIScriptEngine* engine);

} // namespace pt
