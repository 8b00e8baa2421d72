// Title, artist and album of files tagged by the ffmpeg command, and the file-name title.

#include "deck/TagReader.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace pt
{
namespace
{

// A one-second tone encoded by ffmpeg (the encoder follows the extension), with the given
// -metadata arguments.
void makeTaggedFile (const std::string& path, const std::string& metadata)
{
    // lavfi's sine source makes a one-second 440 Hz tone; -y overwrites, and the path is
    // single-quoted for the shell so spaces and parentheses pass. metadata goes into the command
    // verbatim, so callers quote their own values.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 "
                                + metadata + " '" + path + "'";
    // A nonzero exit means ffmpeg failed or is absent; the ASSERT returns only from this helper,
    // not from the calling test.
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
}

TEST (TagReader, ReadsTitleArtistAndAlbum)
{
    test::TempFolder folder;
    for (const std::string extension : { "mp3", "flac" })
    {
        SCOPED_TRACE (extension);
        const std::string path = folder / ("tagged." + extension);
        // The title carries non-ASCII UTF-8 bytes, to check that they come back byte for byte.
        makeTaggedFile (path, "-metadata title='Caf\xC3\xA9 at Dawn' -metadata artist='Mara Lind' -metadata album='Low Tides'");

        const TrackTags tags = readTags (path);
        EXPECT_EQ (tags.title, "Caf\xC3\xA9 at Dawn");
        EXPECT_EQ (tags.artist, "Mara Lind");
        EXPECT_EQ (tags.album, "Low Tides");
    }
}

TEST (TagReader, MissingTitleFallsBackToTheFileName)
{
    test::TempFolder folder;
    for (const std::string extension : { "mp3", "flac" })
    {
        SCOPED_TRACE (extension);
        const std::string path = folder / ("Night Run (v1.2)." + extension);
        // title= writes an empty title, which readTags must treat as missing. The file name has a
        // dot inside its parentheses, so only the last extension may be dropped.
        makeTaggedFile (path, "-metadata title= -metadata artist='Mara Lind'");

        const TrackTags tags = readTags (path);
        EXPECT_EQ (tags.title, "Night Run (v1.2)");
        EXPECT_EQ (tags.artist, "Mara Lind");
        // No album was written, so it reads as empty.
        EXPECT_EQ (tags.album, "");
    }
}

TEST (TagReader, UnreadableFilesGiveTheFileNameAndNoTags)
{
    test::TempFolder folder;

    // A fixed seed makes the garbage bytes the same on every run.
    std::mt19937 random (5);
    for (const std::string name : { "garbage.mp3", "garbage.flac", "garbage.m4a", "garbage.ogg", "empty.wav" })
    {
        SCOPED_TRACE (name);
        std::ofstream out (folder / name, std::ios::binary);
        // empty.wav is left at zero bytes, covering an empty file as well as random contents.
        if (name != "empty.wav")
            for (int i = 0; i < 20000; ++i)
                out.put (char (random()));
        out.close();

        const TrackTags tags = readTags (folder / name);
        // Each name has a single dot, so cutting at the first dot matches the rule of dropping the
        // last extension.
        EXPECT_EQ (tags.title, name.substr (0, name.find ('.')));
        EXPECT_EQ (tags.artist, "");
        EXPECT_EQ (tags.album, "");
    }

    // A file that does not exist still gets a title from its name and no tags.
    const TrackTags missing = readTags (folder / "not there.mp3");
    EXPECT_EQ (missing.title, "not there");
    EXPECT_EQ (missing.artist, "");
}

TEST (TagReader, TitleFromFileNameDropsFolderAndLastExtension)
{
    // The edge cases: a dot in a folder name, a leading dot, a relative path, and a trailing
    // slash, which leaves an empty title.
    const std::pair<std::string, std::string> cases[] = {
        { "/music/house/Deep Song.mp3", "Deep Song" },
        { "/music/a.b.c.flac", "a.b.c" },
        { "/music/no extension", "no extension" },
        { "/music.d/file", "file" },            // a dot in a folder name is no extension
        { "/music/.hidden", ".hidden" },        // a leading dot is part of the name
        { "/music/.hidden.mp3", ".hidden" },
        { "relative.ogg", "relative" },
        { "/music/", "" },
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ (titleFromFileName (path), title) << path;
}

} // namespace
} // namespace pt
