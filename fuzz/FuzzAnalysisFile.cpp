// A track's analysis file, as text: whatever it says, the values the reader hands on are
// within the range the deck and analysis produce, the deck that takes them (tempo, grid,
// downbeat, cues, gain) plays finite audio within full scale through a flanger that
// follows the tempo, with sync and quantise on and a hot cue jumped to, and the user's
// other files stay as they were.

#include "analysis/TrackAnalysisBounds.h"
#include "analysis/TrackAnalysisFile.h"
#include "engine/DeckLoader.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace pt;
using namespace pt::fuzz;

namespace
{

constexpr double kMaxFrame = 2147483647.0;

struct AnalysedDeck
{
    AnalysedDeck()
    {
        track = deck.root() + "/audio/fuzz track.wav";
        std::ofstream (track, std::ios::binary) << std::string (4096, 'x');
        auto info = deck.rig().deck().trackInfo();
        info.path = track;
        deck.rig().deck().setTrackInfo (info);
        file = analysisFileFor (juce::File (deck.root()).getChildFile ("beatmarks"), juce::String (track));
        require (file != juce::File(), "the track has an analysis file name");

        deck.press ("Effect Select 1 Group A", 0.1f);   // the flanger, whose sweep follows the tempo
        deck.press ("Effect On 1 Group A");
        deck.press ("Sync A");
        deck.press ("Snap");
    }

    PlayingDeck deck;
    std::string track;
    juce::File file;
};

void checkRead (const TrackAnalysis& a)
{
    requireWithin (a.tempoTracker, 30.0, 256.0, "tempo_tracker");
    requireWithin (a.tempoAverage, 30.0, 256.0, "tempo_average");
    requireWithin (a.numBeats, 0, kMaxAnalysisBeats, "num_beats");
    requireWithin (a.downbeatId, 0, 2 * kMaxAnalysisBeats, "downbeat_id");
    if (a.gridMode == 0)
        requireWithin (a.downbeatId, 0, std::max (a.numBeats - 1, 0), "downbeat_id in list mode");
    requireWithin (a.downbeatPos, 0, kMaxFrame, "downbeat_pos");
    requireWithin (a.gridMode, 0, 1, "grid_mode");
    if (a.beatList != nullptr)
        for (const auto& m : a.beatList->markers)
        {
            requireWithin (m.position, 0, kMaxFrame, "beat pos");
            requireWithin (m.bpm, 30.0, 256.0, "beat bpm");
        }
    if (a.cues)
    {
        for (const double p : a.cues->positions)
            if (p != Deck::kEmptyCue)
                requireWithin (p, 0.0, kMaxFrame, "cue pos");
        requireWithin (a.cues->phaseStart, 0.0, kMaxFrame, "phase_sta");
    }
    if (a.autogain)
        requireWithin (*a.autogain, 0.12, 32.0, "autogain");
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    TrackAnalysis full;
    full.tempoTracker = 127.99;
    full.tempoAverage = 128.0;
    auto beats = std::make_shared<BeatList>();
    for (int i = 0; i < 16; ++i)
        beats->markers.push_back ({ 10000 + i * 10336, 128.0 });
    full.beatList = beats;
    full.numBeats = 16;
    full.downbeatId = 4;
    full.downbeatPos = 10000 + 4 * 10336;
    full.cues.emplace();
    full.cues->positions[0] = 44100.5;
    full.cues->positions[3] = 123456.0;
    full.cues->phaseStart = 512.0;
    full.autogain = 0.7071;
    TrackAnalysis constant = full;
    constant.gridMode = 1;
    constant.cues.reset();

    test::TempFolder scratch { "pt-fuzz-seeds" };
    const auto track = scratch / "t.wav";
    std::ofstream (track, std::ios::binary) << "x";
    const auto beatmarks = juce::File (scratch.path());
    std::vector<std::pair<std::string, std::string>> seeds;
    for (const auto& [name, analysis] : { std::pair { "deck.xml", full }, std::pair { "constant.xml", constant } })
    {
        writeDeckForm (beatmarks, juce::String (track), analysis);
        seeds.emplace_back (name, analysisFileFor (beatmarks, juce::String (track)).loadFileAsString().toStdString());
    }
    writeBatchForm (beatmarks, juce::String (track), 16, 2, 30000, beats.get(), 0.5f, 140.0);
    seeds.emplace_back ("batch.xml", analysisFileFor (beatmarks, juce::String (track)).loadFileAsString().toStdString());
    writeSeedsIfAsked (seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static AnalysedDeck rig;
    {
        std::ofstream out (rig.file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), std::streamsize (size));
    }

    if (const auto read = readAnalysisFile (rig.file))
        checkRead (read->analysis);

    auto& d = rig.deck.rig().deck();
    rig.deck.engine().loader (0)->rereadAnalysisFile();
    requireWithin (d.tempo.load(), 30.0, 256.0, "the deck's tempo");
    requireWithin (d.trackGain.load(), 0.12, 32.0, "the deck's gain");
    require (d.downbeatIndex.load() >= 0, "the deck's downbeat");

    rig.deck.press ("Set Hot Cue #1 A");   // jumps to cue 1 when the file set it
    rig.deck.renderAndCheck (2048);

    // The next input starts from a playing deck again, wherever this one left it.
    d.position = 44100.0;
    if (d.playing.load() == 0)
        rig.deck.press ("Play/Pause A");
    rig.deck.userFiles().checkUntouched();
    return 0;
}
