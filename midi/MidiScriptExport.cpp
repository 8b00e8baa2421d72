/*
 * Builds a MIDI script's text from a mapping and its bound commands, and writes it through the
 * user-file helper. text emits a fixed header and callback shell, then makes two passes over the
 * mapping's rows: one inside a note-status test and one inside a control-change test. Each row
 * becomes an if on its exact status and data bytes, and that if runs the statement for the row's
 * command. statement picks the script line from the command kind and the row's control type. write
 * stamps the current local time and replaces the file whole.
 */
#include "midi/MidiScriptExport.h"

#include "midi/MidiUserFile.h"

namespace pt::MidiScriptExport
{

namespace
{
    const char* const kRule = "//=============================================================================";

    // Masks off the channel nibble, so 0x93 and 0x83 both count as note rows.
    bool isNoteStatus (int status) noexcept
    {
        const int kind = status & 0xf0;
        return kind == 0x90 || kind == 0x80;
    }

    bool isControlChangeStatus (int status) noexcept { return (status & 0xf0) == 0xb0; }

    struct Lines
    {
        juce::String text;
        // Each streamed line gets CR LF appended, so streaming an empty string writes a blank
        // line.
        Lines& operator<< (const juce::String& line)
        {
            text << line << "\r\n";
            return *this;
        }
    };

    void writeSection (Lines& out, const MidiMapping& mapping, const MappedCommands& commands, bool (*inSection) (int) noexcept)
    {
        for (int i = 0; i < MidiMapping::kRows; ++i)
        {
            const auto row = mapping.row (i);
            // Skips unused rows (status 0), rows of the other section and rows whose command kind
            // is None, so no empty if blocks are written.
            if (row.status == 0 || ! inSection (row.status) || commands.info (i).kind == MappedKind::None)
                continue;
            // Hex is written without padding, e.g. status 0x90 with data 5 becomes "status == 0x90
            // && data == 0x5".
            out << "    if(status == 0x" + juce::String::toHexString (row.status) + " && data == 0x"
                       + juce::String::toHexString (row.data) + ") {";
            // The stored control type is clamped into 0..3 before the cast, so any stored value
            // maps to one of the four types.
            out << "      " + statement (commands.info (i), ControlType (juce::jlimit (0, 3, row.controlType)));
            out << "      return;";
            out << "    }";
            out << "";
        }
    }
} // namespace

juce::String statement (const MappedCommandInfo& command, ControlType type)
{
    const juce::String c (command.constant);
    // Only Stepper honours both invert types; Button, Toggle, PitchReset and Hold test plain
    // Invert, and Jog tests only EncoderInvert.
    const bool inverted = type == ControlType::Invert || type == ControlType::EncoderInvert;

    switch (command.kind)
    {
        case MappedKind::None:       return "{}";
        // "Invert" makes a button act, and a hold press, on the release, as the mapping
        // itself does; the other types act on the press.
        case MappedKind::Button:
        case MappedKind::Toggle:     return (type == ControlType::Invert ? "if(value == 0) set(" : "if(value > 0) set(") + c + ");";
        case MappedKind::PitchReset: return (type == ControlType::Invert ? "if(value == 0) set(" : "if(value > 0) set(") + c + ", 0.5);";
        case MappedKind::Hold:       return type == ControlType::Invert ? "set(" + c + ", 1.0 - isDown);" : "set(" + c + ", isDown);";
        // The wheel's signed delta; forward speeds a playing deck up and scratches a held one
        // forward (both weights positive).
        case MappedKind::Jog:        return type == ControlType::EncoderInvert ? "set(" + c + ", 64.0 - value, 0.01, 0.1);"
                                                                               : "set(" + c + ", value - 64.0, 0.01, 0.1);";
        // Reverses the 0..127 range, e.g. a value of 0x10 sends 0x6F.
        case MappedKind::Stepper:    return inverted ? "set(" + c + ", 0x7F - value);" : "set(" + c + ", value);";

        case MappedKind::Continuous:
        case MappedKind::KeyTuning:
        case MappedKind::Pitch:
        case MappedKind::Seek:
            // For these kinds, Default and Invert use value01, and the two encoder types add or
            // subtract valueInc steps; the script sets valueInc to -1 below 0x40 and to +1
            // otherwise.
            switch (type)
            {
                case ControlType::Default: return "set(" + c + ", value01);";
                case ControlType::Invert:  return "set(" + c + ", 1.0 - value01);";
                case ControlType::Encoder:
                case ControlType::EncoderInvert:
                {
                    // An encoder bound to Seek gives an empty statement.
                    if (command.kind == MappedKind::Seek)
                        return "{}";
                    const juce::String sign = type == ControlType::Encoder ? " + " : " - ";
                    // Pitch steps from its current value mirrored as 1.0 minus it, by 0.0005 per
                    // tick.
                    if (command.kind == MappedKind::Pitch)
                        return "set(" + c + ", (1.0 - get(" + c + "))" + sign + "valueInc * 0.0005);";
                    // A tenth of a semitone of the 24-semitone range per step.
                    if (command.kind == MappedKind::KeyTuning)
                        return "set(" + c + ", get(" + c + ")" + sign + "valueInc * 0.1 / 24.0);";
                    // Other continuous kinds move 0.05 per tick, so 20 ticks in one direction span
                    // 1.0.
                    return "set(" + c + ", get(" + c + ")" + sign + "valueInc * 0.05);";
                }
            }
            // Every ControlType returns above; the break and the final return cover a value
            // outside the four and give an empty statement.
            break;
    }
    return "{}";
}

juce::String text (const MidiMapping& mapping, const MappedCommands& commands,
                   const juce::String& scriptFileName, const juce::String& created)
{
    Lines out;
    // The header sits between two rule lines: the file name, then the creation stamp.
    out << kRule << "// " + scriptFileName << "// MIDI script created: " + created << kRule;

    // Locals at the top of the callback: value01 scales 0..127 to 0..1, valueInc is the encoder
    // direction, and isDown is 1 for any nonzero value.
    out << "#include \"pt_commands.h\"" << ""
        << "void OnMidiMessageReceived (const string &in name, int status, int data, int value)" << "{"
        << "  // this callback is called when a midi message is received from a midi device" << ""
        << "  // stack"
        << "  float value01 = value / 127.0;"
        << "  float valueInc = (value < 0x40) ? -1.0 : 1.0;"
        << "  float isDown = (value > 0) ? 1.0 : 0.0;" << "";

    out << "  // NN's" << "  if((status & 0xF0) == 0x90) {" << "";
    // Each section's block closes after its rows, so a section with no bound rows is an empty if.
    writeSection (out, mapping, commands, isNoteStatus);
    out << "  }" << "";

    out << "  // CC's" << "  if((status & 0xF0) == 0xB0) {" << "";
    writeSection (out, mapping, commands, isControlChangeStatus);
    out << "  }" << "}" << "";

    out << "void OnTimerCallback()" << "{" << "  // this callback is called continunuosly by PT every 50 ms" << "}" << "";
    out << "void OnStart()" << "{" << "  // this callback is called by PT when the script is started" << "}" << "";
    out << "void OnStop()" << "{" << "  // this callback is called by PT when the script is stopped" << "}" << "";
    out << "// EOF";
    return out.text;
}

bool write (const juce::File& file, const MidiMapping& mapping, const MappedCommands& commands)
{
    // Local time, written year-month-day and then 24-hour time.
    const auto created = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
    // The header shows only the file's name, not its path.
    return MidiUserFile::replaceWithText (file, text (mapping, commands, file.getFileName(), created));
}

} // namespace pt::MidiScriptExport
