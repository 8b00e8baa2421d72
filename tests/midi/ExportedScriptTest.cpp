// An exported mapping is a script the script engine runs, and running it gives the
// commands that the mapping itself gives for the same messages: the same command, the same
// value, the same jog weights, for every command kind under every control type.

#include "engine/EngineMappedCommands.h"
#include "engine/ScriptHeader.h"
#include "midi/MidiMapping.h"
#include "midi/MidiScriptExport.h"
#include "midi/VirtualMidiPortSystem.h"
#include "script/MidiScriptEngine.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace pt
{
namespace
{

struct Call
{
    int index;
    float value, param2, param3;
};

constexpr float kCurrentLevel = 0.5f;   // what `get` answers, to the script and to the mapping

/** Real command descriptions, `set` recorded, `get` fixed. */
struct RecordingCommands final : MappedCommands
{
    const MappedCommandInfo& info (int index) const override { return descriptions.info (index); }
    void set (int index, float v, float a, float b) override { calls.push_back ({ index, v, a, b }); }
    float get (int) const override { return kCurrentLevel; }

    EngineMappedCommands descriptions;
    std::vector<Call> calls;
};

struct MessageList final : ScriptMessageSink
{
    void show (const juce::String&, const juce::String& text, Icon, std::function<void()> onClosed) override
    {
        texts.add (text);
        onClosed();
    }
    juce::StringArray texts;
};

TEST (ExportedScript, CompilesAndRunsTheMappingsCommandsForEveryKindAndControlType)
{
    // One row for every pair of a kind's representative and a control type, each on a
    // message of its own (notes for some, controllers for the others).
    const int representatives[] = { 1 /* button */, 41 /* toggle */, 25 /* pitch reset */, 29 /* hold */,
                                    221 /* continuous */, 21 /* pitch */, 37 /* key tuning */, 209 /* seek */,
                                    137 /* stepper */, 413 /* select */, 201 /* jog */ };
    MidiMapping mapping;
    const EngineMappedCommands descriptions;
    int controller = 0;
    for (int index : representatives)
        for (int type = 0; type < 4; ++type)
        {
            // Four rows per command cannot share one table row: the types go to the next
            // three commands of the same kind (decks B..D, the next selector).
            int row = index;
            for (int found = 0; found < type; ++found)
                do ++row; while (row < MidiMapping::kRows && descriptions.info (row).kind != descriptions.info (index).kind);
            ASSERT_LT (row, MidiMapping::kRows);
            const bool note = (index % 2) == 1;
            mapping.setRow (row, { note ? 0x91 : 0xB2, controller++, type, 0 });
        }

    test::TempFolder folder ("pt-export-script");
    RecordingCommands mapped, scripted;
    const auto text = MidiScriptExport::text (mapping, mapped, "exported.c", "now");
    { std::ofstream (folder / "exported.c", std::ios::binary) << text.toStdString(); }

    // The script engine of the product, with the header it supplies (none beside the file).
    VirtualMidiPortSystem ports;
    MidiScriptEngine script (ports, scriptHeaderText());
    MessageList messages;
    script.messageBoxes().setSink (&messages);
    script.attach (&scripted);
    ASSERT_TRUE (script.start (juce::File (folder / "exported.c"), MidiScriptEngine::Threads::None))
        << messages.texts.joinIntoString ("\n");

    int compared = 0;
    for (int i = 0; i < MidiMapping::kRows; ++i)
    {
        const auto row = mapping.row (i);
        if (row.status == 0)
            continue;
        const auto kind = mapped.info (i).kind;
        const auto type = ControlType (row.controlType);
        for (int value : { 0, 1, 10, 63, 64, 65, 70, 127 })
        {
            scripted.calls.clear();
            mapped.calls.clear();
            script.runMidiCallbackNow ({ row.status, row.data, value, "port" });
            mapping.dispatch ({ std::uint8_t (row.status), std::uint8_t (row.data), std::uint8_t (value) }, mapped);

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
            const auto fromScript = acting (scripted.calls);
            const auto fromMapping = acting (mapped.calls);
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
                EXPECT_FLOAT_EQ (fromScript[k].param2, fromMapping[k].param2);
                EXPECT_FLOAT_EQ (fromScript[k].param3, fromMapping[k].param3);
                ++compared;
            }
        }
    }
    script.stop();
    EXPECT_TRUE (messages.texts.isEmpty()) << messages.texts.joinIntoString ("\n");
    EXPECT_GT (compared, 150);
}

TEST (ExportedScript, TheScriptOfAnEmptyMappingBuilds)
{
    test::TempFolder folder ("pt-export-script");
    { std::ofstream (folder / "pt_commands.h") << scriptHeaderText(); }   // the copy beside the scripts
    MidiMapping mapping;
    RecordingCommands commands;
    { std::ofstream (folder / "empty.c", std::ios::binary) << MidiScriptExport::text (mapping, commands, "empty.c", "now").toStdString(); }
    VirtualMidiPortSystem ports;
    MidiScriptEngine script (ports, "");
    juce::StringArray messages;
    EXPECT_TRUE (script.check (juce::File (folder / "empty.c"), messages)) << messages.joinIntoString ("\n");
}

} // namespace
} // namespace pt
