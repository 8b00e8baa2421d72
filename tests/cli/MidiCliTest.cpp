// The MIDI side of the command-line tool: ports, script export, and a controller
// performance replayed from a standard MIDI file through a mapping during a render.

#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace pt::test
{
namespace
{

/** The tool run from inside its data folder, where relative file names land. */
Run runPlatterama (const std::string& arguments, const std::string& dataDir)
{
    // The tool runs with the data folder as its working directory, so bare file names in
    // `arguments` such as performance.mid or quiet.wav are read from and written to that folder.
    return runCommand ("cd '" + dataDir + "' && " + cliCommand (arguments, dataDir));
}

std::string readText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // The file is read in binary mode and whole, so CRLF line ends and MIDI or WAV bytes come back
    // unchanged; a missing file gives an empty string.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeText (const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the tool is started. The parent folder must already exist.
    std::ofstream (path, std::ios::binary) << text;
}

/** A mapping file binding `rows` (id, status, data) and nothing else. */
std::string mappingXml (const std::vector<std::array<int, 3>>& rows)
{
    // Each row becomes one `value` element whose status and data are written as decimal, e.g. { 1,
    // 0x90, 36 } gives id="1" status="144" data="36"; both res attributes are always zero.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<midiMapping version=\"2000\" name=\"\"><controls>";
    for (const auto& r : rows)
        xml += "<value id=\"" + std::to_string (r[0]) + "\" status=\"" + std::to_string (r[1]) + "\" data=\""
             + std::to_string (r[2]) + "\" res0=\"0\" res1=\"0\"/>";
    return xml + "</controls></midiMapping>\n";
}

/** A format-0 standard MIDI file at 480 ticks per quarter and the default 120 BPM (960
    ticks a second) holding `events` (seconds, three bytes). */
std::string standardMidiFile (const std::vector<std::pair<double, std::array<unsigned char, 3>>>& events)
{
    std::string track;
    // Deltas are measured from the previous event, so `events` must be given in time order.
    long lastTick = 0;
    for (const auto& [seconds, bytes] : events)
    {
        // At 960 ticks a second, 0.5 s is tick 480 and 1.55 s is tick 1488.
        const long tick = std::lround (seconds * 960.0);
        unsigned long delta = static_cast<unsigned long> (tick - lastTick);
        lastTick = tick;
        // The delta is written as a variable-length quantity: the low seven bits go last with the
        // top bit clear, and each higher group is put in front with the top bit set. E.g. 480 is 3
        // x 128 + 96, giving 0x83 0x60; a delta of 96 (0.5 s to 0.6 s) is the single byte 0x60.
        std::string vlq (1, char (delta & 0x7f));
        while ((delta >>= 7) != 0)
            vlq.insert (vlq.begin(), char (0x80 | (delta & 0x7f)));
        track += vlq;
        // Every event is written with all three bytes and no running status.
        track.append (reinterpret_cast<const char*> (bytes.data()), 3);
    }
    // A zero delta, then the end-of-track meta event, which closes the track that the header
    // announced.
    track += std::string ("\x00\xff\x2f\x00", 4);   // end of track

    // Chunk lengths in a MIDI file are big-endian, most significant byte first: be32 (6) gives 00
    // 00 00 06.
    auto be32 = [] (std::size_t v) { return std::string { char (v >> 24), char (v >> 16), char (v >> 8), char (v) }; };
    // The header chunk is six bytes long, and the track length counts everything after the MTrk
    // length field, including the end-of-track event.
    return std::string ("MThd") + be32 (6) + std::string ("\x00\x00\x00\x01\x01\xe0", 6) + "MTrk" + be32 (track.size()) + track;
}

/** The left channel of a 24-bit stereo WAV written by the renderer. */
std::vector<double> leftChannel (const std::string& wavPath)
{
    const auto text = readText (wavPath);
    std::vector<unsigned char> bytes (text.begin(), text.end());
    std::vector<double> left;
    // Chunks start after the 12-byte RIFF header. Each chunk is an id, a 4-byte size and a body;
    // any chunk that is not the data chunk is skipped.
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        std::uint32_t size = 0;
        std::memcpy (&size, bytes.data() + pos + 4, 4);
        if (std::memcmp (bytes.data() + pos, "data", 4) == 0)
        {
            // A frame is six bytes, two channels of three, and the left sample is the first three.
            // The loop stops at the end of the chunk or the end of the file, whichever comes
            // first.
            for (size_t at = pos + 8; at + 6 <= pos + 8 + size && at + 6 <= bytes.size(); at += 6)
                left.push_back (double (std::int32_t (std::uint32_t (bytes[at]) << 8 | std::uint32_t (bytes[at + 1]) << 16
                                                      | std::uint32_t (bytes[at + 2]) << 24) >> 8) / 8388608.0);
            break;
        }
        // Chunk bodies of odd size are followed by one pad byte, so the next chunk starts at an
        // even offset.
        pos += 8 + size + (size & 1);
    }
    return left;
}

/** Amplitude of the `hz` component over [from, to) seconds (Goertzel). */
double toneLevel (const std::vector<double>& x, double hz, double from, double to)
{
    // Times are turned into sample indices at 44100 Hz. The end is clamped to the signal length; a
    // window starting past the end gives zero.
    const int a = int (from * 44100), b = std::min (int (to * 44100), int (x.size()));
    const double w = 2.0 * M_PI * hz / 44100.0, c = 2.0 * std::cos (w);
    double s1 = 0, s2 = 0;
    for (int i = a; i < b; ++i)
    {
        // This is the Goertzel recurrence s[n] = x[n] + 2cos(w) s[n-1] - s[n-2], run over the
        // window only.
        const double s = x[size_t (i)] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // This is the squared magnitude of the DFT term at `hz`. The max with zero keeps rounding from
    // giving a negative value.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A over N samples gives a magnitude of about A·N/2, so 2|X|/N recovers A,
    // e.g. about 0.4 for the 60 Hz tone. The max with 1 avoids dividing by zero on an empty
    // window.
    return 2.0 * std::sqrt (std::max (power, 0.0)) / std::max (b - a, 1);
}

TEST (MidiCli, RenderReplaysAControllerPerformanceThroughTheMapping)
{
    TempFolder data ("platterama-midi-cli");
    const auto track = data / "bass-and-treble.flac";
    // Four seconds of a 60 Hz tone at 0.4 and a 2000 Hz tone at 0.2 in both channels, so the low
    // and high bands can be measured on their own.
    ASSERT_EQ (std::system (("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                             "'aevalsrc=0.4*sin(2*PI*60*t)+0.2*sin(2*PI*2000*t):s=44100:d=4' -ac 2 '" + track + "'").c_str()), 0);

    // Play/Pause A on note 36 of channel 1; EQ Low Kill A on controller 20 of channel 1.
    writeText (data / "performance.xml", mappingXml ({ { 1, 0x90, 36 }, { 253, 0xB0, 20 } }));
    writeText (data / "performance.mid", standardMidiFile ({
        { 0.5, { 0x90, 36, 127 } }, { 0.6, { 0x80, 36, 64 } },   // press and release
        { 1.5, { 0xB0, 20, 127 } }, { 1.55, { 0xB0, 20, 0 } },   // kill on; the release does nothing
        { 1.7, { 0xB1, 20, 127 } },                              // another channel: unmapped
    }));

    const auto wav = data / "out.wav";
    const auto run = runPlatterama ("render --track '" + track + "' --seconds 2.5 --out '" + wav
                                    + "' --midi performance.mid --mapping performance.xml", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto left = leftChannel (wav);
    // 2.5 s at 44100 Hz is 110250 frames.
    ASSERT_EQ (left.size(), size_t (2.5 * 44100));

    double before = 0.0;
    for (int i = 0; i < int (0.5 * 44100); ++i)
        before = std::max (before, std::abs (left[size_t (i)]));
    // The deck only starts on the note at 0.5 s, so every sample before it must be exactly zero.
    EXPECT_EQ (before, 0.0) << "silent before the note";

    // This window lies after the press at 0.5 s and before the kill at 1.5 s. The thresholds below
    // are well under the generated 0.4 and 0.2, which leaves room for gain along the way.
    const double bassPlaying = toneLevel (left, 60, 0.8, 1.45), treblePlaying = toneLevel (left, 2000, 0.8, 1.45);
    // This window starts after both the kill and the unmapped channel-2 message.
    const double bassKilled = toneLevel (left, 60, 1.8, 2.5), trebleKilled = toneLevel (left, 2000, 1.8, 2.5);
    EXPECT_GT (bassPlaying, 0.1);
    EXPECT_GT (treblePlaying, 0.05);
    EXPECT_LT (bassKilled, bassPlaying * 0.1) << "the low band is killed after the controller";
    // The treble keeping more than half its level shows that the kill acts on the low band only,
    // and that the message on the other channel changed nothing.
    EXPECT_GT (trebleKilled, treblePlaying * 0.5);
}

TEST (MidiCli, RenderReplaysAControllerSessionThroughItsBuiltInProfile)
{
    TempFolder data ("platterama-midi-cli");
    const auto track = data / "bass-and-treble.flac";
    ASSERT_EQ (std::system (("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                             "'aevalsrc=0.4*sin(2*PI*60*t)+0.2*sin(2*PI*2000*t):s=44100:d=4' -ac 2 '" + track + "'").c_str()), 0);

    // An Xponent session on its first deck, as the unit sends it: play, key lock off, the
    // pitch fader (a pitch-bend message) three quarters of the way to its fast end, then
    // the low kill. No mapping binds any of it.
    writeText (data / "session.mid", standardMidiFile ({
        { 0.3, { 0x90, 0x24, 0x7F } }, { 0.35, { 0x80, 0x24, 0x00 } },   // play
        { 0.4, { 0x90, 0x1E, 0x7F } }, { 0.45, { 0x80, 0x1E, 0x00 } },   // key lock off
        { 1.0, { 0xE0, 0x00, 0x60 } },                                   // pitch: 0x3000 of 0x3FFF
        { 1.8, { 0x90, 0x08, 0x7F } }, { 1.85, { 0x80, 0x08, 0x00 } },   // kill low
    }));

    const auto wav = data / "out.wav";
    auto run = runPlatterama ("render --track '" + track + "' --seconds 2.6 --out '" + wav
                              + "' --midi session.mid --controller 17", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto left = leftChannel (wav);
    // 2.6 s at 44100 Hz is 114660 frames.
    ASSERT_EQ (left.size(), size_t (2.6 * 44100));

    double before = 0.0;
    for (int i = 0; i < int (0.3 * 44100); ++i)
        before = std::max (before, std::abs (left[size_t (i)]));
    EXPECT_EQ (before, 0.0) << "silent before play";

    // The fader at 0.75 of its travel towards the fast end: 1 + 0.25 x 0.32 (the default
    // range) = 1.08 times the speed, and without key lock the tones move with it.
    const double ratio = 1.08;
    // This window runs from after play and key lock off until before the pitch-bend at 1.0 s, so
    // both tones are at their first pitch.
    const double treble = toneLevel (left, 2000, 0.6, 0.95), bass = toneLevel (left, 60, 0.6, 0.95);
    EXPECT_GT (treble, 0.05);
    EXPECT_GT (bass, 0.1);
    // After the bend, the 2000 Hz tone should have moved to 2160 Hz, leaving little energy at 2000
    // Hz itself.
    const double trebleMoved = toneLevel (left, 2000 * ratio, 1.2, 1.75), trebleLeft = toneLevel (left, 2000, 1.2, 1.75);
    EXPECT_GT (trebleMoved, treble * 0.5) << "the pitch fader moved the deck's speed";
    EXPECT_LT (trebleLeft, treble * 0.1);
    // The bass is measured at its moved pitch, 64.8 Hz, before the kill at 1.8 s and after it.
    const double bassMoved = toneLevel (left, 60 * ratio, 1.2, 1.75), bassKilled = toneLevel (left, 60 * ratio, 2.0, 2.6);
    EXPECT_GT (bassMoved, 0.1);
    EXPECT_LT (bassKilled, bassMoved * 0.1) << "the low band is killed";
    // The moved treble keeps at least half its level after the kill.
    EXPECT_GT (toneLevel (left, 2000 * ratio, 2.0, 2.6), trebleMoved * 0.5);

    // Without the profile the same session does nothing: the deck never starts.
    run = runPlatterama ("render --track '" + track + "' --seconds 1 --out quiet.wav --midi session.mid", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    double peak = 0.0;
    for (double v : leftChannel (data / "quiet.wav"))
        peak = std::max (peak, std::abs (v));
    // Without the profile, the deck is never started, so the one-second render is all zeros.
    EXPECT_EQ (peak, 0.0);

    // Both runs must fail: one with controller number 50, and one with a controller but no --midi
    // file to replay.
    EXPECT_NE (runPlatterama ("render --seconds 1 --out o.wav --midi session.mid --controller 50", data.path()).exitCode, 0);
    EXPECT_NE (runPlatterama ("render --seconds 1 --out o.wav --controller 17", data.path()).exitCode, 0);
}

TEST (MidiCli, DetectOffersEveryMatchOfThePortNamesAndPrintsTheLog)
{
    TempFolder data ("platterama-midi-cli");
    // The `--yes` flag accepts the detected controller without a prompt.
    auto run = runPlatterama ("midi detect --port 'Hercules DJ CONTROL MP3 E2' --port Keys --yes", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto e2 = run.output.find ("Hercules DJ Control MP3 E2 controller found\n");
    const auto mp3 = run.output.find ("Hercules DJ Control MP3 controller found\n");
    ASSERT_NE (e2, std::string::npos) << run.output;
    ASSERT_NE (mp3, std::string::npos);
    // The one port name matches two controller entries, and both are reported, the E2 first.
    EXPECT_LT (e2, mp3);
    // The detection log is echoed into the output up to its EOF line, and it ends with index 16
    // chosen.
    EXPECT_NE (run.output.find ("Selected controller idx AFTER auto-detect process: 16\nEOF\n"), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("selected controller: 16 HERCULES CONTROL MP3"), std::string::npos);
    EXPECT_EQ (run.output.find ("Do you want to use it?"), std::string::npos) << "--yes asks nothing";
    // An rfind at position 0 is a starts-with check: the log file must begin with its header line.
    EXPECT_EQ (readText (data / "setup/auto-detect-controllers.log").rfind ("Platterama Auto Detect Controllers Log File\n", 0), 0u);

    run = runPlatterama ("midi detect --port Keys", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("No natively supported controllers found."), std::string::npos) << run.output;
    // An unknown option is a usage error and exits with 2.
    EXPECT_EQ (runPlatterama ("midi detect --bogus", data.path()).exitCode, 2);
}

TEST (MidiCli, RenderUsesTheDataFoldersMappingAndLeavesItAsItWas)
{
    TempFolder data ("platterama-midi-cli");
    // The setup folder is created first, because writeText does not create folders.
    std::system (("mkdir -p '" + (data / "setup") + "'").c_str());
    // Master Volume on controller 7: the performance turns it right down.
    const auto mapping = mappingXml ({ { 297, 0xB0, 7 } });
    writeText (data / "setup/default_midi_mapping.xml", mapping);
    // The volume controller goes to zero at tick 0, before any audio is produced.
    writeText (data / "fader.mid", standardMidiFile ({ { 0.0, { 0xB0, 7, 0 } } }));
    const auto track = data / "tone.flac";
    ASSERT_EQ (std::system (("ffmpeg -nostdin -y -loglevel error -f lavfi -i 'sine=frequency=440:duration=2:sample_rate=44100' -ac 2 '"
                             + track + "'").c_str()), 0);

    // The deck is started with --set, so the only thing that keeps the output silent is the fader
    // taken from the data folder's default mapping.
    const auto run = runPlatterama ("render --track '" + track + "' --seconds 1 --out out.wav --set PLAY_PAUSE_A=1 --midi fader.mid",
                                    data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    double peak = 0.0;
    for (double v : leftChannel (data / "out.wav"))
        peak = std::max (peak, std::abs (v));
    EXPECT_EQ (peak, 0.0);
    // The render must leave the default mapping byte for byte as it was written.
    EXPECT_EQ (readText (data / "setup/default_midi_mapping.xml"), mapping);

    // A missing MIDI file, a file that is not a MIDI file, and a missing mapping file must each
    // make the render fail.
    EXPECT_NE (runPlatterama ("render --seconds 1 --out out.wav --midi missing.mid", data.path()).exitCode, 0);
    writeText (data / "not-midi.mid", "hello");
    EXPECT_NE (runPlatterama ("render --seconds 1 --out out.wav --midi not-midi.mid", data.path()).exitCode, 0);
    EXPECT_NE (runPlatterama ("render --seconds 1 --out out.wav --midi fader.mid --mapping missing.xml", data.path()).exitCode, 0);
}

TEST (MidiCli, ExportsAMappingAndListsPorts)
{
    TempFolder data ("platterama-midi-cli");
    writeText (data / "map.xml", mappingXml ({ { 1, 0x90, 0x24 }, { 221, 0xB0, 7 } }));
    // The old content uses CRLF line ends; the check below shows the export replaces the file
    // instead of appending to it.
    writeText (data / "out.c", "an older script\r\n");
    auto run = runPlatterama ("midi export map.xml out.c", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto script = readText (data / "out.c");
    EXPECT_EQ (script.find ("an older script"), std::string::npos);   // replaced, not appended to
    // The exported script uses CRLF line ends. A note binding becomes a press-only `set` guarded
    // by value > 0, while a controller binding passes value01 on.
    EXPECT_NE (script.find ("    if(status == 0x90 && data == 0x24) {\r\n      if(value > 0) set(PLAY_PAUSE_A);\r\n"), std::string::npos) << script;
    // Status and data are written in lowercase hex without padding, so controller 7 appears as
    // 0x7.
    EXPECT_NE (script.find ("    if(status == 0xb0 && data == 0x7) {\r\n      set(EQ_HIGH_A, value01);\r\n"), std::string::npos) << script;

    // A missing input file exits with 1, while a bare `midi` with no subcommand is a usage error
    // and exits with 2.
    EXPECT_EQ (runPlatterama ("midi export missing.xml out.c", data.path()).exitCode, 1);
    EXPECT_EQ (runPlatterama ("midi", data.path()).exitCode, 2);

    // These machines have no sequencer; either way the command lists or says so, and succeeds.
    run = runPlatterama ("midi ports", data.path());
    EXPECT_EQ (run.exitCode, 0) << run.output;
    // Any of three outputs is accepted, since which one appears depends on whether the machine has
    // a MIDI system and ports.
    EXPECT_TRUE (run.output.find ("no MIDI system") != std::string::npos || run.output.find ("MIDI In") != std::string::npos
                 || run.output.find ("input ") != std::string::npos) << run.output;
}

//==== Scripts ===================================================================================
TEST (ScriptCli, CheckPrintsTheCompilersMessagesAndFailsOnErrors)
{
    TempFolder data ("platterama-script-cli");
    // Both MIDI and timer callbacks are present, so the scripts below differ only in their start
    // and stop functions.
    const std::string callbacks = "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\n"
                                  "void OnTimerCallback() {}\n";
    writeText (data / "good.c", "#include \"pt_commands.h\"\n" + callbacks + "void OnStart() { set(PLAY_PAUSE_A); }\nvoid OnStop() {}\n");
    auto run = runPlatterama ("script check good.c", data.path());
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("good.c: builds"), std::string::npos) << run.output;

    writeText (data / "broken.c", "void OnStart()\n{\n    x = 1;\n}\n");
    run = runPlatterama ("script check broken.c", data.path());
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.output.find (data / "broken.c" + " (Ln 3, Col 5) : No matching symbol 'x'\n\n"
                                "Please correct the errors in the script and try again."), std::string::npos) << run.output;

    writeText (data / "nostop.c", callbacks + "void OnStart() {}\n");
    run = runPlatterama ("script check nostop.c", data.path());
    EXPECT_EQ (run.exitCode, 1);
    // A script that compiles but lacks OnStop is still rejected, with exit code 1.
    EXPECT_NE (run.output.find ("Cannot find function'void OnStop()'"), std::string::npos) << run.output;

    // No file is a usage error and exits with 2; a file that cannot be found exits with 1.
    EXPECT_EQ (runPlatterama ("script check", data.path()).exitCode, 2);
    EXPECT_EQ (runPlatterama ("script check missing.c", data.path()).exitCode, 1);
}

TEST (ScriptCli, RenderRunsTheScriptOnTheRendersClockAndRecordsWhatItSends)
{
    TempFolder data ("platterama-script-cli");
    const auto track = data / "bass-and-treble.flac";
    ASSERT_EQ (std::system (("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                             "'aevalsrc=0.4*sin(2*PI*60*t)+0.2*sin(2*PI*2000*t):s=44100:d=4' -ac 2 '" + track + "'").c_str()), 0);
    // The note starts the deck and is echoed; the 25th timer tick (1.2 s: the first runs at
    // 0) kills the low band; OnStop sends how many ticks there were.
    writeText (data / "performance.c",
               "#include \"pt_commands.h\"\n"
               "int ticks = 0;\n"
               "void OnMidiMessageReceived(const string &in name, int status, int data, int value)\n"
               "{\n  if (status == 0x90 && data == 36 && value > 0) set(PLAY_PAUSE_A);\n"
               "  sendMidiMessage(0xB0, data, value);\n}\n"
               "void OnTimerCallback() { ticks++; if (ticks == 25) set(EQ_LOW_KILL_A); }\n"
               "void OnStart() {}\n"
               "void OnStop() { sendMidiMessage(0x90, 99, ticks); }\n");
    // The release has velocity 64; the script sees it with value 0 and only echoes it.
    writeText (data / "performance.mid", standardMidiFile ({ { 0.5, { 0x90, 36, 127 } }, { 0.6, { 0x80, 36, 64 } } }));

    const auto wav = data / "out.wav";
    const auto run = runPlatterama ("render --track '" + track + "' --seconds 2.5 --out '" + wav
                                    + "' --midi performance.mid --script performance.c --midi-out sent.mid", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto left = leftChannel (wav);
    ASSERT_EQ (left.size(), size_t (2.5 * 44100));
    double before = 0.0;
    for (int i = 0; i < int (0.5 * 44100); ++i)
        before = std::max (before, std::abs (left[size_t (i)]));
    EXPECT_EQ (before, 0.0) << "silent before the note";
    // The first window lies between the press and the 25th tick at 1.2 s, and the second lies
    // after it.
    const double bassPlaying = toneLevel (left, 60, 0.6, 1.15), bassKilled = toneLevel (left, 60, 1.3, 2.5);
    EXPECT_GT (bassPlaying, 0.1);
    EXPECT_LT (bassKilled, bassPlaying * 0.1) << "the timer killed the low band";

    const auto sent = readText (data / "sent.mid");
    // The messages the script sent are written out as a standard MIDI file.
    ASSERT_EQ (sent.substr (0, 4), "MThd");
    EXPECT_NE (sent.find (std::string ("\xb0\x24\x7f", 3)), std::string::npos);      // the echo of the press
    EXPECT_NE (sent.find (std::string ("\x24\x00", 2)), std::string::npos);           // and of the release (Note Off: value 0)
    EXPECT_NE (sent.find (std::string ("\x90\x63\x32", 3)), std::string::npos);       // 50 ticks in 2.5 s

    // Using --midi-out without a script is rejected as a usage error, while a script that fails to
    // build exits with 1.
    EXPECT_EQ (runPlatterama ("render --seconds 1 --out o.wav --midi-out x.mid", data.path()).exitCode, 2);
    writeText (data / "broken.c", "void OnStart() { x = 1; }\n");
    EXPECT_EQ (runPlatterama ("render --seconds 1 --out o.wav --script broken.c", data.path()).exitCode, 1);
}

} // namespace
} // namespace pt::test
