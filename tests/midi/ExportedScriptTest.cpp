// An exported mapping is a script the scripting language accepts, and running it gives
// the commands that the mapping itself gives for the same messages.
//
// The scripting engine of the product is not part of the program yet, so this test
// registers its own stand-ins for the script API ("float get(int)" and the four "set"
// forms), which record each call, and compiles the text with the language's compiler
// and script builder, the exported script's own header included.

#include "engine/EngineMappedCommands.h"
#include "engine/ScriptHeader.h"
#include "midi/MidiMapping.h"
#include "midi/MidiScriptExport.h"
#include "tests/support/TempFolder.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptbuilder.h>
#include <angelscript/scriptmath.h>
#include <angelscript/scriptstdstring.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace AngelScript;

namespace pt
{
namespace
{

struct Call
{
    int index;
    float value, param2, param3;
};

constexpr float kCurrentLevel = 0.5f;   // what `get` answers, in the script and to the mapping

std::vector<Call> scriptCalls;
std::string compilerMessages;

float scriptGet (int) { return kCurrentLevel; }
void scriptSet1 (int i) { scriptCalls.push_back ({ i, 1.0f, 1.0f, 1.0f }); }
void scriptSet2 (int i, float a) { scriptCalls.push_back ({ i, a, 1.0f, 1.0f }); }
void scriptSet3 (int i, float a, float b) { scriptCalls.push_back ({ i, a, b, 1.0f }); }
void scriptSet4 (int i, float a, float b, float c) { scriptCalls.push_back ({ i, a, b, c }); }

void messageCallback (const asSMessageInfo* msg, void*)
{
    compilerMessages += std::string (msg->section) + " (" + std::to_string (msg->row) + "): " + msg->message + "\n";
}

/** The mapping's side: real command descriptions, `set` recorded, `get` fixed. */
struct RecordingCommands final : MappedCommands
{
    const MappedCommandInfo& info (int index) const override { return descriptions.info (index); }
    void set (int index, float v, float a, float b) override { calls.push_back ({ index, v, a, b }); }
    float get (int) const override { return kCurrentLevel; }

    EngineMappedCommands descriptions;
    std::vector<Call> calls;
};

struct ScriptEngine
{
    ScriptEngine()
    {
        engine = asCreateScriptEngine();
        engine->SetMessageCallback (asFUNCTION (messageCallback), nullptr, asCALL_CDECL);
        RegisterStdString (engine);
        RegisterScriptArray (engine, true);
        RegisterScriptMath (engine);
        engine->RegisterGlobalFunction ("float get(int index)", asFUNCTION (scriptGet), asCALL_CDECL);
        engine->RegisterGlobalFunction ("void set(int index)", asFUNCTION (scriptSet1), asCALL_CDECL);
        engine->RegisterGlobalFunction ("void set(int index, float param1)", asFUNCTION (scriptSet2), asCALL_CDECL);
        engine->RegisterGlobalFunction ("void set(int index, float param1, float param2)", asFUNCTION (scriptSet3), asCALL_CDECL);
        engine->RegisterGlobalFunction ("void set(int index, float param1, float param2, float param3)", asFUNCTION (scriptSet4), asCALL_CDECL);
    }
    ~ScriptEngine() { engine->ShutDownAndRelease(); }

    asIScriptModule* build (const std::string& path)
    {
        CScriptBuilder builder;
        if (builder.StartNewModule (engine, "exported") < 0 || builder.AddSectionFromFile (path.c_str()) < 0
            || builder.BuildModule() < 0)
            return nullptr;
        return engine->GetModule ("exported");
    }

    asIScriptEngine* engine = nullptr;
};

TEST (ExportedScript, CompilesAndRunsTheMappingsCommandsForEveryKindAndControlType)
{
    // One row for every pair of a kind's representative and a control type, each on a
    // message of its own (notes for some, controllers for the others).
    const int representatives[] = { 1 /* button */, 41 /* toggle */, 25 /* pitch reset */, 29 /* hold */,
                                    221 /* continuous */, 21 /* pitch */, 37 /* key tuning */, 209 /* seek */,
                                    137 /* stepper */, 413 /* select */, 201 /* jog */ };
    MidiMapping mapping;
    std::vector<std::pair<int, ControlType>> rows;
    int controller = 0;
    for (int index : representatives)
        for (int type = 0; type < 4; ++type)
        {
            // Four rows per command cannot share one table row: the types go to the deck
            // B..D members of the same family where there are some, else the next ones.
            const int row = index + (index <= 212 ? type : 0);
            if (index > 212 && type > 0)
                continue;
            const bool note = (index % 2) == 1;
            mapping.setRow (row, { note ? 0x91 : 0xB2, controller++, type, 0 });
            rows.emplace_back (row, ControlType (type));
        }

    test::TempFolder folder ("pt-export-script");
    { std::ofstream (folder / "pt_commands.h") << scriptHeaderText(); }
    RecordingCommands commands;
    const auto text = MidiScriptExport::text (mapping, commands, "exported.c", "now");
    { std::ofstream (folder / "exported.c", std::ios::binary) << text.toStdString(); }

    ScriptEngine script;
    compilerMessages.clear();
    auto* module = script.build (folder / "exported.c");
    ASSERT_NE (module, nullptr) << compilerMessages;
    auto* onMessage = module->GetFunctionByDecl ("void OnMidiMessageReceived(const string &in, int, int, int)");
    ASSERT_NE (onMessage, nullptr);
    for (const char* decl : { "void OnTimerCallback()", "void OnStart()", "void OnStop()" })
        EXPECT_NE (module->GetFunctionByDecl (decl), nullptr) << decl;

    auto* context = script.engine->CreateContext();
    int compared = 0;
    for (int i = 0; i < MidiMapping::kRows; ++i)
    {
        const auto row = mapping.row (i);
        if (row.status == 0)
            continue;
        const auto kind = commands.info (i).kind;
        const auto type = ControlType (row.controlType);
        const bool encoder = type == ControlType::Encoder || type == ControlType::EncoderInvert;
        for (int value : { 0, 1, 63, 64, 65, 127 })
        {
            scriptCalls.clear();
            commands.calls.clear();
            std::string name = "port";
            context->Prepare (onMessage);
            context->SetArgObject (0, &name);
            context->SetArgDWord (1, asDWORD (row.status));
            context->SetArgDWord (2, asDWORD (row.data));
            context->SetArgDWord (3, asDWORD (value));
            ASSERT_EQ (context->Execute(), asEXECUTION_FINISHED);
            mapping.dispatch ({ std::uint8_t (row.status), std::uint8_t (row.data), std::uint8_t (value) }, commands);

            // Where the exported statements cannot say what the mapping does: the jog
            // (direction with weight 0.01, against value - 64 with -0.01), the key-tuning
            // encoders (0.1 semitone, against 0.05 of the range), and inverted buttons and
            // holds (the statements of these kinds ignore the control type, so the script
            // acts on the press where the mapping acts on the release).
            const bool pressKind = kind == MappedKind::Button || kind == MappedKind::Toggle
                                || kind == MappedKind::PitchReset || kind == MappedKind::Hold;
            if (kind == MappedKind::Jog || (kind == MappedKind::KeyTuning && encoder)
                || (pressKind && type == ControlType::Invert))
                continue;

            SCOPED_TRACE (testing::Message() << "command " << i << " type " << int (type) << " value " << value);
            // Buttons given a value the command set ignores (0 or less) are skipped by the
            // script's "if(value > 0)" and passed on by the mapping: neither acts.
            auto acting = [kind] (const std::vector<Call>& calls)
            {
                std::vector<Call> out;
                for (const auto& c : calls)
                    if (! ((kind == MappedKind::Button || kind == MappedKind::Toggle || kind == MappedKind::PitchReset) && ! (c.value > 0.0f)))
                        out.push_back (c);
                return out;
            };
            const auto fromScript = acting (scriptCalls);
            const auto fromMapping = acting (commands.calls);
            ASSERT_EQ (fromScript.size(), fromMapping.size());
            for (size_t k = 0; k < fromScript.size(); ++k)
            {
                // Pitch Reset: the script sets Pitch to 0.5, the mapping runs Pitch Reset.
                const bool pitchReset = kind == MappedKind::PitchReset;
                EXPECT_EQ (fromScript[k].index, pitchReset ? i - 4 : i);
                if (pitchReset)
                    EXPECT_FLOAT_EQ (fromScript[k].value, 0.5f);
                else if (kind == MappedKind::Stepper)
                    EXPECT_EQ (fromScript[k].value >= 64.0f, fromMapping[k].value >= 64.0f);   // the step's direction
                else if (kind == MappedKind::Hold)
                    EXPECT_EQ (fromScript[k].value > 0.0f, fromMapping[k].value > 0.0f);      // press or release
                else if (kind != MappedKind::Button && kind != MappedKind::Toggle)
                    EXPECT_NEAR (fromScript[k].value, fromMapping[k].value, 1e-5);
                ++compared;
            }
        }
    }
    context->Release();
    EXPECT_GT (compared, 100);
}

TEST (ExportedScript, TheScriptOfAnEmptyMappingBuilds)
{
    test::TempFolder folder ("pt-export-script");
    { std::ofstream (folder / "pt_commands.h") << scriptHeaderText(); }
    MidiMapping mapping;
    RecordingCommands commands;
    { std::ofstream (folder / "empty.c", std::ios::binary) << MidiScriptExport::text (mapping, commands, "empty.c", "now").toStdString(); }
    ScriptEngine script;
    compilerMessages.clear();
    EXPECT_NE (script.build (folder / "empty.c"), nullptr) << compilerMessages;
}

} // namespace
} // namespace pt
