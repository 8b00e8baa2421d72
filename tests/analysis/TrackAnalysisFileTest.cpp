/*
 * Tests the reading and writing of per-track analysis XML files. It covers how a track's path and
 * byte size give the file name, and the deck form, which writes every field. It covers the batch
 * form, which replaces only measured values and keeps what a DJ set. It also covers exact
 * round-trips of doubles, bounding of out-of-range values on read, refusal of unusable text, and
 * merging with files already on disk. Tests create a track with makeTrack, map it into the
 * beatmarks folder with analysisFileFor, write, then read back with readAnalysisFile, whose result
 * carries per-field presence flags. A last test checks gridMarkCount on its own.
 */
#include "analysis/TrackAnalysisFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pt
{
namespace
{

namespace fs = std::filesystem;

// Moves the markers into a new list and returns it as a pointer to const, the form
// TrackAnalysis::beatList is assigned from in these tests.
std::shared_ptr<const BeatList> makeBeats (std::vector<BeatMarker> markers)
{
    auto list = std::make_shared<BeatList>();
    list->markers = std::move (markers);
    return list;
}

std::string readText (const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

// Tag names and attribute names in document order, e.g. "value:id,pos,bpm".
std::vector<std::string> elementOutline (const std::string& xml)
{
    // The element pattern needs the tag name right after "<", so closing tags ("</x>") and the
    // "<?xml" declaration never match. A tag whose attributes are not all of the form name="value"
    // is skipped. For example, <value id="0" pos="5"/> gives "value:id,pos" and <bpm> gives
    // "bpm:".
    std::vector<std::string> outline;
    const std::regex element (R"(<([A-Za-z_]+)((?:\s+[A-Za-z_]+="[^"]*")*)\s*/?>)");
    const std::regex attribute (R"(([A-Za-z_]+)=")");
    // A default-constructed sregex_iterator is the end iterator; the same `end` also ends the
    // inner loop over attributes.
    for (std::sregex_iterator it (xml.begin(), xml.end(), element), end; it != end; ++it)
    {
        // Group 1 is the tag name; group 2 is the raw run of attributes, which the inner loop
        // scans for names only.
        std::string entry = (*it)[1].str() + ":";
        const std::string attributes = (*it)[2].str();
        bool first = true;
        for (std::sregex_iterator a (attributes.begin(), attributes.end(), attribute); a != end; ++a)
        {
            // A comma goes before every name but the first, so a tag without attributes leaves
            // just "name:".
            entry += (first ? "" : ",") + (*a)[1].str();
            first = false;
        }
        outline.push_back (entry);
    }
    return outline;
}

// Each test gets a fresh temporary folder. The beatmarks folder is only a path until something
// creates it, so a test can check that a failed write leaves no files there.
class TrackAnalysisFileTest : public ::testing::Test
{
protected:
    // A track file of `size` bytes at `relative` inside the temporary folder.
    juce::String makeTrack (const std::string& relative, std::size_t size)
    {
        // Tracks live under "music", away from beatmarks. create_directories builds nested folders
        // such as "d/a.b" for the name-rule cases.
        const fs::path path = fs::path (temp.path()) / "music" / relative;
        fs::create_directories (path.parent_path());
        // The file holds `size` bytes of 'x', so its size on disk equals the number the file-name
        // rule appends. The temporary stream closes at the end of the statement, before anything
        // reads the file.
        std::ofstream (path, std::ios::binary) << std::string (size, 'x');
        return juce::String (path.string());
    }

    // An analysis file with the given text (no track needed to read one).
    juce::File writeXml (const std::string& text)
    {
        // Every call writes the same fixture.xml, so a later call overwrites an earlier one. The
        // folder is created first because the fixture does not create it.
        const juce::File file = beatmarks.getChildFile ("fixture.xml");
        beatmarks.createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // Returns the reader's result for raw text; an empty optional means the text was refused.
    std::optional<TrackAnalysisReadResult> readXml (const std::string& text) { return readAnalysisFile (writeXml (text)); }

    // Members initialise in declaration order, so temp exists before beatmarks is built from it.
    test::TempFolder temp { "platterama-analysis" };
    juce::File beatmarks { temp / "beatmarks" };
};

//==============================================================================

TEST_F (TrackAnalysisFileTest, FileNameComesFromTrackNameAndSize)
{
    // The name is the track's file name with only its last extension removed, then "_", the byte
    // size and ".xml". For example, "x/My.Song.mp3" of 4321 bytes gives "My.Song_4321.xml". A dot
    // in a folder name, or a lone leading dot, is not treated as an extension.
    const struct { std::string track; std::size_t size; std::string expected; } cases[] = {
        { "d/a.b/track", 1000, "track_1000.xml" },        // a dot only in the folder name
        { "x/My.Song.mp3", 4321, "My.Song_4321.xml" },    // only the last dot goes
        { ".track", 5, ".track_5.xml" },                  // a leading only dot stays
        { "y/plain", 0, "plain_0.xml" },
        { "z/Song.mp3", 7340032, "Song_7340032.xml" },
    };
    for (const auto& c : cases)
    {
        const juce::File file = analysisFileFor (beatmarks, makeTrack (c.track, c.size));
        EXPECT_EQ (file.getFileName().toStdString(), c.expected) << c.track;
        // The analysis file sits directly in beatmarks; the track's own folders are not mirrored.
        EXPECT_EQ (file.getParentDirectory(), beatmarks) << c.track;
    }
}

TEST_F (TrackAnalysisFileTest, NoFileForEmptyMissingOrFolderPath)
{
    // This creates music/folder, so the third path below names an existing directory rather than a
    // file.
    makeTrack ("folder/song.mp3", 10);
    const std::string music = temp / "music";
    // An empty path, a path to no file and a folder each map to the default juce::File.
    for (const std::string& path : { std::string(), music + "/missing.mp3", music + "/folder" })
        EXPECT_EQ (analysisFileFor (beatmarks, juce::String (path)), juce::File()) << path;

    // The analysis has a one-beat list, so a refusal below can only come from the track path.
    TrackAnalysis analysis;
    analysis.beatList = makeBeats ({ { 0, 120.0 } });
    analysis.numBeats = 1;
    const BeatList beats;
    EXPECT_FALSE (writeDeckForm (beatmarks, juce::String (music + "/missing.mp3"), analysis));
    EXPECT_FALSE (writeDeckForm (beatmarks, {}, analysis));
    // The batch form with an empty path is refused even with a valid (empty) beat list.
    EXPECT_FALSE (writeBatchForm (beatmarks, {}, 0, 0, 0, &beats, 1.0f, 120.0));
    // The folder may or may not have been created, but no failed write may leave a file in it.
    EXPECT_FALSE (beatmarks.exists() && beatmarks.getNumberOfChildFiles (juce::File::findFiles) > 0);
}

//==============================================================================

TEST_F (TrackAnalysisFileTest, BatchFormHasNoCuesAndSameTempos)
{
    const juce::String track = makeTrack ("batch.mp3", 321);
    // Each marker is {frame position, bpm}; the list is built in place as an aggregate.
    const BeatList beats { { { 100, 127.5 }, { 20770, 127.6 }, { 41440, 127.4 } } };

    // Arguments are folder, track, beat count, downbeat index, downbeat frame, beat list, autogain
    // and tempo. A null beat list refuses the whole write.
    EXPECT_FALSE (writeBatchForm (beatmarks, track, 3, 1, 20770, nullptr, 0.5f, 127.5))
        << "no beat list, no file";
    EXPECT_FALSE (analysisFileFor (beatmarks, track).exists());

    ASSERT_TRUE (writeBatchForm (beatmarks, track, 3, 1, 20770, &beats, 0.126f, 127.5));
    const juce::File file = analysisFileFor (beatmarks, track);
    // The batch form writes no cues element at all, so the raw text has no "cues".
    EXPECT_EQ (readText (file).find ("cues"), std::string::npos);

    const auto result = readAnalysisFile (file);
    ASSERT_TRUE (result.has_value());
    const TrackAnalysis& a = result->analysis;
    // The single tempo argument fills both the tracker and the average tempo.
    EXPECT_EQ (a.tempoTracker, 127.5);
    EXPECT_EQ (a.tempoAverage, 127.5);
    EXPECT_EQ (a.numBeats, 3);
    EXPECT_EQ (a.downbeatId, 1);
    EXPECT_EQ (a.downbeatPos, 20770);
    // A fresh batch file gets grid mode 0, and the flag shows it was written rather than
    // defaulted.
    EXPECT_EQ (a.gridMode, 0);
    EXPECT_TRUE (result->hasGridMode);
    ASSERT_TRUE (installedBeatList (*result));
    ASSERT_EQ (a.beatList->count(), 3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (a.beatList->markers[i].position, beats.markers[i].position) << i;
        EXPECT_EQ (a.beatList->markers[i].bpm, beats.markers[i].bpm) << i;
    }
    // Leaving cues absent lets a caller keep whatever cues a deck already holds.
    EXPECT_FALSE (a.cues.has_value()) << "the deck's cues stay as they are";
    EXPECT_FALSE (result->hasPhaseStart || result->hasTransportCueSelect || result->hasTransportStart);
    ASSERT_TRUE (a.autogain.has_value());
    // The float is written with its own shortest digits, so the double read back equals 0.126
    // exactly, not the longer value 0.126f has when widened to double.
    EXPECT_EQ (*a.autogain, 0.126) << "the float's own digits, not its binary tail";
    EXPECT_EQ (static_cast<float> (*a.autogain), 0.126f);
}

TEST_F (TrackAnalysisFileTest, BeatCountIsCutToTheBeatList)
{
    const juce::String track = makeTrack ("short.mp3", 10);
    const BeatList beats { { { 0, 120.0 }, { 22050, 120.0 } } };

    // A count of 9 with only 2 markers is written and read as 2.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 9, 0, 0, &beats, 1.0f, 120.0));
    auto result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.numBeats, 2);
    EXPECT_EQ (result->analysis.beatList->count(), 2);

    // A deck analysis with no beat list still writes an empty beatgrid, and its stated count of 5
    // becomes 0.
    TrackAnalysis noList;
    noList.numBeats = 5;
    ASSERT_TRUE (writeDeckForm (beatmarks, track, noList));
    result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.numBeats, 0);
    ASSERT_TRUE (installedBeatList (*result)) << "the deck form always has a beatgrid";
    EXPECT_EQ (result->analysis.beatList->count(), 0);
}

TEST_F (TrackAnalysisFileTest, DeckFormRoundTripsEveryField)
{
    const juce::String track = makeTrack ("deck.flac", 4096);

    TrackAnalysis in;
    in.tempoTracker = 127.99;
    in.tempoAverage = 126.0;
    in.numBeats = 3;
    in.downbeatId = 2;
    in.downbeatPos = 512;
    in.gridMode = 1;
    // 100/3 has no short decimal form, so this beat checks that full precision is written.
    in.beatList = makeBeats ({ { 12, 126.01 }, { 20987, 125.99 }, { 41987, 100.0 / 3.0 } });
    TrackAnalysisCues cues;
    // Cues 0, 3, 6 and so on are empty; the rest get fractional positions, e.g. cue 2 gets 2 *
    // 1234.5 + 0.1 = 2469.1.
    for (std::size_t i = 0; i < Deck::kNumCues; ++i)
        cues.positions[i] = i % 3 == 0 ? Deck::kEmptyCue : i * 1234.5 + 0.1;
    cues.phaseStart = 98765.4321;
    // A negative cue selection round-trips unchanged through the deck form.
    cues.transportCueSelect = -3;
    cues.transportStart = 1;
    in.cues = cues;
    in.autogain = 0.7071067811865476;

    ASSERT_TRUE (writeDeckForm (beatmarks, track, in));
    const auto result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value());
    const TrackAnalysis& out = result->analysis;

    // The deck form writes all six bpm values, so every presence flag is set.
    EXPECT_TRUE (result->hasTempoTracker && result->hasTempoAverage && result->hasNumBeats
                 && result->hasDownbeatId && result->hasDownbeatPos && result->hasGridMode);
    EXPECT_EQ (out.tempoTracker, in.tempoTracker);
    EXPECT_EQ (out.tempoAverage, in.tempoAverage);
    EXPECT_EQ (out.numBeats, in.numBeats);
    EXPECT_EQ (out.downbeatId, in.downbeatId);
    EXPECT_EQ (out.downbeatPos, in.downbeatPos);
    EXPECT_EQ (out.gridMode, in.gridMode);

    ASSERT_TRUE (installedBeatList (*result));
    ASSERT_EQ (out.beatList->count(), 3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (out.beatList->markers[i].position, in.beatList->markers[i].position) << i;
        EXPECT_EQ (out.beatList->markers[i].bpm, in.beatList->markers[i].bpm) << i;
    }

    ASSERT_TRUE (out.cues.has_value());
    for (std::size_t i = 0; i < Deck::kNumCues; ++i)
    {
        // Every cue index is flagged present, the empty ones included, because the deck form
        // writes each cue.
        EXPECT_TRUE (result->hasCue[i]) << i;
        EXPECT_EQ (out.cues->positions[i], cues.positions[i]) << i;
    }
    EXPECT_TRUE (result->hasPhaseStart && result->hasTransportCueSelect && result->hasTransportStart);
    EXPECT_EQ (out.cues->phaseStart, cues.phaseStart);
    EXPECT_EQ (out.cues->transportCueSelect, cues.transportCueSelect);
    EXPECT_EQ (out.cues->transportStart, cues.transportStart);
    ASSERT_TRUE (out.autogain.has_value());
    EXPECT_EQ (*out.autogain, *in.autogain);
}

TEST_F (TrackAnalysisFileTest, DeckFormWithoutCuesWritesUnsetCuesAndUnityGain)
{
    const juce::String track = makeTrack ("nocues.mp3", 77);
    // A default analysis has no cues and no autogain. The deck form still writes kNumCues unset
    // cues and a gain of 1.0.
    ASSERT_TRUE (writeDeckForm (beatmarks, track, TrackAnalysis {}));
    const auto result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value());
    ASSERT_TRUE (result->analysis.cues.has_value());
    for (std::size_t i = 0; i < Deck::kNumCues; ++i)
    {
        EXPECT_TRUE (result->hasCue[i]);
        EXPECT_EQ (result->analysis.cues->positions[i], Deck::kEmptyCue);
    }
    EXPECT_EQ (result->analysis.autogain, std::optional<double> (1.0));
}

TEST_F (TrackAnalysisFileTest, WrittenDocumentFollowsTheFormatOrder)
{
    const juce::String track = makeTrack ("order.mp3", 1);
    TrackAnalysis a;
    a.tempoTracker = 127.99;
    a.numBeats = 2;
    a.beatList = makeBeats ({ { 0, 128.0 }, { 20671, 128.0 } });
    // Default cues are all unset, which yields the pos="-1.0" text checked below.
    a.cues.emplace();
    ASSERT_TRUE (writeDeckForm (beatmarks, track, a));
    const std::string text = readText (analysisFileFor (beatmarks, track));

    // rfind with start 0 only matches at the very beginning, so the declaration must be the first
    // bytes of the file.
    EXPECT_EQ (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0u) << text;
    EXPECT_NE (text.find (R"(<audioAnalysis version="2000">)"), std::string::npos);
    // 127.99 is written as the shortest text that reads back as the same double.
    EXPECT_NE (text.find (R"(tempo_tracker="127.99")"), std::string::npos) << "shortest exact text";
    EXPECT_NE (text.find (R"(pos="-1.0")"), std::string::npos) << "an unset cue";

    // Each bpm field has its own value element in a fixed order; the beatgrid has one value per
    // beat with id, pos and bpm.
    std::vector<std::string> expected = {
        "audioAnalysis:version",
        "bpm:",
        "value:tempo_tracker", "value:tempo_average", "value:num_beats",
        "value:downbeat_id", "value:downbeat_pos", "value:grid_mode",
        "beatgrid:",
        "value:id,pos,bpm", "value:id,pos,bpm",
        "cues:",
        "cue_list:",
    };
    for (std::size_t i = 0; i < Deck::kNumCues; ++i)
        expected.push_back ("value:id,pos,name");
    // Attribute names are matched exactly as the format spells them, shortened forms included.
    for (const char* e : { "value:phase_sta", "value:transport_cue_sel", "value:transport_sta", "agg:", "value:autogain" })
        expected.push_back (e);
    // Comparing whole vectors checks both the order and the number of opening tags.
    EXPECT_EQ (elementOutline (text), expected) << text;

    // The "re" delimiter is needed because the pattern contains `)"`, which would end a plain raw
    // string. Only cue values carry name="", so beat values are not matched.
    const auto ids = std::regex (R"re(<value id="(\d+)" pos="[^"]*" name=""/>)re");
    int next = 0;
    // Cue ids must run 0, 1, 2, … with no gap or repeat.
    for (std::sregex_iterator it (text.begin(), text.end(), ids), end; it != end; ++it)
        EXPECT_EQ (std::stoi ((*it)[1].str()), next++);
    EXPECT_EQ (next, Deck::kNumCues);
}

TEST_F (TrackAnalysisFileTest, DoublesReadBackExactly)
{
    // Doubles whose shortest text is long or unusual, each within the range of its field.
    const juce::String track = makeTrack ("numbers.mp3", 2);
    // The values include some whose shortest decimal text is long, such as 44.100000000000007 and
    // sums like 0.1 + 0.2, which is not the double nearest to 0.3.
    const double tempos[] = { 127.99, 100.0 / 3.0, 120.0, 30.0, 256.0, 44.100000000000007, 0.1 + 0.2 + 100.0 };
    // 1e-300 and the smallest subnormal would be lost by any writer with fixed decimals or float
    // precision. All values are non-negative, so the reader's frame bounds leave them as they are.
    const double frames[] = { 0.1, 1.0 / 3.0, 1e-300, 123456789.123456789, 0.0, 120.0,
                              std::numeric_limits<double>::denorm_min(), 44100.000000000007, 0.1 + 0.2 };
    // All gains lie inside the autogain bounds, so none is clamped on read.
    const double gains[] = { 0.7071067811865476, 1.0 / 3.0, 0.1 + 0.2, 1.0, 31.6 };

    // EXPECT rather than ASSERT is used because ASSERT only works in a function returning void.
    // value_or turns a failed read into a default analysis, so the checks after it fail instead of
    // crashing.
    auto roundTrip = [&] (const TrackAnalysis& in)
    {
        EXPECT_TRUE (writeDeckForm (beatmarks, track, in));
        const auto out = readAnalysisFile (analysisFileFor (beatmarks, track));
        EXPECT_TRUE (out.has_value());
        return out.value_or (TrackAnalysisReadResult {}).analysis;
    };
    for (const double v : tempos)
    {
        TrackAnalysis in;
        in.tempoTracker = v;
        in.tempoAverage = v;
        in.beatList = makeBeats ({ { 0, v } });
        in.numBeats = 1;
        const auto out = roundTrip (in);
        EXPECT_EQ (out.tempoTracker, v);
        EXPECT_EQ (out.tempoAverage, v);
        ASSERT_TRUE (out.beatList != nullptr);
        EXPECT_EQ (out.beatList->markers[0].bpm, v);
    }
    for (const double v : frames)
    {
        TrackAnalysis in;
        in.cues.emplace();
        in.cues->positions[5] = v;
        in.cues->phaseStart = v;
        const auto out = roundTrip (in);
        ASSERT_TRUE (out.cues.has_value());
        EXPECT_EQ (out.cues->positions[5], v);
        EXPECT_EQ (out.cues->phaseStart, v);
    }
    for (const double v : gains)
    {
        TrackAnalysis in;
        in.autogain = v;
        // Comparing optionals requires a gain to be present and equal to v.
        EXPECT_EQ (roundTrip (in).autogain, std::optional<double> (v));
    }
}

TEST_F (TrackAnalysisFileTest, ValuesBeyondWhatTheDeckProducesAreBoundedOnRead)
{
    // One attribute at a time in an otherwise plain file. Tempos the deck never uses take
    // the default when not positive and are clamped to 30..256 otherwise; the gain to the
    // autogain's span; frames to 0..2^31-1; the downbeat to an entry of the list; the
    // grid mode to 0 or 1.
    const double minGain = std::pow (10.0, -18.0 / 20.0), maxGain = std::pow (10.0, 30.0 / 20.0);
    const struct
    {
        const char* bpm;      // attributes of the bpm value
        const char* beat;     // attributes of beat 0 (of 4)
        const char* cues;     // attributes of cue 2 and of the transport value
        const char* gain;
        // Each case reads one field back as a double, so integer fields share the same comparison.
        std::function<double (const TrackAnalysis&)> read;
        double expected;
    } cases[] = {
        { R"(tempo_tracker="1e9")", "", "", "", [] (auto& a) { return a.tempoTracker; }, 256.0 },
        { R"(tempo_tracker="10")", "", "", "", [] (auto& a) { return a.tempoTracker; }, 30.0 },
        { R"(tempo_tracker="0")", "", "", "", [] (auto& a) { return a.tempoTracker; }, 120.0 },
        { R"(tempo_tracker="-128")", "", "", "", [] (auto& a) { return a.tempoTracker; }, 120.0 },
        { R"(tempo_tracker="1e400")", "", "", "", [] (auto& a) { return a.tempoTracker; }, 120.0 },
        { R"(tempo_average="4.9e-324")", "", "", "", [] (auto& a) { return a.tempoAverage; }, 30.0 },
        { R"(tempo_average="300")", "", "", "", [] (auto& a) { return a.tempoAverage; }, 256.0 },
        { R"(downbeat_id="-2147483648")", "", "", "", [] (auto& a) { return a.downbeatId; }, 0.0 },
        { R"(downbeat_id="2147483647")", "", "", "", [] (auto& a) { return a.downbeatId; }, 3.0 },
        { R"(downbeat_id="2")", "", "", "", [] (auto& a) { return a.downbeatId; }, 2.0 },
        { R"(downbeat_pos="-44100")", "", "", "", [] (auto& a) { return a.downbeatPos; }, 0.0 },
        { R"(grid_mode="2")", "", "", "", [] (auto& a) { return a.gridMode; }, 1.0 },
        { "", R"(pos="-7")", "", "", [] (auto& a) { return a.beatList->markers[0].position; }, 0.0 },
        { "", R"(bpm="1e300")", "", "", [] (auto& a) { return a.beatList->markers[0].bpm; }, 256.0 },
        { "", R"(bpm="-1")", "", "", [] (auto& a) { return a.beatList->markers[0].bpm; }, 120.0 },
        { "", "", R"(pos="-5")", "", [] (auto& a) { return a.cues->positions[2]; }, Deck::kEmptyCue },
        { "", "", R"(pos="1e300")", "", [] (auto& a) { return a.cues->positions[2]; }, 2147483647.0 },
        { "", "", R"(pos="0")", "", [] (auto& a) { return a.cues->positions[2]; }, 0.0 },
        { "", "", R"(pos="1" phase_sta="-1e9")", "", [] (auto& a) { return a.cues->phaseStart; }, 0.0 },
        { "", "", R"(pos="1" phase_sta="1e19")", "", [] (auto& a) { return a.cues->phaseStart; }, 2147483647.0 },
        { "", "", "", "1000", [] (auto& a) { return *a.autogain; }, maxGain },
        { "", "", "", "1e-9", [] (auto& a) { return *a.autogain; }, minGain },
        { "", "", "", "0", [] (auto& a) { return *a.autogain; }, 1.0 },
        { "", "", "", "-2", [] (auto& a) { return *a.autogain; }, 1.0 },
    };
    for (const auto& c : cases)
    {
        // The cues text goes on both cue 2 and the transport value, so a phase_sta case also gives
        // cue 2 pos="1". An empty gain becomes "1.0", so cases that don't test the gain read unity
        // gain. num_beats is 4, so downbeat 2147483647 is cut to the last index, 3.
        const std::string text = std::string (R"(<audioAnalysis><bpm><value num_beats="4" )") + c.bpm + "/></bpm>"
                               + R"(<beatgrid><value id="0" )" + c.beat + "/></beatgrid>"
                               + R"(<cues><cue_list><value id="2" )" + c.cues + "/></cue_list><value "
                               + c.cues + "/></cues>"
                               + R"(<agg><value autogain=")" + (*c.gain != 0 ? c.gain : "1.0") + R"("/></agg>)"
                               + "</audioAnalysis>";
        SCOPED_TRACE (text);
        const auto r = readXml (text);
        ASSERT_TRUE (r.has_value());
        EXPECT_NEAR (c.read (r->analysis), c.expected, 1e-6);   // the gain bounds are floats
    }
}

TEST_F (TrackAnalysisFileTest, TextTheXmlParserCannotBeTrustedWithIsRefused)
{
    // The framework's parser never returns from the first two, and reads past its buffer
    // on the third (an address-sanitizer build shows it); the read runs on a thread of its
    // own so that a hang fails the test instead of stopping the suite.
    for (const std::string text : { std::string ("<audioAnalysis><bpm><?x?>text</bpm></audioAnalysis>"),
                                    std::string ("<?xml version=\"1.0\"?>\n<audioAnalysis><bpm/><?pi ?> x</audioAnalysis>"),
                                    std::string ("<audioAnalysis><bpm><value tempo_tracker=\"\xe2") })
    {
        SCOPED_TRACE (text);
        // Shared ownership keeps Outcome alive for a detached thread that never finishes. parsed
        // starts true, so a read that never ran cannot pass EXPECT_FALSE. done is atomic: its
        // store after parsed and its load here order the two.
        struct Outcome { std::atomic<bool> done { false }; bool parsed = true; };
        auto outcome = std::make_shared<Outcome>();
        const juce::File file = writeXml (text);
        // The file is captured by value for the same reason: the thread may outlive this loop
        // pass.
        std::thread ([outcome, file]
        {
            outcome->parsed = readAnalysisFile (file).has_value();
            outcome->done = true;
        }).detach();
        // Polls every 10 ms for up to 10 seconds.
        for (int waited = 0; waited < 10000 && ! outcome->done; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        // On a hang the test stops here and the stuck thread stays detached.
        ASSERT_TRUE (outcome->done) << "the read never returned";
        EXPECT_FALSE (outcome->parsed);
    }
    // A declaration followed by a plain root is accepted, so the refusals above come from the text
    // after it.
    EXPECT_TRUE (readXml ("<?xml version=\"1.0\"?>\n<audioAnalysis><bpm/></audioAnalysis>").has_value())
        << "the declaration alone is fine";
}

TEST_F (TrackAnalysisFileTest, RewritingReplacesTheFileAndLeavesNoTemporaries)
{
    const juce::String track = makeTrack ("again.mp3", 3);
    TrackAnalysis first;
    first.tempoTracker = 100.0;
    TrackAnalysis second;
    second.tempoTracker = 140.0;

    // Two writers at once, as the loader and the batch analysis may be.
    std::thread other ([&] { for (int i = 0; i < 40; ++i) writeDeckForm (beatmarks, track, first); });
    for (int i = 0; i < 40; ++i)
        writeDeckForm (beatmarks, track, second);
    // After the join, the file holds whichever write finished last.
    other.join();

    auto result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value()) << "never a half-written file";
    // Either writer may have finished last, so only "one of the two values" is certain.
    EXPECT_TRUE (result->analysis.tempoTracker == 100.0 || result->analysis.tempoTracker == 140.0);

    ASSERT_TRUE (writeDeckForm (beatmarks, track, second));
    result = readAnalysisFile (analysisFileFor (beatmarks, track));
    EXPECT_EQ (result->analysis.tempoTracker, 140.0);
    // Exactly one entry in beatmarks: writes leave no temporary or extra files behind.
    EXPECT_EQ (beatmarks.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (TrackAnalysisFileTest, WriteFailureIsReported)
{
    // A plain file stands where a folder is needed, so no file can be created under it.
    const juce::File blocker (temp / "blocker");
    blocker.replaceWithText ("not a folder");
    EXPECT_FALSE (writeAnalysisFile (blocker.getChildFile ("x_1.xml"), TrackAnalysis {}));
    // An empty File is refused as well.
    EXPECT_FALSE (writeAnalysisFile (juce::File(), TrackAnalysis {}));
}

//==============================================================================
// Reading files written by hand: what counts, what is ignored, what is refused.

TEST_F (TrackAnalysisFileTest, RefusesFilesWithoutAUsableBpmSection)
{
    // The root must be exactly audioAnalysis, parse completely, and have bpm as a direct child. A
    // truncated file is refused even though its bpm value is complete.
    const struct { const char* name; const char* text; } cases[] = {
        { "empty file", "" },
        { "not XML", "tempo = 120" },
        { "truncated", R"(<audioAnalysis version="2000"><bpm><value tempo_tracker="128.0"/>)" },
        { "wrong root", R"(<analysis><bpm><value tempo_tracker="128.0"/></bpm></analysis>)" },
        { "namespaced root", R"(<x:audioAnalysis xmlns:x="u"><bpm/></x:audioAnalysis>)" },
        { "no bpm", R"(<audioAnalysis><beatgrid/><agg><value autogain="2.0"/></agg></audioAnalysis>)" },
        { "bpm too deep", R"(<audioAnalysis><x><bpm/></x></audioAnalysis>)" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (readXml (c.text).has_value()) << c.name;

    // A missing file and the default File both read as nothing.
    EXPECT_FALSE (readAnalysisFile (beatmarks.getChildFile ("missing_1.xml")).has_value());
    EXPECT_FALSE (readAnalysisFile (juce::File()).has_value());
}

TEST_F (TrackAnalysisFileTest, BpmValuesLaterOverrideEarlierAndMissingTakeDefaults)
{
    // Attributes are read from every child of bpm in order, whatever the child's name, so a later
    // value overrides an earlier one.
    auto r = readXml (R"(<audioAnalysis>
        <bpm>
            <value tempo_tracker="100.5" num_beats="3"/>
            <something tempo_tracker="101.5" grid_mode="257"/>
        </bpm>
    </audioAnalysis>)");
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->analysis.tempoTracker, 101.5) << "a later child overrides, whatever its name";
    EXPECT_TRUE (r->hasTempoTracker);
    EXPECT_EQ (r->analysis.numBeats, 3);
    EXPECT_EQ (r->analysis.gridMode, 1) << "grid mode keeps the low byte";
    EXPECT_FALSE (r->hasTempoAverage || r->hasDownbeatId || r->hasDownbeatPos);
    EXPECT_EQ (r->analysis.tempoAverage, 120.0);
    EXPECT_EQ (r->analysis.downbeatId, 0);
    EXPECT_EQ (r->analysis.downbeatPos, 0);
    EXPECT_FALSE (installedBeatList (*r));
    EXPECT_FALSE (r->analysis.cues.has_value());
    EXPECT_FALSE (r->analysis.autogain.has_value());

    // Unreadable and non-finite numbers still set the presence flag but take the default. " +7",
    // with a space and a sign, reads as 7.
    r = readXml (R"(<audioAnalysis><bpm><value tempo_tracker="fast" tempo_average="nan" num_beats="8" downbeat_id=" +7"/></bpm></audioAnalysis>)");
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->hasTempoTracker && r->hasTempoAverage);
    EXPECT_EQ (r->analysis.tempoTracker, 120.0) << "unreadable numbers take the default";
    EXPECT_EQ (r->analysis.tempoAverage, 120.0) << "so do non-finite ones";
    EXPECT_EQ (r->analysis.downbeatId, 7);
}

TEST_F (TrackAnalysisFileTest, BeatGridFillsOnlyEntriesInRange)
{
    // The list length follows num_beats (4), not the number of values. Ids 7 and -1 fall outside
    // 0..3 and are ignored. Missing entries and missing attributes default to frame 0 and 120 bpm.
    const auto r = readXml (R"(<audioAnalysis>
        <bpm><value num_beats="4"/></bpm>
        <beatgrid>
            <value id="0" pos="10" bpm="127.0"/>
            <value id="1" pos="20"/>
            <value id="7" pos="70" bpm="7.0"/>
            <value id="-1" pos="99" bpm="9.0"/>
        </beatgrid>
    </audioAnalysis>)");
    ASSERT_TRUE (r.has_value());
    ASSERT_TRUE (installedBeatList (*r));
    const auto& m = r->analysis.beatList->markers;
    ASSERT_EQ (m.size(), 4u);
    const std::pair<int, double> expected[] = { { 10, 127.0 }, { 20, 120.0 }, { 0, 120.0 }, { 0, 120.0 } };
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (m[i].position, expected[i].first) << i;
        EXPECT_EQ (m[i].bpm, expected[i].second) << i;
    }

    // With no num_beats the count is 0, but the beatgrid element alone still installs an empty
    // list.
    const auto empty = readXml (R"(<audioAnalysis><bpm/><beatgrid/></audioAnalysis>)");
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (installedBeatList (*empty)) << "an empty beatgrid still installs a list";
    EXPECT_EQ (empty->analysis.beatList->count(), 0);
}

TEST_F (TrackAnalysisFileTest, AbsurdBeatCountsAreBounded)
{
    // Negative counts become 0, and huge ones, even past the 64-bit range, become
    // kMaxAnalysisBeats. The beat list always has the bounded count as its length.
    const struct { const char* count; std::int32_t expected; } cases[] = {
        { "-5", 0 },
        { "2000000000", kMaxAnalysisBeats },
        { "99999999999999999999", kMaxAnalysisBeats },
        { "-99999999999999999999", 0 },
    };
    for (const auto& c : cases)
    {
        const auto r = readXml (std::string (R"(<audioAnalysis><bpm><value num_beats=")") + c.count
                                + R"("/></bpm><beatgrid><value id="3" pos="5"/></beatgrid></audioAnalysis>)");
        ASSERT_TRUE (r.has_value()) << c.count;
        EXPECT_EQ (r->analysis.numBeats, c.expected) << c.count;
        EXPECT_EQ (r->analysis.beatList->count(), c.expected) << c.count;
    }
}

TEST_F (TrackAnalysisFileTest, CuesOutOfRangeAreIgnoredAndTransportValuesComeFromAnyChild)
{
    // Ids 16 and -1 lie outside the cue range and are dropped. Id 3 has no pos, so it is present
    // but unset. Names are not read into the analysis. The transport values are split over two
    // children and are still all found.
    const auto r = readXml (R"(<audioAnalysis>
        <bpm/>
        <cues>
            <cue_list>
                <value id="0" pos="1000.5" name="ignored"/>
                <value id="3"/>
                <value id="16" pos="1600.0"/>
                <value id="-1" pos="-100.0"/>
                <value id="15" pos="-1"/>
            </cue_list>
            <value phase_sta="512.25" transport_cue_sel="-2"/>
            <value transport_sta="1"/>
        </cues>
    </audioAnalysis>)");
    ASSERT_TRUE (r.has_value());
    ASSERT_TRUE (r->analysis.cues.has_value());
    const auto& cues = *r->analysis.cues;
    for (std::size_t i = 0; i < Deck::kNumCues; ++i)
        EXPECT_EQ (r->hasCue[i], i == 0 || i == 3 || i == 15) << i;
    EXPECT_EQ (cues.positions[0], 1000.5);
    EXPECT_EQ (cues.positions[3], Deck::kEmptyCue) << "a cue without pos is unset";
    EXPECT_EQ (cues.positions[15], Deck::kEmptyCue) << "\"-1\" reads like \"-1.0\"";
    EXPECT_TRUE (r->hasPhaseStart && r->hasTransportCueSelect && r->hasTransportStart);
    EXPECT_EQ (cues.phaseStart, 512.25);
    EXPECT_EQ (cues.transportCueSelect, -2);
    EXPECT_EQ (cues.transportStart, 1);

    // An empty cues element still yields a cues value, but sets no flag.
    const auto bare = readXml (R"(<audioAnalysis><bpm/><cues/></audioAnalysis>)");
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->analysis.cues.has_value());
    EXPECT_FALSE (bare->hasCue[0] || bare->hasPhaseStart || bare->hasTransportCueSelect || bare->hasTransportStart)
        << "an empty cues element changes nothing";
}

TEST_F (TrackAnalysisFileTest, AutogainOnlyFromValueChildrenThatCarryIt)
{
    // Only value children with an autogain attribute count, and the last such child wins. A value
    // without it in between changes nothing; unreadable text gives 1.0.
    const struct { const char* name; const char* agg; std::optional<double> expected; } cases[] = {
        { "no agg", "", std::nullopt },
        { "empty agg", "<agg/>", std::nullopt },
        { "value without autogain", R"(<agg><value gain="2.0"/></agg>)", std::nullopt },
        { "other element", R"(<agg><gain autogain="2.0"/></agg>)", std::nullopt },
        { "one value", R"(<agg><value autogain="0.126"/></agg>)", 0.126 },
        { "last value wins", R"(<agg><value autogain="0.5"/><value/><value autogain="31.6"/></agg>)", 31.6 },
        { "unreadable", R"(<agg><value autogain="loud"/></agg>)", 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto r = readXml (std::string ("<audioAnalysis><bpm/>") + c.agg + "</audioAnalysis>");
        ASSERT_TRUE (r.has_value()) << c.name;
        EXPECT_EQ (r->analysis.autogain, c.expected) << c.name;
    }
}

//==============================================================================
// Batch analysis of a track a DJ has worked on: only what it measures changes.

// The deck form of a track with two hot cues set, a constant grid and a downbeat moved by
// hand, plus what a user or a later version added: cue names, an unknown element and an
// unknown attribute.
std::string workedOnTrackFile()
{
    // Each bpm field sits in its own value element, which the reader merges. The downbeat frame,
    // 30512, is not the position of any beat in the list. written_by, colour, name and loops stand
    // for data the code must carry through untouched.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<audioAnalysis version="2000" written_by="future">
  <bpm>
    <value tempo_tracker="128.0"/>
    <value tempo_average="64.0"/>
    <value num_beats="2"/>
    <value downbeat_id="1"/>
    <value downbeat_pos="30512"/>
    <value grid_mode="1"/>
  </bpm>
  <beatgrid>
    <value id="0" pos="100" bpm="64.0"/>
    <value id="1" pos="30000" bpm="64.0"/>
  </beatgrid>
  <cues>
    <cue_list>
      <value id="0" pos="44100.0" name="Drop" colour="red"/>
      <value id="1" pos="88200.5" name="Break"/>
      <value id="2" pos="-1.0" name=""/>
    </cue_list>
    <value phase_sta="1234.5"/>
    <value transport_cue_sel="1"/>
    <value transport_sta="1"/>
  </cues>
  <agg>
    <value autogain="0.5"/>
  </agg>
  <loops>
    <value id="0" in="1000" out="5000"/>
  </loops>
</audioAnalysis>
)";
}

TEST_F (TrackAnalysisFileTest, BatchFormKeepsWhatTheDjMadeAndReplacesWhatItMeasures)
{
    const juce::String track = makeTrack ("worked.mp3", 2048);
    const juce::File file = analysisFileFor (beatmarks, track);
    beatmarks.createDirectory();
    ASSERT_TRUE (file.replaceWithText (workedOnTrackFile()));

    const BeatList beats { { { 50, 127.9 }, { 20720, 128.1 }, { 41390, 128.0 } } };
    // The measured downbeat, index 0 at frame 50, differs from the file's hand-set one, so the
    // checks below show which side wins.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 3, 0, 50, &beats, 0.25f, 128.01));

    const auto result = readAnalysisFile (file);
    ASSERT_TRUE (result.has_value());
    const TrackAnalysis& a = result->analysis;

    // Measured: replaced.
    EXPECT_EQ (a.tempoTracker, 128.01);
    // The average tempo of 64 in the file is replaced by the one measured tempo, as is the tracker
    // tempo.
    EXPECT_EQ (a.tempoAverage, 128.01);
    EXPECT_EQ (a.numBeats, 3);
    ASSERT_TRUE (installedBeatList (*result));
    ASSERT_EQ (a.beatList->count(), 3);
    EXPECT_EQ (a.beatList->markers[1].position, 20720);
    // 0.25f converts to double exactly, so plain equality works.
    EXPECT_EQ (a.autogain, 0.25);

    // Made by the DJ: kept.
    EXPECT_EQ (a.gridMode, 1);
    EXPECT_EQ (a.downbeatPos, 30512) << "the hand-moved anchor stays";
    EXPECT_EQ (a.downbeatId, 1) << "constant mode derives its index from the anchor";
    ASSERT_TRUE (a.cues.has_value());
    EXPECT_EQ (a.cues->positions[0], 44100.0);
    EXPECT_EQ (a.cues->positions[1], 88200.5);
    EXPECT_EQ (a.cues->phaseStart, 1234.5);
    EXPECT_EQ (a.cues->transportCueSelect, 1);
    EXPECT_EQ (a.cues->transportStart, 1);

    // Not ours to drop: names, unknown attributes and elements.
    const auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("written_by"), "future");
    const auto* cueList = root->getChildByName ("cues")->getChildByName ("cue_list");
    EXPECT_EQ (cueList->getChildElement (0)->getStringAttribute ("name"), "Drop");
    EXPECT_EQ (cueList->getChildElement (0)->getStringAttribute ("colour"), "red");
    EXPECT_EQ (cueList->getChildElement (1)->getStringAttribute ("name"), "Break");
    ASSERT_NE (root->getChildByName ("loops"), nullptr);
    EXPECT_EQ (root->getChildByName ("loops")->getChildElement (0)->getIntAttribute ("out"), 5000);
    // Root attributes keep their order: version first, then the unknown one.
    EXPECT_EQ (elementOutline (readText (file)).front(), "audioAnalysis:version,written_by");
}

TEST_F (TrackAnalysisFileTest, BatchFormMovesAHandSetMarkerDownbeatToTheNewBeatThere)
{
    // Marker mode, the DJ put the downbeat on the beat at frame 30000; the new analysis
    // starts its list elsewhere, so the same place has another index.
    std::string text = workedOnTrackFile();
    // 13 is the length of grid_mode="1", so only that attribute's text is swapped.
    text.replace (text.find ("grid_mode=\"1\""), 13, "grid_mode=\"0\"");
    // 20 is the length of downbeat_pos="30512".
    text.replace (text.find ("downbeat_pos=\"30512\""), 20, "downbeat_pos=\"30000\"");

    const juce::String track = makeTrack ("markers.mp3", 99);
    const juce::File file = analysisFileFor (beatmarks, track);
    beatmarks.createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));

    const BeatList beats { { { 10, 120.0 }, { 11035, 120.0 }, { 22060, 120.0 }, { 30010, 120.0 }, { 41000, 120.0 } } };
    // The new list has a beat at 30010, index 3. The file's downbeat frame stays 30000 and its
    // index moves to 3; the measured index 0 and frame 10 are not used.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 5, 0, 10, &beats, 1.0f, 120.0));
    const auto result = readAnalysisFile (file);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.gridMode, 0);
    EXPECT_EQ (result->analysis.downbeatPos, 30000);
    EXPECT_EQ (result->analysis.downbeatId, 3);
}

TEST_F (TrackAnalysisFileTest, BatchFormReplacesTheDownbeatOfAFileNoDeckHasWritten)
{
    const juce::String track = makeTrack ("twice.mp3", 55);
    const BeatList first { { { 0, 100.0 }, { 26460, 100.0 } } };
    const BeatList second { { { 5, 101.0 }, { 26200, 101.0 }, { 52400, 101.0 } } };
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 2, 1, 26460, &first, 1.0f, 100.0));
    // The second batch write replaces the first's downbeat (1 at 26460), because no deck-written
    // part marks it as set by hand.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 3, 2, 52400, &second, 2.0f, 101.0));

    const auto result = readAnalysisFile (analysisFileFor (beatmarks, track));
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.downbeatId, 2);
    EXPECT_EQ (result->analysis.downbeatPos, 52400);
    EXPECT_EQ (result->analysis.numBeats, 3);
    EXPECT_FALSE (result->analysis.cues.has_value());
    // Counting opening tags: 1 + 1 + 6 + 1 + 3 + 1 + 1 = 14, so each element appears once and no
    // cues were added.
    EXPECT_EQ (elementOutline (readText (analysisFileFor (beatmarks, track))).size(), 14u)
        << "root, bpm and six values, beatgrid and three beats, agg and one value: nothing doubled";
}

TEST_F (TrackAnalysisFileTest, DeckFormKeepsCueNamesAndWhatItDoesNotKnow)
{
    const juce::String track = makeTrack ("named.mp3", 300);
    const juce::File file = analysisFileFor (beatmarks, track);
    beatmarks.createDirectory();
    ASSERT_TRUE (file.replaceWithText (workedOnTrackFile()));

    TrackAnalysis deck;
    deck.tempoTracker = 130.0;
    deck.beatList = makeBeats ({ { 0, 130.0 } });
    deck.numBeats = 1;
    TrackAnalysisCues cues;
    cues.positions[0] = 500.0;   // cue 1 moved, cue 2 deleted
    deck.cues = cues;
    // The deck form rewrites cue_list with one value per cue index, keeping each index's name. It
    // keeps unknown elements such as loops and writes its own grid mode, 0, over the file's 1.
    ASSERT_TRUE (writeDeckForm (beatmarks, track, deck));

    const auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    const auto* cueList = root->getChildByName ("cues")->getChildByName ("cue_list");
    EXPECT_EQ (cueList->getNumChildElements(), Deck::kNumCues) << "one value per cue, no duplicates";
    EXPECT_EQ (cueList->getChildElement (0)->getStringAttribute ("name"), "Drop");
    EXPECT_EQ (cueList->getChildElement (0)->getDoubleAttribute ("pos"), 500.0);
    EXPECT_EQ (cueList->getChildElement (1)->getDoubleAttribute ("pos"), -1.0);
    EXPECT_NE (root->getChildByName ("loops"), nullptr);

    const auto result = readAnalysisFile (file);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.tempoTracker, 130.0);
    EXPECT_EQ (result->analysis.gridMode, 0) << "the deck owns its grid mode";
}

TEST_F (TrackAnalysisFileTest, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    const BeatList beats { { { 0, 120.0 } } };
    const struct { const char* name; std::string text; } cases[] = {
        { "damaged", "<audioAnalysis version=\"2000\"><bpm><value tempo_tracker=\"1" },
        { "foreign", "<?xml version=\"1.0\"?><playlist><entry/></playlist>" },
        { "binary", std::string ("\0\x01\x02garbage", 10) },
    };
    for (const auto& c : cases)
    {
        const juce::String track = makeTrack (std::string (c.name) + ".mp3", 10);
        const juce::File file = analysisFileFor (beatmarks, track);
        beatmarks.createDirectory();
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));

        // The first write moves the unreadable file aside and writes a new one. The second finds a
        // readable file and merges into it.
        for (int run = 0; run < 2; ++run)
            ASSERT_TRUE (writeBatchForm (beatmarks, track, 1, 0, 0, &beats, 1.0f, 120.0)) << c.name;

        // The original bytes are kept unchanged next to the file, under the ".unreadable" suffix.
        const juce::File aside (file.getFullPathName() + ".unreadable");
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept)) << c.name;
        EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()), c.text) << c.name;
        EXPECT_TRUE (readAnalysisFile (file).has_value()) << c.name << ": a usable file takes its place";
        EXPECT_FALSE (juce::File (file.getFullPathName() + ".unreadable-2").exists())
            << c.name << ": the second write merged into the new file";
    }
}

//==============================================================================

TEST_F (TrackAnalysisFileTest, DetectedKeyRoundTripsAndFilesWithoutOneReadUnchanged)
{
    const juce::String track = makeTrack ("keyed.mp3", 777);
    const BeatList beats { { { 100, 120.0 }, { 22150, 120.0 } } };
    const int aMinor = 21;
    // The optional last argument is the detected key. The file stores it as a readable name, not
    // as the number.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 2, 0, 100, &beats, 1.0f, 120.0, aMinor));
    const juce::File file = analysisFileFor (beatmarks, track);
    EXPECT_NE (readText (file).find ("<key>"), std::string::npos);
    EXPECT_NE (readText (file).find ("detected=\"A minor\""), std::string::npos) << "readable by a person";
    auto result = readAnalysisFile (file);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->analysis.detectedKey, aMinor);

    // The whole-file writer carries it too, and leaves it out when there is none.
    ASSERT_TRUE (writeAnalysisFile (file, result->analysis));
    EXPECT_EQ (readAnalysisFile (file)->analysis.detectedKey, aMinor);
    TrackAnalysis none = result->analysis;
    none.detectedKey.reset();
    ASSERT_TRUE (writeAnalysisFile (file, none));
    EXPECT_EQ (readText (file).find ("<key"), std::string::npos);

    // A file from before key detection reads as before, and reading writes nothing.
    const juce::File old = writeXml (workedOnTrackFile());
    const std::string before = readText (old);
    const auto oldResult = readAnalysisFile (old);
    ASSERT_TRUE (oldResult.has_value());
    EXPECT_FALSE (oldResult->analysis.detectedKey.has_value());
    EXPECT_EQ (oldResult->analysis.tempoTracker, 128.0);
    EXPECT_EQ (readText (old), before);

    // A key that does not parse reads as none.
    const auto damaged = readXml ("<audioAnalysis><bpm><value tempo_tracker=\"120\"/></bpm>"
                                  "<key><value detected=\"Q flat\"/></key></audioAnalysis>");
    ASSERT_TRUE (damaged.has_value());
    EXPECT_FALSE (damaged->analysis.detectedKey.has_value());
}

TEST_F (TrackAnalysisFileTest, OnlyBatchAnalysisReplacesTheDetectedKey)
{
    const juce::String track = makeTrack ("merged.mp3", 555);
    const juce::File file = analysisFileFor (beatmarks, track);
    const BeatList beats { { { 100, 120.0 }, { 22150, 120.0 } } };
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 2, 0, 100, &beats, 1.0f, 120.0, 7));

    TrackAnalysis deck = readAnalysisFile (file)->analysis;
    // The file already holds key 7 from the batch write, so the deck's 3 must not replace it.
    deck.detectedKey = 3;   // a deck's own analysis never replaces the file's key
    ASSERT_TRUE (writeDeckForm (beatmarks, track, deck));
    EXPECT_EQ (readAnalysisFile (file)->analysis.detectedKey, 7);

    // ...but gives a file without one its first.
    const juce::String fresh = makeTrack ("deck-first.mp3", 556);
    ASSERT_TRUE (writeDeckForm (beatmarks, fresh, deck));
    EXPECT_EQ (readAnalysisFile (analysisFileFor (beatmarks, fresh))->analysis.detectedKey, 3);
    const juce::String oldTrack = makeTrack ("deck-old.mp3", 557);
    const juce::File old = analysisFileFor (beatmarks, oldTrack);
    // A file that exists but has no key element takes the deck's key.
    ASSERT_TRUE (old.replaceWithText (workedOnTrackFile()));   // from before key detection
    ASSERT_TRUE (writeDeckForm (beatmarks, oldTrack, deck));
    EXPECT_EQ (readAnalysisFile (old)->analysis.detectedKey, 3);

    // -1 stands for "no key found" and leaves the stored key alone.
    ASSERT_TRUE (writeBatchForm (beatmarks, track, 2, 0, 100, &beats, 1.0f, 120.0, -1));
    EXPECT_EQ (readAnalysisFile (file)->analysis.detectedKey, 7) << "no key found: the old one stays";

    ASSERT_TRUE (writeBatchForm (beatmarks, track, 2, 0, 100, &beats, 1.0f, 120.0, 16));
    EXPECT_EQ (readAnalysisFile (file)->analysis.detectedKey, 16);
    // Batch writes keep the cues the deck form wrote earlier.
    EXPECT_TRUE (readAnalysisFile (file)->analysis.cues.has_value()) << "the deck's cues stay";
}

// Mode 0 returns the beat count, with negatives giving 0. Any other mode divides the length by the
// frames per half beat, rate * 30 / tempo, and rounds halves up. Example: 60 s at 44100 and 120
// bpm is 2646000 / 11025 = 240. At 48000 and 90 bpm a half beat is 16000 frames, so 480000 frames
// give 30. A zero tempo, rate or length gives 0.
TEST (GridMarkCount, BeatCountOrLengthOverHalfBeats)
{
    const double halfBeat = 44100.0 * 30.0 / 120.0;   // 11025 frames
    const struct { int mode; int beats; double length; double rate; double tempo; int expected; } cases[] = {
        { 0, 5, 0.0, 44100.0, 0.0, 5 },            // mode 0 counts beats, whatever the tempo
        { 0, 0, 1e6, 44100.0, 120.0, 0 },
        { 0, -3, 1e6, 44100.0, 120.0, 0 },
        { 1, 0, 44100.0 * 60, 44100.0, 120.0, 240 },
        { 1, 0, halfBeat * 2.5, 44100.0, 120.0, 3 }, // halves round up
        { 1, 0, halfBeat * 2.49, 44100.0, 120.0, 2 },
        { 1, 0, halfBeat * 0.49, 44100.0, 120.0, 0 },
        { 1, 0, halfBeat * 0.5, 44100.0, 120.0, 1 },
        { 1, 7, 1e6, 44100.0, 0.0, 0 },             // no tempo
        { 1, 7, 1e6, 0.0, 120.0, 0 },               // no frames per half beat
        { 1, 7, 0.0, 44100.0, 120.0, 0 },
        { 2, 0, 48000.0 * 10, 48000.0, 90.0, 30 },  // any non-zero mode is the constant grid
    };
    for (const auto& c : cases)
        EXPECT_EQ (gridMarkCount (c.mode, c.beats, c.length, c.rate, c.tempo), c.expected)
            << c.mode << " " << c.beats << " " << c.length << " " << c.rate << " " << c.tempo;
}

} // namespace
} // namespace pt
