/*
 * Checks the MIDI script exporter. `text` builds a whole script from a mapping's rows and the
 * commands they point to. `statement` gives the one line for a command under a control type, and
 * `write` puts the script into a file. The expected output uses CRLF line ends and opens with a
 * header holding the script name and the timestamp string. A note section and a control-change
 * section follow, then the timer, start and stop callbacks. A row and a command are paired by
 * sharing an index, so `define (1, ...)` and `setRow (1, ...)` describe the same control.
 */
#include "FakeMappedCommands.h"

#include "midi/MidiScriptExport.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

TEST (MidiScriptExport, PlayPauseOnANoteWritesTheWholeScriptByteForByte)
{
    FakeMappedCommands commands;
    commands.define (1, MappedKind::Button, "PLAY_PAUSE_A");
    MidiMapping mapping;
    // The row's first field is the status byte (0x90, a note-on on the first channel) and its
    // second the data byte (0x24). Both come back as hex in the `if` line that guards the command.
    mapping.setRow (1, { 0x90, 0x24, 0, 0 });

    // The timestamp is passed in as plain text, which makes the header line predictable; `write`,
    // used in the last test, takes no timestamp and so supplies its own.
    const auto text = MidiScriptExport::text (mapping, commands, "midi_script.c", "2026-01-02 03:04:05");
    const char* expected =
        "//=============================================================================\r\n"
        "// midi_script.c\r\n"
        "// MIDI script created: 2026-01-02 03:04:05\r\n"
        "//=============================================================================\r\n"
        "#include \"pt_commands.h\"\r\n"
        "\r\n"
        "void OnMidiMessageReceived (const string &in name, int status, int data, int value)\r\n"
        "{\r\n"
        "  // this callback is called when a midi message is received from a midi device\r\n"
        "\r\n"
        "  // stack\r\n"
        "  float value01 = value / 127.0;\r\n"
        "  float valueInc = (value < 0x40) ? -1.0 : 1.0;\r\n"
        "  float isDown = (value > 0) ? 1.0 : 0.0;\r\n"
        "\r\n"
        "  // NN's\r\n"
        "  if((status & 0xF0) == 0x90) {\r\n"
        "\r\n"
        "    if(status == 0x90 && data == 0x24) {\r\n"
        "      if(value > 0) set(PLAY_PAUSE_A);\r\n"
        "      return;\r\n"
        "    }\r\n"
        "\r\n"
        "  }\r\n"
        "\r\n"
        "  // CC's\r\n"
        "  if((status & 0xF0) == 0xB0) {\r\n"
        "\r\n"
        "  }\r\n"
        "}\r\n"
        "\r\n"
        "void OnTimerCallback()\r\n"
        "{\r\n"
        "  // this callback is called continunuosly by PT every 50 ms\r\n"
        "}\r\n"
        "\r\n"
        "void OnStart()\r\n"
        "{\r\n"
        "  // this callback is called by PT when the script is started\r\n"
        "}\r\n"
        "\r\n"
        "void OnStop()\r\n"
        "{\r\n"
        "  // this callback is called by PT when the script is stopped\r\n"
        "}\r\n"
        "\r\n"
        "// EOF\r\n";
    // The comparison is byte for byte, so any change to spacing, line ends, section comments or
    // the stack variables must be made in this expected text as well.
    EXPECT_EQ (text.toStdString(), std::string (expected));
}

TEST (MidiScriptExport, StatementsForEachKindAndControlType)
{
    using T = ControlType;
    // Each case ties a kind, a constant and a control type to the single statement it must give.
    // Invert makes a button fire on release (value == 0) and turns a continuous value into 1.0 -
    // value01. Encoder types step from `get()` by `valueInc`, whose sign the script's stack takes
    // from value < 0x40. Seek under either encoder type gives the empty block `{}`.
    struct Case { MappedKind kind; const char* constant; T type; const char* statement; } cases[] = {
        { MappedKind::Button, "CUE_A", T::Invert, "if(value == 0) set(CUE_A);" },
        { MappedKind::Button, "CUE_A", T::EncoderInvert, "if(value > 0) set(CUE_A);" },
        { MappedKind::PitchReset, "PITCH_B", T::Invert, "if(value == 0) set(PITCH_B, 0.5);" },
        { MappedKind::Hold, "PITCH_BEND_NUDGE_MINUS_A", T::Invert, "set(PITCH_BEND_NUDGE_MINUS_A, 1.0 - isDown);" },
        { MappedKind::KeyTuning, "KEY_TUNING_A", T::Encoder, "set(KEY_TUNING_A, get(KEY_TUNING_A) + valueInc * 0.1 / 24.0);" },
        { MappedKind::KeyTuning, "KEY_TUNING_A", T::EncoderInvert, "set(KEY_TUNING_A, get(KEY_TUNING_A) - valueInc * 0.1 / 24.0);" },
        { MappedKind::KeyTuning, "KEY_TUNING_A", T::Invert, "set(KEY_TUNING_A, 1.0 - value01);" },
        { MappedKind::Toggle, "KEY_LOCK_A", T::Encoder, "if(value > 0) set(KEY_LOCK_A);" },
        { MappedKind::PitchReset, "PITCH_B", T::Default, "if(value > 0) set(PITCH_B, 0.5);" },
        { MappedKind::Hold, "PITCH_BEND_NUDGE_MINUS_A", T::EncoderInvert, "set(PITCH_BEND_NUDGE_MINUS_A, isDown);" },
        { MappedKind::Continuous, "EQ_HIGH_A", T::Default, "set(EQ_HIGH_A, value01);" },
        { MappedKind::Continuous, "EQ_HIGH_A", T::Invert, "set(EQ_HIGH_A, 1.0 - value01);" },
        { MappedKind::Continuous, "EQ_HIGH_A", T::Encoder, "set(EQ_HIGH_A, get(EQ_HIGH_A) + valueInc * 0.05);" },
        { MappedKind::Continuous, "EQ_HIGH_A", T::EncoderInvert, "set(EQ_HIGH_A, get(EQ_HIGH_A) - valueInc * 0.05);" },
        { MappedKind::Pitch, "PITCH_A", T::Encoder, "set(PITCH_A, (1.0 - get(PITCH_A)) + valueInc * 0.0005);" },
        { MappedKind::Pitch, "PITCH_A", T::EncoderInvert, "set(PITCH_A, (1.0 - get(PITCH_A)) - valueInc * 0.0005);" },
        { MappedKind::Pitch, "PITCH_A", T::Invert, "set(PITCH_A, 1.0 - value01);" },
        { MappedKind::Stepper, "LOOP_SIZE_A", T::Default, "set(LOOP_SIZE_A, value);" },
        { MappedKind::Stepper, "LOOP_SIZE_A", T::Encoder, "set(LOOP_SIZE_A, value);" },
        { MappedKind::Stepper, "LOOP_SIZE_A", T::Invert, "set(LOOP_SIZE_A, 0x7F - value);" },
        { MappedKind::Stepper, "LOOP_SIZE_A", T::EncoderInvert, "set(LOOP_SIZE_A, 0x7F - value);" },
        { MappedKind::Seek, "SEEK_A", T::Default, "set(SEEK_A, value01);" },
        { MappedKind::Seek, "SEEK_A", T::Encoder, "{}" },
        { MappedKind::Seek, "SEEK_A", T::EncoderInvert, "{}" },
        { MappedKind::Jog, "JOG_C", T::Invert, "set(JOG_C, value - 64.0, 0.01, 0.1);" },
        { MappedKind::Jog, "JOG_C", T::EncoderInvert, "set(JOG_C, 64.0 - value, 0.01, 0.1);" },
    };
    // `statement` is given only a brace-built command of kind, constant and an empty third field,
    // plus a type; it needs neither a mapping nor a command table.
    for (const auto& c : cases)
        EXPECT_EQ (MidiScriptExport::statement ({ c.kind, c.constant, {} }, c.type), juce::String (c.statement));
}

TEST (MidiScriptExport, SectionsTakeNotesAndControlChangesInIndexOrderOnly)
{
    FakeMappedCommands commands;
    MidiMapping mapping;
    // Rows are set in falling index order, 40 first, so the checks below show that output follows
    // the row index and not the order of `setRow` calls.
    mapping.setRow (40, { 0xB0, 7, 0, 0 });
    mapping.setRow (30, { 0x8F, 0x7f, 0, 0 });   // Note Off rows go into the note section
    mapping.setRow (20, { 0xE0, 0, 0, 0 });      // pitch bend: not exported
    mapping.setRow (10, { 0xBA, 0x10, 0, 0 });
    const auto text = MidiScriptExport::text (mapping, commands, "x.c", "now");

    // The two section comments mark where the note and control-change blocks begin; each row's
    // `if` line is placed against them.
    const int notes = text.indexOf ("// NN's"), ccs = text.indexOf ("// CC's");
    EXPECT_GT (text.indexOf ("if(status == 0x8f && data == 0x7f) {"), notes);
    EXPECT_LT (text.indexOf ("if(status == 0x8f && data == 0x7f) {"), ccs);
    const int first = text.indexOf ("if(status == 0xba && data == 0x10) {");
    // Data bytes are printed as lowercase hex without padding, so 7 becomes 0x7 and 0x7f stays
    // 0x7f.
    const int second = text.indexOf ("if(status == 0xb0 && data == 0x7) {");
    EXPECT_GT (first, ccs);
    // Row 10 (0xBA) must come before row 40 (0xB0) even though its status byte is higher, because
    // sorting is by index alone.
    EXPECT_GT (second, first);
    // The pitch-bend row has no section to go in, so its status byte must be missing from the
    // whole text.
    EXPECT_FALSE (text.contains ("0xe0"));
}

TEST (MidiScriptExport, WritingReplacesTheFileInsteadOfAppending)
{
    FakeMappedCommands commands;
    MidiMapping mapping;
    mapping.setRow (1, { 0x90, 0x24, 0, 0 });
    // The temporary file is deleted when `temp` goes out of scope, so the test leaves nothing
    // behind.
    juce::TemporaryFile temp (".c");
    // With old text already in the file, a `write` that appended would leave that text ahead of
    // the header and fail the `startsWith` check.
    temp.getFile().replaceWithText ("old text\r\n");
    ASSERT_TRUE (MidiScriptExport::write (temp.getFile(), mapping, commands));
    // Writing twice would give two `OnStop` callbacks if `write` appended; equal first and last
    // indexes prove there is only one.
    ASSERT_TRUE (MidiScriptExport::write (temp.getFile(), mapping, commands));
    const auto text = temp.getFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("//=====")) << text;
    EXPECT_EQ (text.indexOf ("OnStop"), text.lastIndexOf ("OnStop"));
    // The header line carries the target's own file name, which shows that `write` uses the file
    // name as the script name.
    EXPECT_TRUE (text.contains ("// " + temp.getFile().getFileName() + "\r\n"));
    EXPECT_TRUE (text.endsWith ("// EOF\r\n"));
}

} // namespace
} // namespace pt
