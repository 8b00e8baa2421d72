// Imports that do not need real audio: folders whose links turn back into themselves,
// files that are not regular files, the ids a dropped folder gives a list, and "Reload
// Tags" laying a file's tags over what the library knows.

#include "library/LibraryImport.h"
#include "tests/library/HangGuard.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/AudioFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pt::test
{
namespace
{

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Creates a file of plain text, not audio, together with any missing parent folders.
void touch (const std::string& path)
{
    fs::create_directories (fs::path (path).parent_path());
    std::ofstream (path) << "not really audio";
}

// Sorted, so comparisons do not depend on the order in which songPaths yields its entries.
std::vector<std::string> libraryPaths (SongManager& m)
{
    std::vector<std::string> paths;
    for (const auto& [id, path] : m.songPaths())
        paths.push_back (path.toStdString());
    std::sort (paths.begin(), paths.end());
    return paths;
}

// A tree with every way a link can lead the walk back: to itself, to its parent, two
// folders into each other, a second name for a file, and a folder outside the tree.
struct LinkedTree
{
    TempFolder root { "platterama-walk" };
    std::string music = root / "music";

    LinkedTree()
    {
        touch (music + "/one.mp3");
        touch (music + "/sub/two.mp3");
        touch (root / "outside/three.mp3");
        // self points at music itself, so a walk that follows it blindly would descend
        // music/self/self/… without end.
        fs::create_directory_symlink (".", music + "/self");
        // up leads from sub back to music, a second route to the top.
        fs::create_directory_symlink ("..", music + "/sub/up");
        fs::create_directories (music + "/x");
        fs::create_directories (music + "/y");
        // x and y link into each other, a cycle through two folders.
        fs::create_directory_symlink ("../y", music + "/x/to-y");
        fs::create_directory_symlink ("../x", music + "/y/to-x");
        // A second name for one.mp3. The expected list holds only one.mp3, so this name must not
        // be stored as its own file.
        fs::create_symlink ("one.mp3", music + "/another name.mp3");
        // A folder outside music reached through a link. Its file is expected under the link's
        // path, music/elsewhere/three.mp3, not under outside.
        fs::create_directory_symlink ("../outside", music + "/elsewhere");
    }
};

TEST (ImportWalk, LinksBackIntoTheTreeAreWalkedOnceAndEachFileStoredOnce)
{
    LinkedTree tree;
    // Only three files survive the walk, listed in sorted order.
    const std::vector<std::string> expected { tree.music + "/elsewhere/three.mp3", tree.music + "/one.mp3",
                                              tree.music + "/sub/two.mp3" };
    std::vector<std::string> walked;
    // mustFinish ends the process if the walk loops on the links, because a stuck thread cannot be
    // failed and cleaned up like a check.
    mustFinish ("walking a folder with links into itself", [&] { walked = LibraryImport::audioFilesBelow (tree.music); });
    EXPECT_EQ (walked, expected);

    TempLibrary lib;
    LibraryImport::Summary s;
    // The import stores exactly the walked paths, so three are added.
    mustFinish ("importing a folder with links into itself", [&] { s = LibraryImport (*lib.manager).run ({ juce::String (tree.music) }); });
    EXPECT_EQ (s.added, 3);
    EXPECT_EQ (libraryPaths (*lib.manager), expected);

    // Again: the same paths, so nothing new.
    mustFinish ("importing it again", [&] { s = LibraryImport (*lib.manager).run ({ juce::String (tree.music) }); });
    // A second run over the same folder finds the same three paths and counts them as already
    // present, adding nothing.
    EXPECT_EQ (s.added, 0);
    EXPECT_EQ (s.alreadyPresent, 3);
    EXPECT_EQ (lib.manager->songCount(), 3);
}

TEST (ImportWalk, APipeNamedLikeASongIsPassedOver)
{
    TempFolder root ("platterama-walk");
    touch (root / "music/song.mp3");
    // One pipe lies inside the walked folder and one is dropped directly, so both routes into the
    // import must pass over files that are not regular.
    ASSERT_EQ (::mkfifo ((root / "music/pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ (::mkfifo ((root / "dropped.mp3").c_str(), 0600), 0);

    TempLibrary lib;
    std::vector<int> ids;
    // Opening a pipe to read its tags would wait for a writer that never comes.
    mustFinish ("importing a named pipe", [&]
    {
        // Only song.mp3 yields an id; neither pipe is stored.
        ids = LibraryImport (*lib.manager).runAndFindIds ({ juce::String (root / "dropped.mp3"), juce::String (root / "music") });
    });
    EXPECT_EQ (ids.size(), 1u);
    EXPECT_THAT (libraryPaths (*lib.manager), ElementsAre (root / "music/song.mp3"));
}

TEST (ImportWalk, AFolderGivesTheIdsOfEveryFileInItOldAndNew)
{
    TempFolder root ("platterama-walk");
    for (const char* name : { "a/1.mp3", "a/2.mp3", "a/deeper/3.mp3", "b.mp3" })
        touch (root / name);
    TempLibrary lib;
    // One file is stored before the import, so the ids must mix an existing id with new ones.
    const int known = lib.add (juce::String (root / "a/2.mp3"), "already there");

    // Ids come back in drop order: the dropped file first, then the folder's files in path order.
    // The stored file keeps its earlier id.
    const auto ids = LibraryImport (*lib.manager).runAndFindIds ({ juce::String (root / "b.mp3"), juce::String (root / "a") });
    ASSERT_EQ (ids.size(), 4u) << "the dropped file and the folder's three";
    EXPECT_EQ (ids[0], lib.manager->songId (juce::String (root / "b.mp3")));
    EXPECT_EQ (ids[1], lib.manager->songId (juce::String (root / "a/1.mp3")));
    EXPECT_EQ (ids[2], known);
    EXPECT_EQ (ids[3], lib.manager->songId (juce::String (root / "a/deeper/3.mp3")));
    EXPECT_EQ (lib.manager->songCount(), 4);
}

/** A one-second WAV with an ID3 tag: a title and artist, and a tempo when `tbpm` is given. */
juce::File taggedWav (const TempFolder& folder, const std::string& name, const char* tbpm)
{
    const auto path = folder / name;
    writeTestWav (path, 44100, 2, 44100, WavSampleType::int16);
    // TagLib opens the WAV just written so its ID3v2 tag can be filled and saved into it.
    TagLib::RIFF::WAV::File f (path.c_str());
    auto* tag = f.ID3v2Tag();
    tag->setTitle ("Tagged Title");
    tag->setArtist ("Tag Artist");
    if (tbpm != nullptr)
    {
        // TBPM carries the tempo as text; the tag takes ownership of the frame through addFrame.
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame ("TBPM", TagLib::String::UTF8);
        frame->setText (tbpm);
        tag->addFrame (frame);
    }
    // Checked here, so a failed save shows up as a failure of the calling test.
    EXPECT_TRUE (f.save());
    return juce::File (juce::String (path));
}

TEST (ReloadTags, TheFilesTagsAreLaidOverWhatTheLibraryKnows)
{
    TempFolder music ("platterama-reload");
    const auto plain = taggedWav (music, "plain.wav", nullptr);
    const auto withTempo = taggedWav (music, "tempo.wav", "100");
    TempLibrary lib;
    const auto known = [&] (const juce::File& f)
    {
        // Each column gets a value the file cannot produce, so any column that changes shows what
        // reloadTags wrote.
        return lib.add (f.getFullPathName(), "Old Title",
                        { { SongColumn::artist, "Old Artist" }, { SongColumn::bpm, "128.5" }, { SongColumn::analyzed, "1" },
                          { SongColumn::key, "8A" }, { SongColumn::grouping, "Warm-up" }, { SongColumn::playcount, "7" },
                          { SongColumn::rating, "4" }, { SongColumn::comment, "my note" }, { SongColumn::colour, "3" },
                          { SongColumn::lastplayed, "1600000000" }, { SongColumn::duration, "999" } });
    };
    const int a = known (plain), b = known (withTempo);
    // A song whose file does not exist: reloadTags must skip it and leave its fields alone.
    const int gone = lib.add ("/no/such/file.wav", "Gone", { { SongColumn::key, "1A" } });

    // The result counts songs actually reloaded, here two of the three ids.
    EXPECT_EQ (LibraryImport::reloadTags (*lib.manager, { a, b, gone }, {}), 2);

    for (const int id : { a, b })
    {
        SCOPED_TRACE (id);
        // What the tags and the file give replaces...
        EXPECT_EQ (lib.field (id, SongColumn::title), "Tagged Title");
        EXPECT_EQ (lib.field (id, SongColumn::artist), "Tag Artist");
        // The one-second file replaces the stored 999.
        EXPECT_EQ (lib.field (id, SongColumn::duration), "1");
        EXPECT_EQ (lib.field (id, SongColumn::samplerate), "44100");
        // ...and everything else stays.
        EXPECT_EQ (lib.field (id, SongColumn::key), "8A");
        EXPECT_EQ (lib.field (id, SongColumn::grouping), "Warm-up");
        EXPECT_EQ (lib.field (id, SongColumn::playcount), "7");
        EXPECT_EQ (lib.field (id, SongColumn::rating), "4");
        EXPECT_EQ (lib.field (id, SongColumn::comment), "my note");
        EXPECT_EQ (lib.field (id, SongColumn::colour), "3");
        EXPECT_EQ (lib.field (id, SongColumn::lastplayed), "1600000000");
        EXPECT_EQ (lib.field (id, SongColumn::analyzed), "1");
    }
    // plain.wav has no TBPM frame, so the stored 128.5 is kept.
    EXPECT_EQ (lib.field (a, SongColumn::bpm), "128.5") << "no tempo tag: the analysed tempo stays";
    // Compared as a number, so the text form in which the tempo is stored does not matter.
    EXPECT_EQ (lib.field (b, SongColumn::bpm).getDoubleValue(), 100.0) << "the tag's tempo replaces it";
    EXPECT_EQ (lib.field (gone, SongColumn::title), "Gone");
    EXPECT_EQ (lib.field (gone, SongColumn::key), "1A");
}

} // namespace
} // namespace pt::test
