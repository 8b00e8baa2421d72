// Importing real files made at test time: every supported kind with tags written by
// ffmpeg, ratings and tempos written with TagLib, folders, duplicates, files that are
// not what their name says.

#include "library/LibraryImport.h"
#include "library/SongTagReader.h"
#include "analysis/TrackAnalysisFile.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

namespace pt::test
{
namespace
{

/** A two-second tone in `folder/name`, converted by ffmpeg with `args` (tags included). */
juce::File makeTrack (const TempFolder& folder, const std::string& name, std::vector<std::string> args)
{
    // The source tone is written only when it is missing and is deleted after every conversion, so
    // each call starts from a fresh file. 88200 frames at 44100 Hz give the two seconds that the
    // tests later expect as duration "2".
    const auto wav = folder / "source.wav";
    if (! std::filesystem::exists (wav))
        writeTestWav (wav, 88200, 2, 44100, WavSampleType::int16);
    const auto out = folder / name;
    // This uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
    // functions returning void. A failed conversion is reported with the file name, and the path
    // is still returned.
    EXPECT_TRUE (convertWithFfmpeg (wav, out, args)) << name;
    // Removing the source here keeps it out of the folder at import time, so it is never counted
    // among the added files.
    std::filesystem::remove (wav);
    return juce::File (juce::String (out));
}

// Arguments are built in a fixed order: the shared tag options, then the per-kind extras (such as
// a tempo key), then the codec options.
std::vector<std::string> withTags (std::vector<std::string> codec, std::vector<std::string> extra = {})
{
    // The comment holds a semicolon and a double dash, so the import is also shown to keep such
    // text as plain data.
    std::vector<std::string> args { "-metadata", "title=Night Drive", "-metadata", "artist=Kay O'Hara",
                                    "-metadata", "album=Roads", "-metadata", "comment=late; set --",
                                    "-metadata", "genre=House", "-metadata", "date=2011", "-metadata", "track=7" };
    args.insert (args.end(), extra.begin(), extra.end());
    args.insert (args.end(), codec.begin(), codec.end());
    return args;
}

// A Popularimeter frame is written only for a byte of zero or more, and a TBPM frame only for a
// non-null text. A negative byte or a null tempo skips that frame. ID3v2Tag(true) creates the tag
// when the file has none.
void writeId3 (const juce::File& mp3, int popmByte, const char* tbpm)
{
    TagLib::MPEG::File f (mp3.getFullPathName().toRawUTF8());
    auto* tag = f.ID3v2Tag (true);
    if (popmByte >= 0)
    {
        // The frame is allocated with new and handed to addFrame, after which the TagLib tag owns
        // and deletes it.
        auto* popm = new TagLib::ID3v2::PopularimeterFrame();
        popm->setEmail ("user@example.org");
        popm->setRating (popmByte);
        tag->addFrame (popm);
    }
    if (tbpm != nullptr)
    {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame ("TBPM", TagLib::String::UTF8);
        frame->setText (tbpm);
        tag->addFrame (frame);
    }
    // Only the ID3v2 tag is saved. A failed save ends just this helper, not the calling test,
    // because a gtest fatal assertion returns only from the function it is in.
    ASSERT_TRUE (f.save (TagLib::MPEG::File::ID3v2));
}

// The read's result code is not checked. A song that was never imported shows up only as failing
// field expectations in the caller.
SongRecord recordOf (TempLibrary& lib, const juce::File& file)
{
    SongRecord r;
    lib.manager->readSong (lib.manager->songId (file.getFullPathName()), r);
    return r;
}

TEST (LibraryImport, EveryKindWithItsTagsPropertiesAndTempoField)
{
    // Every track here is produced by converting with ffmpeg, so without it the test cannot build
    // its inputs.
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder music ("platterama-import");
    // tags: 0 none (an AIFF without ID3), 1 title and artist only, 2 every common field.
    struct Kind { std::string name; std::vector<std::string> args; const char* format; bool tempo; int tags; };
    // Each tempo is written under the key its tag kind uses: TBPM for ID3, tmpo for MP4,
    // WM/BeatsPerMinute for ASF, and BPM for Vorbis comments. g.aif gets plain "-f aiff" without
    // the ID3 option, so it carries no tags. The WAV has tags but no tempo field.
    const std::vector<Kind> kinds {
        { "a.mp3", withTags ({ "-c:a", "libmp3lame", "-b:a", "128k" }, { "-metadata", "TBPM=124" }), "MP3", true, 1 },
        { "b.m4a", withTags ({ "-c:a", "aac" }, { "-metadata", "tmpo=124" }), "AAC", true, 2 },
        { "c.wma", withTags ({ "-c:a", "wmav2" }, { "-metadata", "WM/BeatsPerMinute=124" }), "WMA", true, 1 },
        { "d.flac", withTags ({ "-c:a", "flac" }, { "-metadata", "BPM=124" }), "FLAC", true, 2 },
        { "e.ogg", withTags ({ "-c:a", "libvorbis" }, { "-metadata", "BPM=124" }), "Ogg Vorbis", true, 2 },
        { "f.aiff", withTags ({ "-c:a", "pcm_s16be", "-write_id3v2", "1" }, { "-metadata", "TBPM=124" }), "AIFF", true, 1 },
        { "g.aif", withTags ({ "-c:a", "pcm_s16be", "-f", "aiff" }), "AIFF", false, 0 },
        { "h.wav", withTags ({ "-c:a", "pcm_s16le" }), "WAV", false, 2 },
    };
    // Because makeTrack deletes its source after each conversion, only these eight converted files
    // are left for the import to find.
    for (const auto& k : kinds)
        makeTrack (music, k.name, k.args);

    TempLibrary lib;
    LibraryImport import (*lib.manager);
    // run returns only after the whole folder has been read, which is why progress already reads
    // 1.0 on the next lines.
    const auto summary = import.run ({ juce::String (music.path()) });
    EXPECT_EQ (summary.added, int (kinds.size()));
    EXPECT_EQ (summary.withoutTags, 0);
    EXPECT_EQ (import.progress(), 1.0);

    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.name);
        const juce::File file (juce::String (music / k.name));
        const auto r = recordOf (lib, file);
        // With no tags, the title falls back to the file name without its extension: "g.aif" gives
        // "g".
        EXPECT_EQ (r[SongColumn::title], k.tags > 0 ? "Night Drive" : "g");
        EXPECT_EQ (r[SongColumn::artist], k.tags > 0 ? "Kay O'Hara" : "");
        EXPECT_EQ (r[SongColumn::format], k.format);
        EXPECT_EQ (r[SongColumn::samplerate], "44100");
        EXPECT_EQ (r[SongColumn::channels], "2");
        EXPECT_EQ (r[SongColumn::duration], "2");
        EXPECT_EQ (r[SongColumn::filesize], juce::String (file.getSize()));
        // Dates are stored as Unix seconds, milliseconds divided by 1000 and truncated. dateadded
        // gets 10 seconds of slack because it is stamped during the import rather than taken from
        // the file.
        EXPECT_EQ (r[SongColumn::datemodified], juce::String (file.getLastModificationTime().toMilliseconds() / 1000));
        EXPECT_NEAR (r[SongColumn::dateadded].getLargeIntValue(), juce::Time::currentTimeMillis() / 1000, 10);
        // No analysis file exists for these tracks, so analyzed stays "0". The VBR test below
        // shows it turning "1" once one is created.
        EXPECT_EQ (r[SongColumn::analyzed], "0");
        if (k.tempo)
            EXPECT_EQ (r[SongColumn::bpm], "124.0");
        if (k.tags == 2)
        {
            EXPECT_EQ (r[SongColumn::album], "Roads");
            EXPECT_EQ (r[SongColumn::comment], "late; set --");
            EXPECT_EQ (r[SongColumn::genre], "House");
            EXPECT_EQ (r[SongColumn::year], "2011");
            EXPECT_EQ (r[SongColumn::tracknum], "7");
        }
        // Only a positive bitrate is required, since each encoder picks its own.
        EXPECT_GT (r[SongColumn::bitrate].getIntValue(), 0);
    }
    // The Vorbis encoder is variable rate, while the MP3 was made at a fixed 128k.
    EXPECT_EQ (recordOf (lib, juce::File (juce::String (music / "e.ogg")))[SongColumn::vbr], "1");
    EXPECT_EQ (recordOf (lib, juce::File (juce::String (music / "a.mp3")))[SongColumn::vbr], "0");
}

TEST (LibraryImport, FolderFilterIsCaseInsensitiveAndASecondImportAddsNothing)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder music ("platterama-import");
    // The nested folders show that the import walks subfolders at any depth.
    std::filesystem::create_directories (music / "deeper/still");
    // The upper- and mixed-case extensions ".MP3" and ".Flac" must still pass the extension
    // filter.
    makeTrack (music, "song.MP3", { "-c:a", "libmp3lame" });
    makeTrack (music, "deeper/still/other.Flac", { "-c:a", "flac" });
    // The picture and text files have extensions outside the filter, so they are skipped without
    // being counted.
    std::ofstream (music / "cover.jpg") << "not a picture";
    std::ofstream (music / "notes.txt") << "setlist";
    // Not audio at all, but named like it: added with its file facts and its name as title.
    std::ofstream (music / "deeper/broken.ogg") << "garbage that is not an Ogg stream";

    TempLibrary lib;
    LibraryImport import (*lib.manager);
    auto summary = import.run ({ juce::String (music.path()) });
    // The three added files are song.MP3, other.Flac and broken.ogg. The picture and the notes
    // file never enter.
    EXPECT_EQ (summary.added, 3);
    EXPECT_EQ (summary.withoutTags, 1);
    EXPECT_TRUE (lib.manager->songExists (juce::String (music / "song.MP3")));
    EXPECT_TRUE (lib.manager->songExists (juce::String (music / "deeper/still/other.Flac")));
    EXPECT_FALSE (lib.manager->songExists (juce::String (music / "cover.jpg")));

    // Files without tags get their file name as title.
    EXPECT_EQ (recordOf (lib, juce::File (juce::String (music / "song.MP3")))[SongColumn::title], "song");
    const auto broken = recordOf (lib, juce::File (juce::String (music / "deeper/broken.ogg")));
    EXPECT_EQ (broken[SongColumn::title], "broken");
    // The size is the byte length of the garbage text written above, 33 characters. The format
    // follows the extension, and the duration is "0" because nothing could be decoded.
    EXPECT_EQ (broken[SongColumn::filesize], "33");
    EXPECT_EQ (broken[SongColumn::format], "Ogg Vorbis");
    EXPECT_EQ (broken[SongColumn::duration], "0");

    // The second run is given the folder plus two paths. The folder's three songs and song.MP3
    // named again give alreadyPresent 4. notes.txt is filtered out and counts nowhere, and the
    // library still holds 3 songs.
    summary = import.run ({ juce::String (music.path()), juce::String (music / "song.MP3"), juce::String (music / "notes.txt") });
    EXPECT_EQ (summary.added, 0);
    EXPECT_EQ (summary.alreadyPresent, 4);
    EXPECT_EQ (lib.manager->songCount(), 3);
}

TEST (LibraryImport, PopularimeterRatingsAndATagTempoThatAnalysisReplaces)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder music ("platterama-import");
    // This table pins the byte-to-star boundaries: 0 gives 0; 1 and 63 give 1; 64 gives 2; 191
    // gives 3; 196 and 229 give 4; 230 and 255 give 5.
    const struct { int popm; int stars; } ratings[] = { { 196, 4 }, { 255, 5 }, { 1, 1 }, { 0, 0 }, { 63, 1 }, { 64, 2 }, { 191, 3 }, { 229, 4 }, { 230, 5 } };
    for (const auto& r : ratings)
        EXPECT_EQ (starsFromPopularimeter (r.popm), r.stars) << r.popm;

    juce::StringArray files;
    // Three MP3s are rated 196, 255 and 1, which the table maps to 4, 5 and 1 stars. Only the
    // first also gets a TBPM of 128.
    for (int popm : { 196, 255, 1 })
    {
        const auto f = makeTrack (music, "rated" + std::to_string (popm) + ".mp3", { "-c:a", "libmp3lame" });
        writeId3 (f, popm, popm == 196 ? "128" : nullptr);
        files.add (f.getFullPathName());
    }
    TempLibrary lib;
    LibraryImport import (*lib.manager);
    // start imports in the background and waitUntilDone waits up to 60000 ms. Unlike run, the
    // result is read afterwards through summary().
    ASSERT_TRUE (import.start (files));
    ASSERT_TRUE (import.waitUntilDone (60000));
    EXPECT_EQ (import.summary().added, 3);
    EXPECT_EQ (import.filesAdded(), 3);

    EXPECT_EQ (recordOf (lib, juce::File (files[0]))[SongColumn::rating], "4");
    EXPECT_EQ (recordOf (lib, juce::File (files[1]))[SongColumn::rating], "5");
    EXPECT_EQ (recordOf (lib, juce::File (files[2]))[SongColumn::rating], "1");

    // The tag's 128 is stored as "128.0". setAnalysedTempo then replaces it with the two-decimal
    // 127.99 and marks the song as analysed.
    EXPECT_EQ (recordOf (lib, juce::File (files[0]))[SongColumn::bpm], "128.0");
    EXPECT_EQ (lib.manager->setAnalysedTempo (files[0], 127.99), 0);
    const auto after = recordOf (lib, juce::File (files[0]));
    EXPECT_EQ (after[SongColumn::bpm], "127.99");
    EXPECT_EQ (after[SongColumn::analyzed], "1");
}

TEST (LibraryImport, AVbrMp3IsMarkedAndAnAnalysedTrackCountsAsAnalysed)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder music ("platterama-import");
    // "-q:a 4" selects LAME's quality-based variable bitrate instead of a fixed one.
    const auto vbr = makeTrack (music, "vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "4" });
    // A separate folder stands for the beat-marks folder that recordForFile searches for analysis
    // files.
    TempFolder beatmarks ("platterama-beatmarks");
    const juce::File marks (juce::String (beatmarks.path()));

    // recordForFile builds a record without touching any database, so it can be called on the same
    // file again after the analysis file appears.
    SongRecord r = LibraryImport::recordForFile (vbr, marks);
    EXPECT_EQ (r[SongColumn::vbr], "1");
    EXPECT_EQ (r[SongColumn::analyzed], "0");
    // An analysis file named for this track's path is enough to make the next record report
    // analyzed "1".
    analysisFileFor (marks, vbr.getFullPathName()).create();
    r = LibraryImport::recordForFile (vbr, marks);
    EXPECT_EQ (r[SongColumn::analyzed], "1");
}

} // namespace
} // namespace pt::test

namespace pt::test
{
namespace
{

// Cancel stops after the file being read; what was read is written and stays, and the
// database holds exactly what the summary says.
TEST (LibraryImport, CancelKeepsWhatWasAdded)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder music ("platterama-import");
    // One short, low-rate MP3 is made once and copied, so preparing 3000 files is quick and the
    // import takes long enough to be cancelled part-way.
    const auto one = makeTrack (music, "one.mp3", { "-c:a", "libmp3lame", "-b:a", "64k", "-t", "0.1" });
    constexpr int kFiles = 3000;
    std::filesystem::create_directories (music / "many");
    for (int i = 0; i < kFiles; ++i)
        std::filesystem::copy_file (one.getFullPathName().toStdString(), music / ("many/" + std::to_string (i) + ".mp3"));

    TempLibrary lib;
    LibraryImport import (*lib.manager);
    ASSERT_TRUE (import.start ({ juce::String (music / "many") }));
    // A second start while the first import is still running is refused.
    EXPECT_FALSE (import.start ({ juce::String (music / "many") })) << "one import at a time";
    // The loop polls every 200 µs until the first file is in, so the cancel lands while most files
    // are still unread.
    while (import.isRunning() && import.filesAdded() == 0)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    import.cancel();
    ASSERT_TRUE (import.waitUntilDone (60000));

    const auto s = import.summary();
    EXPECT_TRUE (s.cancelled);
    // An added count strictly between zero and the total shows the cancel took effect mid-run.
    EXPECT_GT (s.added, 0);
    EXPECT_LT (s.added, kFiles);
    // The database holds exactly the summary's count: songs read before the cancel are kept, and
    // none beyond them are added.
    EXPECT_EQ (lib.manager->songCount(), s.added);
    EXPECT_EQ (int (s.addedIds.size()), s.added);

    // A second import adds the rest.
    const auto rest = import.run ({ juce::String (music / "many") });
    // The second run adds exactly the remainder and counts the first run's songs as already
    // present.
    EXPECT_EQ (rest.added, kFiles - s.added);
    EXPECT_EQ (rest.alreadyPresent, s.added);
}

} // namespace
} // namespace pt::test
