/*
 * Connects the song library to engine events. As a plug-in listener it writes tempos, keys and
 * loads into the library, marks played tracks through a watcher whose callback writes to the
 * library, and refills recommendations after a load or a tempo. The constructor also reads the
 * iTunes library on its own thread. `stopping` is shared with that parse so that the destructor
 * can cut it short, and `itunesRead` tells `waitForItunesLibrary` when the read has returned.
 */
#include "engine/LibraryLink.h"

#include "engine/Engine.h"

namespace pt
{

LibraryLink::LibraryLink (Engine& e, SongManager& l, int playedPollMs)
    : engine (e),
      library (l),
      played (e, [this] (int, const juce::String& path) { library.markPlayed (path); }, playedPollMs)
{
    engine.addPluginListener (this);
    // The settings are read here, on the constructing thread; the file on the link's own.
    const auto& settings = engine.settingsRecord();
    const bool show = settings.showItunesLibrary() != 0;
    // Captured by value, so the reader thread never touches the settings record.
    const juce::File file (juce::String::fromUTF8 (settings.itunesLibraryFile().c_str()));
    itunesReader = std::thread ([this, show, file]
    {
        juce::Thread::setCurrentThreadName ("iTunes Library");
        readItunes (show, file);
        // Set whatever the read returned, including the case where the tables were only cleared;
        // the result itself is dropped.
        itunesRead = true;
    });
}

ItunesReadResult LibraryLink::readItunesLibrary()
{
    const auto& settings = engine.settingsRecord();
    return readItunes (settings.showItunesLibrary() != 0, juce::File (juce::String::fromUTF8 (settings.itunesLibraryFile().c_str())));
}

ItunesReadResult LibraryLink::readItunes (bool show, const juce::File& file)
{
    // With the option off the tables are emptied, so no rows from an earlier read remain.
    if (! show)
    {
        library.clearItunes();
        return {};
    }
    return pt::readItunesLibrary (library, file, &stopping);
}

bool LibraryLink::waitForItunesLibrary (int timeoutMs)
{
    // For example, 500 ms polls about every 2 ms before giving up.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! itunesRead.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

LibraryLink::~LibraryLink()
{
    // Raised before the join so that the join does not wait for a whole parse.
    stopping = true;
    if (itunesReader.joinable())
        itunesReader.join();
    engine.removePluginListener (this);
}

int LibraryLink::analyze (const std::vector<int>& songIds)
{
    auto* batch = engine.batchAnalysis();
    if (batch == nullptr)
        return library::kNotOpen;
    juce::StringArray paths;
    for (int id : songIds)
    {
        SongRecord r;
        // Unreadable ids (nonzero result) and songs with no filename are skipped.
        if (library.readSong (id, r) == 0 && r[SongColumn::filename].isNotEmpty())
            paths.add (r[SongColumn::filename]);
    }
    // Nothing usable: the batch is not started and a running one is left alone.
    if (paths.isEmpty())
        return library::kEmptyList;
    batch->start (paths);
    return paths.size();
}

juce::String LibraryLink::statusText() const
{
    auto* batch = engine.batchAnalysis();
    return batch != nullptr && batch->worker().isBusy() ? batch->worker().statusText() : juce::String();
}

int LibraryLink::fillRecommendations (const juce::String& playingPath)
{
    std::vector<int> ids;
    // With no recommender, or one that is not available, `ids` stays empty and the list is
    // cleared.
    if (auto* r = engine.recommender(); r != nullptr && r->isAvailable())
        ids = r->recommend (playingPath, engine.pitchRange(), library.songPaths());
    library.replaceRecommendations (ids);
    return int (ids.size());
}

void LibraryLink::deckLoadingFinished (int deckIndex)
{
    played.trackLoaded (deckIndex);
    if (const auto* deck = engine.deck (deckIndex))
        fillRecommendations (juce::String::fromUTF8 (deck->trackInfo().path.c_str()));
}

void LibraryLink::trackTempoFound (const juce::String& trackPath, float bpm)
{
    library.setAnalysedTempo (trackPath, double (bpm));
}

void LibraryLink::trackKeyFound (const juce::String& trackPath, int key, int previousKey)
{
    library.setDetectedKey (trackPath, key, previousKey);
}

// After a load the deck's tempo (from its analysis file or a fresh analysis) goes to the
// song, so that the library shows what the deck plays at.
void LibraryLink::deckTempoFound (int deckIndex, double bpm)
{
    if (const auto* deck = engine.deck (deckIndex))
    {
        const auto id = library.songId (juce::String::fromUTF8 (deck->trackInfo().path.c_str()));
        // A negative id means the path is not in the library; the tempo is dropped, but
        // recommendations are still refreshed.
        if (id >= 0)
            library.setTempo (id, bpm);
        // The analysis just gave the track its fingerprint: recommend from it.
        fillRecommendations (juce::String::fromUTF8 (deck->trackInfo().path.c_str()));
    }
}

} // namespace pt
