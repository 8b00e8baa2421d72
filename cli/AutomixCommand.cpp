/*
 * Renders an automix list offline. After checking the options it opens the library and picks the
 * automix list or a named playlist. It then drives an engine with no MIDI threads, script setup or
 * saving, pulling 512-frame blocks from processBlock at 44.1 kHz into a 24-bit stereo WAV kept in
 * a temporary file. Before each block it waits for automix to settle, and it stops when deck 0 no
 * longer plays, when the last song's music ends, or at the length limit. A cue entry is taken for
 * the first song and for each transition start, and the cue sheet is written only after the WAV
 * has replaced its target.
 */
#include "cli/AutomixCommand.h"

#include "cli/ConsolePrompt.h"
#include "deck/Deck.h"
#include "engine/Automix.h"
#include "engine/AutomixListSource.h"
#include "engine/Engine.h"
#include "library/SongManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace pt::cli
{

namespace
{
constexpr const char* kAutomixUsage =
    "usage: platterama automix --list automix|\"PLAYLIST NAME\" --out MIX.wav [--crossfade S]\n"
    "                          [--dj-style 0|1] [--bass-swap 0|1] [--max-minutes M]\n"
    "  Renders the list as automix plays it (crossfade S seconds, 0..100, 0 a cut; default the\n"
    "  settings' values) into MIX.wav, 44.1 kHz stereo, with MIX.cue giving each song's start.\n"
    "  --max-minutes stops the render there (default 24 hours).\n";

// Every frame count here, from cue times to the length limit, is in frames of this rate.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// 600,000 ms, or ten minutes for each wait, counted by waitSettled in 2 ms steps.
constexpr int kSettleTimeoutMs = 10 * 60 * 1000;   // a song's load and analysis

int usage (const juce::String& message)
{
    std::cerr << "platterama: " << message << "\n" << kAutomixUsage;
    return 2;
}

/** Deck notices (a song skipped) go to standard error. */
struct NoticePrinter final : EngineListener
{
    // The int argument is not used; each "|" in the text becomes a space.
    void engineNotice (int, const juce::String& text) override
    {
        std::cerr << "platterama: " << text.replace ("|", " ") << "\n";
    }
};

struct CueEntry
{
    // The output frame at which the song starts in the mix.
    juce::int64 frame = 0;
    juce::String title, performer;
};

juce::String cueTime (juce::int64 frame)
{
    // Cue sheets count 75 sectors a second. Frame 2,646,000 is 60 s, or 4500 sectors, and prints
    // "01:00:00"; frame 22,050 is 0.5 s, or 37.5 sectors rounded to 38, and prints "00:00:38".
    // Minutes are not wrapped, so 90 minutes prints "90:00:00".
    const auto sectors = juce::int64 (std::llround (double (frame) / kRate * 75.0));
    return juce::String::formatted ("%02d:%02d:%02d", int (sectors / 75 / 60), int (sectors / 75 % 60), int (sectors % 75));
}

juce::String quoted (const juce::String& text)
{
    // A double quote inside would end the quoted field early, so it becomes a single quote.
    return "\"" + text.replace ("\"", "'") + "\"";
}

bool writeCueSheet (const juce::File& cue, const juce::File& wav, const std::vector<CueEntry>& entries)
{
    juce::String text;
    text << "FILE " << quoted (wav.getFileName()) << " WAVE\n";
    // Tracks are numbered from 01 in entry order, and a PERFORMER line appears only when the song
    // has an artist; with no entries only the FILE line is written.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        text << juce::String::formatted ("  TRACK %02d AUDIO\n", int (i + 1));
        text << "    TITLE " << quoted (entries[i].title) << "\n";
        if (entries[i].performer.isNotEmpty())
            text << "    PERFORMER " << quoted (entries[i].performer) << "\n";
        text << "    INDEX 01 " << cueTime (entries[i].frame) << "\n";
    }
    // Through a temporary file: a cue sheet the user kept is never left half written.
    juce::TemporaryFile temp (cue);
    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

CueEntry entryFor (const Deck& deck, juce::int64 frame)
{
    const auto info = deck.trackInfo();
    // Title and artist arrive as UTF-8 std::string and are converted here.
    return { frame, juce::String::fromUTF8 (info.title.c_str()), juce::String::fromUTF8 (info.artist.c_str()) };
}

bool waitSettled (Automix& automix)
{
    // waited adds a nominal 2 ms per poll, not the time actually slept, so the real wait can run
    // past the limit; the function returns false once waited is past kSettleTimeoutMs.
    for (int waited = 0; ! automix.settled(); waited += 2)
    {
        if (waited > kSettleTimeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

int runAutomix (const juce::StringArray& args)
{
    juce::String listName, out;
    // -1 keeps the settings' value; -2 marks a flag that was neither "0" nor "1", which is
    // rejected below.
    int crossfade = -1, djStyle = -1, bassSwap = -1;
    double maxMinutes = 24.0 * 60.0;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Every option needs a following word; an option without one, like an unknown option, ends
        // in the usage message.
        if (a == "--list" && hasValue)             listName = args[++i];
        else if (a == "--out" && hasValue)         out = args[++i];
        else if (a == "--crossfade" && hasValue)   crossfade = args[++i].getIntValue();
        else if (a == "--dj-style" && hasValue)    djStyle = args[++i] == "1" ? 1 : (args[i] == "0" ? 0 : -2);
        else if (a == "--bass-swap" && hasValue)   bassSwap = args[++i] == "1" ? 1 : (args[i] == "0" ? 0 : -2);
        else if (a == "--max-minutes" && hasValue) maxMinutes = args[++i].getDoubleValue();
        else
            return usage ("unknown or incomplete option " + a);
    }
    if (listName.isEmpty() || out.isEmpty())
        return usage ("automix needs --list and --out");
    // The limit check is a negated comparison, so a value that is not a number fails too.
    if (crossfade < -1 || crossfade > 100 || djStyle == -2 || bassSwap == -2 || ! (maxMinutes > 0.0))
        return usage ("an option's value is out of range");

    SongManager library (SongManager::defaultFile(), [] (const juce::String& problem)
                         { std::cerr << "platterama: " << problem << "\n"; });
    if (! library.isOpen())
        return 1;
    // The automix list needs no id; any other name must match a playlist.
    ListItem item { ListKind::Automix, -1 };
    if (listName != "automix")
    {
        const int id = library.playlistId (listName);
        if (id < 0)
        {
            std::cerr << "platterama: no playlist named \"" << listName << "\"\n";
            return 1;
        }
        item = { ListKind::Playlist, id };
    }
    LibraryAutomixList list (library, item);
    // An empty list stops here, before any engine or output file exists.
    if (list.entries().empty())
    {
        std::cerr << "platterama: the list is empty\n";
        return 1;
    }

    Engine::Options options;
    options.startMidiThreads = false;
    // Nothing is saved, so the crossfade, DJ-style and bass-swap values set below last only for
    // this run.
    options.saveSettingsAtShutdown = false;
    options.saveMidiMappingAtShutdown = false;
    options.useScriptSetup = false;
    ConsolePrompt prompt;      // outlive the engine that points to them
    NoticePrinter notices;
    Engine engine (options);
    engine.setUserPrompt (&prompt);
    engine.addListener (&notices);
    auto& automix = *engine.automix();
    automix.setListSource (&list);
    auto& live = engine.live();
    // The range check above keeps crossfade within 0..100, so it fits in the byte.
    if (crossfade >= 0) live.automixCrossfadeSeconds = std::uint8_t (crossfade);
    if (djStyle >= 0)   live.djStyleAutomix = std::uint8_t (djStyle);
    if (bassSwap >= 0)  live.automixBassCrossfade = std::uint8_t (bassSwap);
    // Must come before the first processBlock.
    engine.prepareToPlay (kRate);

    const juce::File wavFile = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    wavFile.getParentDirectory().createDirectory();
    // The WAV is written to a temporary file; an existing file at the target is replaced only at
    // the end, after the writer is closed.
    juce::TemporaryFile tempWav (wavFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = tempWav.getFile().createOutputStream();
        if (stream == nullptr)
        {
            std::cerr << "platterama: cannot write " << wavFile.getFullPathName() << "\n";
            return 1;
        }
        juce::WavAudioFormat wav;
        // If no writer is made, the stream is still owned by its unique_ptr and is deleted with
        // it.
        writer.reset (wav.createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return 1;
        stream.release();   // the writer owns it now
    }

    engine.requestAutomix (true);
    // Progress lines with carriage returns are printed only when standard error is a terminal, so
    // redirected output stays free of them.
    const bool terminal = isatty (STDERR_FILENO) != 0;
    const auto total = list.entries().size();
    std::vector<CueEntry> cues;
    std::vector<float> left (static_cast<size_t> (kBlock)), right (static_cast<size_t> (kBlock));
    // The default 24 hours is 86,400 s, or 3,810,240,000 frames, more than a 32-bit int holds.
    const auto maxFrames = juce::int64 (maxMinutes * 60.0 * kRate);
    juce::int64 frames = 0;
    float peak = 0.0f;
    while (frames < maxFrames)
    {
        if (! waitSettled (automix))
        {
            std::cerr << "platterama: a song took too long to load\n";
            break;
        }
        // Deck 0 carries the song being played out; a stopped or absent deck ends the render.
        auto* deck = engine.deck (0);
        if (deck == nullptr || deck->playing.load() <= 0)
            break;   // the last song played out (or none could be loaded)
        if (automix.playingLastSong() && deck->position.load() >= automix.musicEndOfDeck())
            break;   // its music is over: the mix ends there, not after its trailing silence
        // Only the first song is added here, at the frame of the first block it plays in; later
        // songs come from transitions.
        if (cues.empty() && deck != nullptr && deck->playing.load() > 0)
            cues.push_back (entryFor (*deck, frames));
        // The incoming song is heard from the block its transition starts in.
        const int startedBefore = automix.transitionsStarted();
        // Compared after the block to tell whether a cut swapped the front deck.
        const Deck* frontBefore = deck;

        float* channels[2] = { left.data(), right.data() };
        engine.processBlock (channels, 2, kBlock, kRate, HostPosition::none());
        const float* const written[2] = { left.data(), right.data() };
        writer->writeFromFloatArrays (written, 2, kBlock);
        for (int i = 0; i < kBlock; ++i)
            peak = std::max ({ peak, std::abs (left[size_t (i)]), std::abs (right[size_t (i)]) });

        if (automix.transitionsStarted() != startedBefore)
        {
            // A cut hands the deck over within the block; a crossfade leaves the incoming
            // song in the second voice.
            const Deck* incoming = engine.deck (0) != frontBefore ? engine.deck (0) : &automix.spareDeck();
            // frames has not yet advanced, so the cue marks the start of the block in which the
            // transition began; a transition during the third block gives frame 1024.
            cues.push_back (entryFor (*incoming, frames));
        }
        frames += kBlock;

        // Runs every 200 blocks, which is 102,400 frames or about 2.3 s. The song count shows at
        // least 1, and the first five characters of the cue time are minutes and seconds.
        if (terminal && frames % (kBlock * 200) == 0)
            std::cerr << "\rAutomix: song " << std::max<size_t> (1, cues.size()) << " of " << total << ", "
                      << cueTime (frames).substring (0, 5) << " rendered" << std::flush;
    }
    // Sixty spaces wipe the progress line before the summary.
    if (terminal)
        std::cerr << "\r" << std::string (60, ' ') << "\r";

    // Automix is stopped and its list source and listener are detached before the engine and these
    // locals are destroyed.
    engine.requestAutomix (false);
    automix.setListSource (nullptr);
    engine.removeListener (&notices);
    // Closing the writer finishes the WAV in the temporary file before it replaces the target.
    writer.reset();
    if (! tempWav.overwriteTargetFileWithTemporary())
    {
        std::cerr << "platterama: cannot write " << wavFile.getFullPathName() << "\n";
        return 1;
    }
    const auto cueFile = wavFile.withFileExtension ("cue");
    // A cue sheet that cannot be written is reported, but the WAV stands and the exit code stays
    // 0.
    if (! writeCueSheet (cueFile, wavFile, cues))
        std::cerr << "platterama: cannot write " << cueFile.getFullPathName() << "\n";

    std::cout << "wrote " << wavFile.getFullPathName() << " (" << cueTime (frames).substring (0, 5) << ", "
              << cues.size() << " song" << (cues.size() == 1 ? "" : "s") << ", peak "
              << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS) and " << cueFile.getFileName() << "\n";
    return 0;
}

} // namespace pt::cli
