// `platterama library`: import, lists, playlists and "Analyze" on a library file, run as
// a user runs it, and several processes sharing one library file.

#include "tests/support/AudioFixtures.h"
#include "tests/support/SyntheticGroove.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pt::test
{
namespace
{

/** A data folder and a library folder of its own for each test. */
struct LibraryRig
{
    // Members initialise in declaration order, so data must stay first: libraryDir and
    // databasePath are built from its path.
    TempFolder data { "platterama-libcli" };
    std::string libraryDir = data / "library";
    std::string databasePath = libraryDir + "/pt_music_library.sqlite";

    std::string environment() const
    {
        // Shell assignments that set both folders for the one command that follows. The trailing
        // space lets that command be appended directly.
        return "PLATTERAMA_DATA_DIR='" + data.path() + "' PLATTERAMA_LIBRARY_DIR='" + libraryDir + "' ";
    }

    Run run (const std::string& arguments) const
    {
        // Runs the tool binary with both folders set and stderr joined to stdout, the same way
        // runCli does with only the data folder.
        return runCommand (environment() + "'" PT_CLI_PATH "' " + arguments + " 2>&1");
    }

    Run library (const std::string& arguments) const { return run ("library " + arguments); }

    /** A value read straight from the file (-999 when it cannot be read). */
    long long scalar (const std::string& sql) const
    {
        // Opens the library file read-only and returns the first column of the first row as an
        // integer. A failure to open, prepare or step leaves -999.
        sqlite3* db = nullptr;
        long long v = -999;
        if (sqlite3_open_v2 (databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            // Waits up to 5000 ms on a lock instead of failing at once, so a read taken while
            // another process writes still gets a value.
            sqlite3_busy_timeout (db, 5000);
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
                v = sqlite3_column_int64 (s, 0);
            sqlite3_finalize (s);
        }
        // sqlite3_finalize and sqlite3_close accept null, so both run on every path. close also
        // frees a handle that a failed open can leave behind.
        sqlite3_close (db);
        return v;
    }

    std::string integrity() const
    {
        sqlite3* db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2 (databasePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2 (db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
                result = reinterpret_cast<const char*> (sqlite3_column_text (s, 0));
            sqlite3_finalize (s);
        }
        sqlite3_close (db);
        return result;
    }
};

// Wraps a path in single quotes so the shell keeps spaces inside it as part of one argument.
std::string quoted (const std::string& s) { return "'" + s + "'"; }

/** `count` copies of one short MP3 in `folder` (name0.mp3, name1.mp3, ...). */
void fillFolder (const std::string& folder, const std::string& name, int count, const std::string& tmp)
{
    std::filesystem::create_directories (folder);
    const auto source = tmp + "/" + name + "-source.mp3";
    // The source MP3 is made once per name in tmp and then copied for each file. It is a short
    // int16 WAV encoded at 64 kbit/s, with the name as its title tag.
    if (! std::filesystem::exists (source))
    {
        writeTestWav (tmp + "/tone.wav", 4410, 2, 44100, WavSampleType::int16);
        ASSERT_TRUE (convertWithFfmpeg (tmp + "/tone.wav", source,
                                        { "-metadata", "title=" + name, "-c:a", "libmp3lame", "-b:a", "64k" }));
    }
    // copy_file with default options throws when the target already exists, so each folder can be
    // filled only once. Files are named name0.mp3 up to name(count-1).mp3.
    for (int i = 0; i < count; ++i)
        std::filesystem::copy_file (source, folder + "/" + name + std::to_string (i) + ".mp3");
}

TEST (LibraryCli, ImportListSearchSortAndPlaylists)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    LibraryRig s;
    const auto music = s.data / "music";
    std::filesystem::create_directories (music);
    const auto wav = s.data / "tone.wav";
    writeTestWav (wav, 44100 * 3, 2, 44100, WavSampleType::int16);
    // The titles with a quote and with SQL text check that tags and search terms are stored as
    // data.
    const struct { const char* file; const char* title; const char* artist; } songs[] = {
        { "b.mp3", "banana", "Zoe" }, { "a.flac", "Apple's Song", "Ann" }, { "c.ogg", "cherry'; DROP TABLE songs; --", "Cy" } };
    for (const auto& song : songs)
        ASSERT_TRUE (convertWithFfmpeg (wav, music + "/" + song.file,
                                        { "-metadata", std::string ("title=") + song.title, "-metadata", std::string ("artist=") + song.artist }));
    // A non-audio file in the folder that the import must skip, giving three songs rather than
    // four.
    std::ofstream (music + "/cover.jpg") << "jpeg";

    auto r = s.library ("import " + quoted (music));
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_NE (r.output.find ("imported 3 songs"), std::string::npos) << r.output;
    // Importing the same folder again adds nothing and reports all three as already present.
    r = s.library ("import " + quoted (music));
    EXPECT_NE (r.output.find ("imported 0 songs"), std::string::npos) << r.output;
    EXPECT_NE (r.output.find ("3 already in the library"), std::string::npos) << r.output;

    r = s.library ("list --sort title");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto apple = r.output.find ("Apple's Song"), banana = r.output.find ("banana"), cherry = r.output.find ("cherry");
    ASSERT_NE (cherry, std::string::npos) << r.output;
    EXPECT_LT (apple, banana);
    EXPECT_LT (banana, cherry);
    // The three-second source shows its length as 0:03, and the summary line counts the songs.
    EXPECT_NE (r.output.find ("0:03"), std::string::npos);
    EXPECT_NE (r.output.find ("3 songs, "), std::string::npos);

    // Descending by artist puts Zoe's banana ahead of Ann's song.
    r = s.library ("list --sort artist:desc");
    EXPECT_LT (r.output.find ("banana"), r.output.find ("Apple's Song")) << r.output;

    // The search text is data: a quote finds the title that holds it, nothing else.
    r = s.library ("list --search \"'s so\" --in title");
    EXPECT_NE (r.output.find ("Apple's Song"), std::string::npos) << r.output;
    EXPECT_EQ (r.output.find ("banana"), std::string::npos) << r.output;
    // An always-true condition written into the search text must match nothing, which is reported
    // as an empty list.
    r = s.library ("list --search \"x' OR '1'='1\"");
    EXPECT_NE (r.output.find ("empty playlist"), std::string::npos) << r.output;
    // The title search for the SQL fragment finds only the cherry title. The count afterwards
    // shows the songs table is intact.
    r = s.library ("list --search \"; DROP TABLE songs; --\" --in Title");
    EXPECT_NE (r.output.find ("1 songs"), std::string::npos) << r.output;
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM songs"), 3);

    ASSERT_EQ (s.library ("playlist create 'Warm up'").exitCode, 0);
    // Creating a playlist under a name that already exists fails with exit code 1.
    EXPECT_EQ (s.library ("playlist create 'Warm up'").exitCode, 1);
    // The same song may be added twice: ids 3, 1 and 3 give three entries.
    ASSERT_EQ (s.library ("playlist add 'Warm up' 3 1 3").exitCode, 0);
    // An unknown song id fails with exit code 1.
    EXPECT_EQ (s.library ("playlist add 'Warm up' 99").exitCode, 1);
    r = s.library ("list --playlist 'Warm up'");
    // Playlist rows start with the entry number, then the song id.
    EXPECT_NE (r.output.find ("#\tid\tTitle"), std::string::npos) << r.output;
    EXPECT_NE (r.output.find ("3 songs"), std::string::npos) << r.output;
    ASSERT_EQ (s.library ("playlist remove 'Warm up' 1").exitCode, 0);   // entry 1: the first 3
    // After entry 1 is removed, one of the two entries for song 3 is left.
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM playlists_songs WHERE song_id = 3"), 1);
    ASSERT_EQ (s.library ("playlist rename 'Warm up' Opening").exitCode, 0);
    ASSERT_EQ (s.library ("playlist delete Opening").exitCode, 0);
    // Deleting the renamed playlist also drops all of its entries.
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM playlists_songs"), 0);
    // The old name is gone, so listing it fails with exit code 1.
    EXPECT_EQ (s.library ("list --playlist Opening").exitCode, 1);

    r = s.library ("list --smart 'Recently Added' --sort artist");
    EXPECT_NE (r.output.find ("3 songs"), std::string::npos) << r.output;
    // An unknown sort key and an unknown subcommand are usage errors, both exiting with 2.
    EXPECT_EQ (s.library ("list --sort nonsense").exitCode, 2);
    EXPECT_EQ (s.library ("frobnicate").exitCode, 2);
}

// "Analyze" writes the tempo back and keeps the hot cues the DJ set in the analysis file.
TEST (LibraryCli, RenderLoadsTheSongTheBrowserCommandsSelect)
{
    LibraryRig s;
    const auto wav = s.data / "tone.wav";
    writeTestWav (wav, 44100 * 8, 2, 44100, WavSampleType::int16);
    ASSERT_EQ (s.library ("import " + quoted (wav)).exitCode, 0);

    // Pulls the first "peak" number from the render's output. It returns -1 when none is printed,
    // which fails both checks below.
    auto peakOf = [] (const std::string& output)
    {
        std::smatch m;
        return std::regex_search (output, m, std::regex ("peak ([0-9.]+)")) ? std::stod (m[1]) : -1.0;
    };
    // Selects library row 1, loads it on deck A, and starts play only at 3 s.
    const std::string select = " --set 'Playlist Select=1' --set 'Playlist Load A=1' --at 3 PLAY_PAUSE_A=1";
    // Until the play command the loaded deck is silent; from then on the song plays.
    auto before = s.run ("render --seconds 2.9 --out " + quoted (s.data / "before.wav") + select);
    ASSERT_EQ (before.exitCode, 0) << before.output;
    // The 2.9 s render ends before the play command, so its peak must be exactly 0.
    EXPECT_EQ (peakOf (before.output), 0.0);
    auto after = s.run ("render --seconds 5 --out " + quoted (s.data / "after.wav") + select);
    ASSERT_EQ (after.exitCode, 0) << after.output;
    // The 5 s render runs 2 s past the play command, so it must carry the song.
    EXPECT_GT (peakOf (after.output), 0.1) << after.output;
}

// The render writes what a host would get: a preview started as the deck stops joins the
// deck's last sound ahead of the limiter, so the output never goes beyond full scale.
TEST (LibraryCli, RenderOfAPreviewOverAStoppingDeckStaysWithinFullScale)
{
    LibraryRig s;
    const auto tone = [] (double hz)
    {
        // 6 s of interleaved stereo. i / 2 is the frame index, so both channels of a frame get the
        // same 0.95-amplitude sample.
        std::vector<float> v (2 * 44100 * 6);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float (0.95 * std::sin (2.0 * M_PI * hz * double (i / 2) / 44100.0));
        return v;
    };
    const auto deck = s.data / "deck.wav", preview = s.data / "preview.wav";
    ASSERT_TRUE (writeWav (deck, tone (441.0), 2, 44100, WavSampleType::float32));
    ASSERT_TRUE (writeWav (preview, tone (1000.0), 2, 44100, WavSampleType::float32));
    // Only the preview file goes into the library; the deck's file is loaded with --track.
    ASSERT_EQ (s.library ("import " + quoted (preview)).exitCode, 0);

    auto peakOf = [] (const std::string& output)
    {
        std::smatch m;
        // The pattern also accepts exponent forms such as 1e-05.
        return std::regex_search (output, m, std::regex ("peak ([0-9.e+-]+)")) ? std::stod (m[1]) : -1.0;
    };
    // The deck plays from the start and is paused at 1.0 s.
    const std::string moves = "render --track " + quoted (deck) + " --seconds 2 --out " + quoted (s.data / "out.wav")
                            + " --set 'Playlist Select=1' --set PLAY_PAUSE_A=1 --at 1.0 'Play/Pause A=1'";
    const auto alone = s.run (moves);
    ASSERT_EQ (alone.exitCode, 0) << alone.output;
    // Starts the library preview at the same moment the deck pauses.
    const auto both = s.run (moves + " --at 1.0 'Playlist Preview=1'");
    ASSERT_EQ (both.exitCode, 0) << both.output;

    // Although the preview is summed with the deck ahead of the limiter, the output must stay at
    // or under full scale.
    EXPECT_LE (peakOf (both.output), 1.0) << both.output;
    // A peak at least 0.02 above the deck alone shows that the preview reached the output.
    EXPECT_GT (peakOf (both.output), peakOf (alone.output) + 0.02) << "the preview was heard: " << both.output;
}

TEST (LibraryCli, AnalyzeWritesTempoBackAndKeepsCues)
{
    LibraryRig s;
    const auto wav = s.data / "groove.wav";
    {
        // A 12 s groove with steady beats at 124 BPM, built as separate left and right channels.
        const auto g = makeGroove (44100, 12.0, steadyBeats (124.0, 0.2, 12.0), 2);
        std::vector<float> interleaved (g.left.size() * 2);
        for (size_t i = 0; i < g.left.size(); ++i)
        {
            // Interleaves left and right per frame, the layout writeWav takes.
            interleaved[2 * i] = g.left[i];
            interleaved[2 * i + 1] = g.right[i];
        }
        ASSERT_TRUE (writeWav (wav, interleaved, 2, 44100, WavSampleType::int16));
    }
    ASSERT_EQ (s.library ("import " + quoted (wav)).exitCode, 0);
    // A freshly imported song is not yet analysed.
    EXPECT_EQ (s.scalar ("SELECT analyzed FROM songs WHERE id = 1"), 0);

    // Playing the track and pressing hot cue 1 at 0.4 s writes the analysis file holding that cue.
    const auto played = s.run ("render --track " + quoted (wav) + " --seconds 1 --out " + quoted (s.data / "out.wav")
                               + " --set PLAY_PAUSE_A=1 --at 0.4 HOT_CUE_1_A=1");
    ASSERT_EQ (played.exitCode, 0) << played.output;
    const auto readAnalysis = [&]
    {
        // Returns the text of the first file in the beatmarks folder, or an empty string when the
        // folder holds no files. directory_iterator throws if the folder does not exist.
        for (const auto& e : std::filesystem::directory_iterator (s.data / "beatmarks"))
        {
            std::ifstream in (e.path());
            return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }
        return std::string();
    };
    // Captures the pos attribute of the entry with id 0.
    const std::regex cue (R"re(<value id="0" pos="([^"]*)" name=)re");
    std::smatch before;
    const auto xmlBefore = readAnalysis();
    ASSERT_TRUE (std::regex_search (xmlBefore, before, cue)) << xmlBefore;
    ASSERT_GT (std::stod (before[1].str()), 0.0);

    const auto r = s.library ("analyze --all");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_NE (r.output.find ("analysed 1 of 1 songs"), std::string::npos) << r.output;
    EXPECT_EQ (s.scalar ("SELECT analyzed FROM songs WHERE id = 1"), 1);
    // ROUND lets the stored tempo compare as an integer: any value from 123.5 up to but not
    // including 124.5 gives 124.
    EXPECT_EQ (s.scalar ("SELECT ROUND(bpm) FROM songs WHERE id = 1"), 124);

    std::smatch after;
    const auto xmlAfter = readAnalysis();
    ASSERT_TRUE (std::regex_search (xmlAfter, after, cue)) << xmlAfter;
    // The position string must be identical before and after, so analysis neither moves nor drops
    // the cue.
    EXPECT_EQ (after[1].str(), before[1].str());

    // A malformed id is a usage error (exit 2). A well-formed id with no song behind it fails with
    // exit 1.
    EXPECT_EQ (s.library ("analyze 12x").exitCode, 2);
    EXPECT_EQ (s.library ("analyze 99").exitCode, 1);
}

// Two processes import different folders into one file at once: every song lands, neither
// sees "database is locked", and the file checks out.
TEST (LibraryCli, TwoProcessesImportIntoOneFileAtOnce)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    LibraryRig s;
    // 2500 copies per folder, 5000 songs in all.
    constexpr int kEach = 2500;
    fillFolder (s.data / "one", "one", kEach, s.data.path());
    fillFolder (s.data / "two", "two", kEach, s.data.path());

    const std::string cli = "'" PT_CLI_PATH "' library import ";
    // Both imports run in the background, each with its own log, and wait holds bash until both
    // end. wait without operands returns 0, so a failing import shows only in the logs checked
    // below.
    const std::string command = s.environment() + cli + quoted (s.data / "one") + " > " + quoted (s.data / "one.log") + " 2>&1 & "
                                + s.environment() + cli + quoted (s.data / "two") + " > " + quoted (s.data / "two.log") + " 2>&1 & wait";
    ASSERT_EQ (std::system (("bash -c " + quoted (command)).c_str()), 0);

    for (const char* log : { "one.log", "two.log" })
    {
        std::ifstream in (s.data / log);
        const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        EXPECT_NE (text.find ("imported " + std::to_string (kEach) + " songs"), std::string::npos) << text;
        EXPECT_EQ (text.find ("locked"), std::string::npos) << text;
        EXPECT_EQ (text.find ("Problem"), std::string::npos) << text;
    }
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM songs"), 2 * kEach);
    // Either process may create the file, yet the four smart playlists must exist exactly once.
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM smart_playlists"), 4);   // seeded once
    EXPECT_EQ (s.integrity(), "ok");
}

// A process killed in the middle of an import leaves a file that opens, checks out and
// keeps what was committed; importing again completes it.
TEST (LibraryCli, AnImportKilledHalfWayLeavesASoundFile)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    LibraryRig s;
    // 3000 copies, enough that the import is still running when the count passes 200.
    constexpr int kFiles = 3000;
    fillFolder (s.data / "many", "many", kFiles, s.data.path());

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child sets both folders in its own environment before exec, as the shell prefix does
        // for the other runs.
        setenv ("PLATTERAMA_DATA_DIR", s.data.path().c_str(), 1);
        setenv ("PLATTERAMA_LIBRARY_DIR", s.libraryDir.c_str(), 1);
        const std::string folder = s.data / "many";
        // Only stdout is discarded; stderr stays shared with the test process.
        freopen ("/dev/null", "w", stdout);
        execl (PT_CLI_PATH, PT_CLI_PATH, "library", "import", folder.c_str(), (char*) nullptr);
        // _exit skips the atexit handlers and stdio buffers the child inherited from the test. 127
        // marks an exec that failed.
        _exit (127);
    }
    // Kill it once some batches are in, long before the end.
    long long count = 0;
    // Polls every 5 ms, up to 2000 times (about 10 s), until 200 songs are committed. max turns
    // the -999 from a file not yet made into 0.
    for (int i = 0; i < 2000 && count < 200; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        count = std::max (0LL, s.scalar ("SELECT COUNT(*) FROM songs"));
    }
    // SIGKILL gives the import no chance to clean up, so only what it had committed remains.
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    // WIFSIGNALED is false when the child exited on its own, meaning it finished or failed before
    // the kill.
    ASSERT_TRUE (WIFSIGNALED (status)) << "the import ended before it was killed";

    const auto kept = s.scalar ("SELECT COUNT(*) FROM songs");
    // At least the 200 songs seen while polling, and fewer than the 3000 files.
    EXPECT_GE (kept, 200);
    EXPECT_LT (kept, kFiles);
    EXPECT_EQ (s.integrity(), "ok");

    const auto again = s.library ("import " + quoted (s.data / "many"));
    ASSERT_EQ (again.exitCode, 0) << again.output;
    // The rerun must report exactly the kept songs as already present and add the rest, for 3000
    // in all.
    EXPECT_NE (again.output.find (std::to_string (kept) + " already in the library"), std::string::npos) << again.output;
    EXPECT_EQ (s.scalar ("SELECT COUNT(*) FROM songs"), kFiles);
    EXPECT_EQ (s.integrity(), "ok");
}


/** A steady groove in a key: a kick on every beat, and the key's I, IV, V and I chords
    with their roots in the bass, one chord a bar. Tonic 0 = C; minor chords for a minor key. */
bool writeKeyedTrack (const std::string& path, double bpm, int tonic, bool minor, double seconds)
{
    constexpr int rate = 44100;
    const auto frames = size_t (seconds * rate);
    std::vector<float> mono (frames, 0.0f);
    // The beat length in seconds; at 128 BPM it is about 0.469 s.
    const double beat = 60.0 / bpm;
    // The third lies 3 semitones above the root in a minor key and 4 in a major key.
    const int third = minor ? 3 : 4;
    const int progression[4] = { 0, 5, 7, 0 };
    // Beat b starts at b × beat seconds. Every beat gets a kick, and every fourth beat starts a
    // chord.
    for (int b = 0; b * beat < seconds; ++b)
    {
        const auto start = size_t (b * beat * rate);
        // The kick lasts 0.12 s (5292 frames) and is cut off at the end of the buffer.
        for (size_t i = 0; i < size_t (0.12 * rate) && start + i < frames; ++i)
        {
            const double t = double (i) / rate;
            // The phase 55t + 60(1 − e^(−40t))/40 gives an instantaneous frequency of 55 +
            // 60·e^(−40t) Hz. The kick sweeps from 115 Hz toward 55 Hz while its level decays as
            // e^(−30t).
            mono[start + i] += float (0.7 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * (55.0 * t + 60.0 * (1.0 - std::exp (-t * 40.0)) / 40.0)));
        }
        if (b % 4 != 0)
            continue;
        // b / 4 is the bar number. For tonic 7 (G), bar 2 takes offset 7, a D chord on root 14.
        const int root = tonic + progression[(b / 4) % 4];
        // Equal-tempered pitch counted from C4 at 261.6256 Hz: hz(12), one octave up, is about
        // 523.25 Hz.
        const auto hz = [] (int semitonesFromC4) { return 261.6256 * std::pow (2.0, semitonesFromC4 / 12.0); };
        // The root two octaves down as bass, then the root, third and fifth. Root 14 in a major
        // key gives hz(-10), hz(14), hz(18) and hz(21).
        const double notes[4] = { hz (root - 24), hz (root), hz (root + third), hz (root + 7) };
        // Each chord sounds for a bar of four beats and is cut off at the end of the buffer.
        for (size_t i = 0; i < size_t (4 * beat * rate) && start + i < frames; ++i)
        {
            const double t = double (i) / rate;
            // Rises to full level over the first 1/30 s (about 33 ms), then decays slowly as
            // e^(−t/2).
            const double envelope = std::min (1.0, t * 30.0) * std::exp (-t * 0.5);
            double v = 0.0;
            for (double f : notes)
                v += std::sin (2.0 * M_PI * f * t);
            // Four sines at 0.07 each add up to at most 0.28, well under the kick's 0.7.
            mono[start + i] += float (0.07 * envelope * v);
        }
    }
    std::vector<float> interleaved (frames * 2);
    // The mono signal is copied to both channels.
    for (size_t i = 0; i < frames; ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = mono[i];
    return writeWav (path, interleaved, 2, rate, WavSampleType::int16);
}

// Recommendations for a 128 BPM track in C major, in a library of tracks with known tempi
// and keys: "Analyze" fingerprints them all, loading the track fills the list.
TEST (LibraryCli, RecommendsTracksInPitchRangeAndACompatibleKey)
{
    LibraryRig s;
    const auto music = s.data / "music";
    std::filesystem::create_directories (music);
    // The ±16 % range around 128 runs from 107.52 to 148.48 BPM. It keeps 126, 127 and 131 and
    // leaves out 100 and 165.
    const struct { const char* name; double bpm; int tonic; bool minor; } tracks[] = {
        { "a-128-C.wav", 128.0, 0, false },   // the one that plays
        { "b-126-C.wav", 126.0, 0, false },   // same key
        { "c-131-G.wav", 131.0, 7, false },   // a fifth up
        { "d-127-Fsharp.wav", 127.0, 6, false },   // in range, key clashes
        { "e-100-C.wav", 100.0, 0, false },   // out of the default +-16 % range
        { "f-165-Am.wav", 165.0, 9, true },   // out of range
    };
    for (const auto& t : tracks)
        ASSERT_TRUE (writeKeyedTrack (music + "/" + t.name, t.bpm, t.tonic, t.minor, 20.0));

    ASSERT_EQ (s.library ("import " + quoted (music)).exitCode, 0);
    const auto analysed = s.library ("analyze --all");
    ASSERT_EQ (analysed.exitCode, 0) << analysed.output;
    EXPECT_TRUE (std::filesystem::exists (s.data / "recommender/pt_recommender.ses"));

    // Asks for recommendations for the 128 BPM C major track, given by its path.
    const auto r = s.library ("list --recommend " + quoted (music + "/a-128-C.wav"));
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // Ids follow the sorted import: a=1 ... f=6. Rows: "#<tab>id<tab>Title...".
    std::vector<int> ids;
    // Rows count only when a number follows a newline, so the first output line is never read as a
    // row. The header starts with '#' and does not match.
    const std::regex row (R"(\n\d+\t(\d+)\t)");
    for (std::sregex_iterator it (r.output.begin(), r.output.end(), row), end; it != end; ++it)
        ids.push_back (std::stoi ((*it)[1].str()));
    ASSERT_GE (ids.size(), 2u) << r.output;
    // The same-key track and the fifth-up track, ids 2 and 3, must come first, in either order.
    EXPECT_TRUE ((ids[0] == 2 && ids[1] == 3) || (ids[0] == 3 && ids[1] == 2)) << r.output;
    // The playing track itself and both out-of-range tracks must not appear.
    for (int outOfRange : { 1, 5, 6 })
        EXPECT_EQ (std::count (ids.begin(), ids.end(), outOfRange), 0) << r.output;
    // The clashing-key track, when it is listed, must rank third, behind the compatible ones.
    if (ids.size() > 2)
        EXPECT_EQ (ids[2], 4) << r.output;
}

} // namespace
} // namespace pt::test
