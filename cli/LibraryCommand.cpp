/*
 * Implements the library subcommands on a SongManager opened at its default file. runLibrary
 * strips the action word and dispatches to the import, list, analyze or playlist handler. Bad
 * arguments return 2 through usage(), and other failures return 1 with a message on stderr.
 * Recommendations and analysis build a full Engine without MIDI threads or settings saving, joined
 * to the library by a LibraryLink. Results go to stdout, and progress lines go to stderr only when
 * it is a terminal.
 */
#include "cli/LibraryCommand.h"

#include "cli/ConsolePrompt.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "engine/LibraryLink.h"
#include "library/ItunesLibraryReader.h"
#include "library/LibraryImport.h"
#include "library/LibraryText.h"
#include "library/SongManager.h"

#include <iostream>
#include <optional>
#include <unistd.h>

namespace pt::cli
{

namespace
{
constexpr const char* kLibraryUsage =
    "usage: platterama library import PATH...\n"
    "       platterama library list [--playlist NAME | --smart NAME | --automix | --recommend FILE\n"
    "                               | --itunes LIBRARY.xml [--itunes-playlist NAME]]\n"
    "                               [--search TEXT [--in FIELD]] [--sort COLUMN[:desc]]\n"
    "       platterama library analyze [--all | ID...]\n"
    "       platterama library playlist create NAME | rename NAME NEW_NAME | delete NAME\n"
    "       platterama library playlist add NAME ID... | remove NAME ENTRY...\n"
    "  The library file is $PLATTERAMA_LIBRARY_DIR/pt_music_library.sqlite when that is set.\n"
    "  FIELD: All, Title, Artist, Album, BPM, Key, Genre, Comment, Grouping, Year, Filename.\n"
    "  COLUMN: a column name (title, artist, bpm, rating, ...) or \"order\" for a list's own order.\n";

// Six hours in milliseconds (21,600,000); analyze() polls the worker in 200 ms steps until this
// total is reached.
constexpr int kAnalyzeTimeoutMs = 6 * 60 * 60 * 1000;

// Prints the message and the full usage text, then returns 2, the exit code every handler uses for
// bad arguments.
int usage (const juce::String& message)
{
    std::cerr << "platterama: " << message << "\n" << kLibraryUsage;
    return 2;
}

// Progress lines overwrite themselves with carriage returns, so they are written only when stderr
// is a terminal, which keeps redirected output free of them.
bool onTerminal() { return isatty (STDERR_FILENO) != 0; }

// Accepts only non-empty strings of digits, so "-3", "+3" and "1e2" are refused, while "007" gives
// 7.
std::optional<int> parseId (const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

// Problems reported by the SongManager go straight to stderr through the callback. A manager that
// fails to open is dropped and null is returned, which every caller turns into exit code 1.
std::unique_ptr<SongManager> openLibrary()
{
    auto manager = std::make_unique<SongManager> (SongManager::defaultFile(), [] (const juce::String& problem)
    {
        std::cerr << "platterama: " << problem << "\n";
    });
    if (! manager->isOpen())
        return nullptr;
    return manager;
}

// Relative paths are resolved against the current directory; getChildFile leaves an absolute path
// unchanged.
juce::String absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

//==============================================================================
int importPaths (const juce::StringArray& args)
{
    // The argument check comes before the library is opened, so a usage error never touches the
    // database file.
    if (args.isEmpty())
        return usage ("import needs at least one PATH");
    auto library = openLibrary();
    if (library == nullptr)
        return 1;

    juce::StringArray items;
    for (const auto& a : args)
        items.add (absolute (a));

    const DataFolder folders;   // files with an analysis file count as analysed
    LibraryImport import (*library, juce::File (juce::String (folders.beatmarks())));
    import.start (items);
    const bool terminal = onTerminal();
    // The import is polled every 100 ms. progress() is a fraction, so 0.426 prints as 43%, next to
    // the running count of added files.
    while (! import.waitUntilDone (100))
        if (terminal)
            std::cerr << "\rImporting Music Files: " << juce::roundToInt (import.progress() * 100.0) << "% ("
                      << import.filesAdded() << " added)" << std::flush;
    // Sixty spaces blank out the progress line before the summary goes to stdout.
    if (terminal)
        std::cerr << "\r" << std::string (60, ' ') << "\r";

    const auto s = import.summary();
    std::cout << "imported " << s.added << " song" << (s.added == 1 ? "" : "s") << " into "
              << library->file().getFullPathName() << "; " << s.alreadyPresent << " already in the library";
    if (s.withoutTags > 0)
        std::cout << ", " << s.withoutTags << " added without tags (not readable by the tag library)";
    if (s.failed > 0)
        std::cout << ", " << s.failed << " refused by the database";
    std::cout << "\n";
    // Songs already present or added without tags still count as success; only database refusals
    // make the exit code 1.
    return s.failed == 0 ? 0 : 1;
}

//==============================================================================
/** Loads `file` into deck A as the plug-in does (the analysis of a new track gives the
    recommendation library its fingerprint) and fills the recommendation list for it. */
int fillRecommendations (SongManager& library, const juce::String& file)
{
    // A headless engine: no MIDI threads are started, and settings are not saved when it shuts
    // down.
    Engine::Options options;
    options.startMidiThreads = false;
    options.saveSettingsAtShutdown = false;
    ConsolePrompt prompt;   // outlives the engine that points to it
    Engine engine (options);
    engine.setUserPrompt (&prompt);
    // The recommender may be absent or unavailable, and both cases end the command before any
    // track is loaded.
    if (engine.recommender() == nullptr || ! engine.recommender()->isAvailable())
    {
        std::cerr << "platterama: the recommendation library (" << Recommender::kLibraryName << ") was not found\n";
        return 1;
    }
    LibraryLink link (engine, library);
    // Three checks run in order: the load must have started, deck 0 must have a loader, and that
    // loader must go idle within ten minutes. Any failure is reported as a load failure.
    if (engine.loadTrack (0, juce::File (file)) != Engine::LoadOutcome::Started
        || engine.loader (0) == nullptr || ! engine.loader (0)->waitUntilIdle (10 * 60 * 1000))
    {
        std::cerr << "platterama: cannot load " << file << "\n";
        return 1;
    }
    link.fillRecommendations (file);
    return 0;
}

void printRows (SongManager& library, const ListItem& item, const std::vector<ListRow>& rows)
{
    // Whether the list has its own order is judged from the first row alone. A non-negative entry
    // id adds a leading # column holding that entry number.
    const bool ordered = ! rows.empty() && rows.front().entryId >= 0;
    std::cout << (ordered ? "#\t" : "") << "id\tTitle\tArtist\tAlbum\tTime\tBPM\tKey\tGenre\tRating\tPlay Count\n";
    for (const auto& row : rows)
    {
        SongRecord r;
        // Rows of an iTunes library or iTunes playlist are read through readItunesSong rather than
        // readSong.
        if (item.kind == ListKind::ItunesLibrary || item.kind == ListKind::ItunesPlaylist)
            library.readItunesSong (row.songId, r);
        else
            library.readSong (row.songId, r);
        if (ordered)
            std::cout << row.entryId << "\t";
        std::cout << row.songId << "\t" << r[SongColumn::title] << "\t" << r[SongColumn::artist] << "\t"
                  << r[SongColumn::album] << "\t" << librarytext::duration (row.duration) << "\t"
                  << librarytext::tempo (r[SongColumn::bpm].getDoubleValue()) << "\t" << r[SongColumn::key] << "\t"
                  << r[SongColumn::genre] << "\t" << r[SongColumn::rating].getIntValue() << "\t"
                  << r[SongColumn::playcount].getIntValue() << "\n";
    }
    // The status line summarises the same rows that were printed above it.
    std::cout << librarytext::status (rows) << "\n";
}

// Options are read in one pass. A flag whose value is missing falls to the final else and becomes
// a usage error. A later list option replaces the kind set by an earlier one.
int listSongs (const juce::StringArray& args)
{
    ListItem item;
    ListQuery query;
    juce::String playlist, smart, recommendFor, itunesFile, itunesPlaylist;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--playlist" && hasValue)       { item.kind = ListKind::Playlist; playlist = args[++i]; }
        else if (a == "--smart" && hasValue)     { item.kind = ListKind::SmartPlaylist; smart = args[++i]; }
        else if (a == "--automix")               item.kind = ListKind::Automix;
        else if (a == "--itunes" && hasValue)    { item.kind = ListKind::ItunesLibrary; itunesFile = absolute (args[++i]); }
        else if (a == "--itunes-playlist" && hasValue) itunesPlaylist = args[++i];
        else if (a == "--recommend" && hasValue) { item.kind = ListKind::Recommendation; recommendFor = absolute (args[++i]); }
        else if (a == "--search" && hasValue)    query.searchText = args[++i];
        else if (a == "--in" && hasValue)
        {
            query.searchField = args[++i];
            // An empty column set from searchColumns marks the field as unknown, so the command
            // stops before the library is opened.
            if (SongManager::searchColumns (query.searchField).isEmpty())
                return usage ("unknown search field " + query.searchField);
        }
        else if (a == "--sort" && hasValue)
        {
            const auto spec = args[++i];
            const auto column = spec.upToFirstOccurrenceOf (":", false, false);
            const auto direction = spec.fromFirstOccurrenceOf (":", false, false);
            // columnIdFor yields 0 for an unknown name. For example, "bpm:desc" sorts by bpm
            // backwards, "title" and "title:asc" sort forwards, and "title:up" is refused.
            query.sortColumn = SongManager::columnIdFor (column);
            if (query.sortColumn == 0 || (direction.isNotEmpty() && direction != "asc" && direction != "desc"))
                return usage ("unknown sort " + spec);
            query.forwards = direction != "desc";
        }
        else
            return usage ("unexpected argument " + a);
    }

    auto library = openLibrary();
    if (library == nullptr)
        return 1;
    // The lookup stores the resolved id in item.id as a side effect; a negative id means there is
    // no playlist with that name.
    if (item.kind == ListKind::Playlist && (item.id = library->playlistId (playlist)) < 0)
    {
        std::cerr << "platterama: no playlist named " << playlist << "\n";
        return 1;
    }
    if (item.kind == ListKind::SmartPlaylist && (item.id = library->smartPlaylistId (smart)) < 0)
    {
        std::cerr << "platterama: no smart playlist named " << smart << "\n";
        return 1;
    }
    // This is checked after parsing, so the two flags may come in either order; --itunes-playlist
    // on its own is refused.
    if (itunesPlaylist.isNotEmpty() && itunesFile.isEmpty())
        return usage ("--itunes-playlist needs --itunes LIBRARY.xml");
    if (item.kind == ListKind::ItunesLibrary)
    {
        // The iTunes XML is read into the library before anything is listed; only a result that is
        // not readable stops the command here.
        if (! readItunesLibrary (*library, juce::File (itunesFile)).readable)
        {
            std::cerr << "platterama: " << itunesFile << " is not an iTunes library\n";
            return 1;
        }
        if (itunesPlaylist.isNotEmpty())
        {
            item.kind = ListKind::ItunesPlaylist;
            // If several iTunes playlists share the name, the id of the last match is kept.
            for (const auto& l : library->itunesPlaylists())
                if (l.name == itunesPlaylist)
                    item.id = l.id;
            if (item.id < 0)
            {
                std::cerr << "platterama: no iTunes playlist named " << itunesPlaylist << "\n";
                return 1;
            }
        }
    }
    // A recommendation list must be filled before it can be listed. That means loading the track
    // through an engine, and a nonzero result from that step ends the command.
    if (item.kind == ListKind::Recommendation)
        if (const int code = fillRecommendations (*library, recommendFor); code != 0)
            return code;

    std::vector<ListRow> rows;
    // A kNotFound result is not reported. The header and status line are printed even when rows
    // stays empty, and the exit code is 0 either way.
    const int result = library->listSongs (item, query, rows);
    if (result < 0 && result != library::kNotFound)
        std::cerr << "platterama: the list could not be read (" << result << ")\n";
    printRows (*library, item, rows);
    return 0;
}

//==============================================================================
int analyze (const juce::StringArray& args)
{
    auto library = openLibrary();
    if (library == nullptr)
        return 1;
    std::vector<int> ids;
    // --all counts only when it is the sole argument and then takes every song of the whole
    // library list; otherwise each argument must be a numeric id.
    if (args.size() == 1 && args[0] == "--all")
    {
        std::vector<ListRow> rows;
        library->listSongs ({ ListKind::Library }, {}, rows);
        for (const auto& r : rows)
            ids.push_back (r.songId);
    }
    else
        for (const auto& a : args)
        {
            const auto id = parseId (a);
            if (! id)
                return usage ("analyze takes --all or song ids, not " + a);
            ids.push_back (*id);
        }
    // An empty library with --all also ends here as a usage error.
    if (ids.empty())
        return usage ("analyze needs --all or song ids");

    Engine::Options options;
    options.startMidiThreads = false;
    options.saveSettingsAtShutdown = false;
    ConsolePrompt prompt;   // outlives the engine that points to it
    Engine engine (options);
    engine.setUserPrompt (&prompt);
    // Analysis needs the engine's batch analysis and a decoder for its worker; without either,
    // nothing is handed over.
    if (engine.batchAnalysis() == nullptr || ! engine.batchAnalysis()->worker().decoderAvailable())
    {
        std::cerr << "platterama: the decoder library was not found\n";
        return 1;
    }
    engine.batchAnalysis()->worker().setYieldMilliseconds (0);   // offline: no audio thread to leave time to
    LibraryLink link (engine, *library);
    // handed is the number of songs the link passed to the worker; zero ends the command with exit
    // code 1.
    const int handed = link.analyze (ids);
    if (handed <= 0)
    {
        std::cerr << "platterama: none of the songs is in the library\n";
        return 1;
    }
    juce::Thread::sleep (1);

    const bool terminal = onTerminal();
    auto& worker = engine.batchAnalysis()->worker();
    bool finished = false;
    // The worker is waited on for up to six hours in 200 ms waits. Between waits the status text
    // is redrawn, padded to 70 characters so that a shorter line covers a longer one.
    for (int waited = 0; waited < kAnalyzeTimeoutMs && ! finished; waited += 200)
    {
        finished = worker.waitUntilIdle (200);
        if (terminal && ! finished)
            std::cerr << "\r" << link.statusText().paddedRight (' ', 70) << std::flush;
    }
    if (terminal)
        std::cerr << "\r" << std::string (70, ' ') << "\r";
    if (! finished)
    {
        std::cerr << "platterama: analysis did not finish\n";
        return 1;
    }

    // Success is read back from the library: a song counts when its analyzed column is "1" after
    // the worker is idle. Ids that can't be read are skipped without a line.
    int analysed = 0;
    for (int id : ids)
    {
        SongRecord r;
        if (library->readSong (id, r) != 0)
            continue;
        const bool done = r[SongColumn::analyzed] == "1";
        analysed += done ? 1 : 0;
        std::cout << id << "\t" << juce::File (r[SongColumn::filename]).getFileName() << "\t"
                  << (done ? librarytext::tempo (r[SongColumn::bpm].getDoubleValue()) + " BPM" : juce::String ("not analysed"))
                  << "\n";
    }
    std::cout << "analysed " << analysed << " of " << handed << " songs\n";
    // Exit 0 only when the analysed count equals handed; for example, 3 analysed of 4 handed gives
    // 1.
    return analysed == handed ? 0 : 1;
}

//==============================================================================
int playlist (const juce::StringArray& args)
{
    // Every action needs at least the action word and NAME. create is handled before the existence
    // lookup below because it needs the name to be free.
    if (args.size() < 2)
        return usage ("playlist needs an action and a NAME");
    const auto action = args[0];
    const auto name = args[1];
    auto library = openLibrary();
    if (library == nullptr)
        return 1;

    // Maps a library result code to an exit code: 0 stays 0, and any other code is printed with
    // its value and becomes 1.
    const auto report = [] (int code, const juce::String& what)
    {
        if (code == 0)
            return 0;
        std::cerr << "platterama: " << what << " failed (" << code << ")\n";
        return 1;
    };

    if (action == "create")
    {
        if (library->playlistId (name) >= 0)
        {
            std::cerr << "platterama: a playlist named " << name << " exists already\n";
            return 1;
        }
        int id = -1;
        const int code = library->createPlaylist (name, &id);
        if (code == 0)
            std::cout << "created playlist " << id << " " << name << "\n";
        return report (code, "create");
    }

    const int id = library->playlistId (name);
    if (id < 0)
    {
        std::cerr << "platterama: no playlist named " << name << "\n";
        return 1;
    }
    // A rename without exactly one new name falls through to the checks below and ends in a usage
    // error.
    if (action == "rename" && args.size() == 3)
        return report (library->renamePlaylist (id, args[2]), "rename");

    // Every word after NAME must be a digit string, whether it is a song id for add or an entry
    // number for remove. A bad word is a usage error whatever the action.
    std::vector<int> numbers;
    for (int i = 2; i < args.size(); ++i)
    {
        const auto n = parseId (args[i]);
        if (! n)
            return usage ("not an id: " + args[i]);
        numbers.push_back (*n);
    }

    if (action == "delete" && args.size() == 2)
        return report (library->deletePlaylist (id), "delete");
    if (action == "add" && ! numbers.empty())
    {
        // Every song id is checked before anything is added, so one missing id leaves the playlist
        // unchanged.
        for (int song : numbers)
        {
            SongRecord r;
            if (library->readSong (song, r) != 0)
            {
                std::cerr << "platterama: no song with id " << song << "\n";
                return 1;
            }
        }
        return report (library->addToPlaylist (id, numbers), "add");
    }
    if (action == "remove" && ! numbers.empty())
        return report (library->removeFromPlaylist (id, numbers), "remove");
    return usage ("unknown playlist action " + action);
}
} // namespace

int runLibrary (const juce::StringArray& args)
{
    if (args.isEmpty())
        return usage ("library needs an action");
    // The action word is removed so that each handler sees only its own arguments.
    auto rest = args;
    rest.remove (0);
    if (args[0] == "import")   return importPaths (rest);
    if (args[0] == "list")     return listSongs (rest);
    if (args[0] == "analyze")  return analyze (rest);
    if (args[0] == "playlist") return playlist (rest);
    if (args[0] == "help" || args[0] == "--help")
    {
        std::cout << kLibraryUsage;
        return 0;
    }
    return usage ("unknown library action " + args[0]);
}

} // namespace pt::cli
