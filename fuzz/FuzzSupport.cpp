/*
 * Shared fixtures and checks for the reader harnesses. `fail` prints and aborts, and the `require`
 * checks build on it. UserFiles writes a fixed set of files into a root and later compares each of
 * them byte for byte. PlayingDeck writes those files, then anything `prepareRoot` adds, before its
 * rig installs a two-sine track and presses play; renderAndCheck and checkEnvelope then test what
 * a reader let through. writeSeedsIfAsked lets a harness's initializer write its seeds and exit
 * before any fuzzing.
 */
#include "fuzz/FuzzSupport.h"

#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "envelopes/FactoryGatewarp.h"
#include "envelopes/ZezezEvavPresetFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pt::fuzz
{

namespace fs = std::filesystem;

namespace
{
    std::string readWhole (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        // A file that cannot be opened reads as empty, so a deleted user file fails the
        // comparison.
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    void writeWhole (const std::string& path, const std::string& content)
    {
        // Parent folders are created because a fresh root may lack subfolders such as
        // gatewarp_files.
        fs::create_directories (fs::path (path).parent_path());
        std::ofstream (path, std::ios::binary | std::ios::trunc) << content;
    }
} // namespace

void fail (const std::string& what)
{
    std::fprintf (stderr, "\n*** fuzz check failed: %s\n", what.c_str());
    // Aborting rather than exiting is what makes libFuzzer record a crash and keep the input.
    std::abort();
}

void requireWithin (double value, double lowest, double highest, const char* what)
{
    // The negated form makes NaN fail, since every comparison with NaN is false; isfinite also
    // rejects infinities that lie beyond either bound.
    if (! (std::isfinite (value) && value >= lowest && value <= highest))
        fail (std::string (what) + " = " + std::to_string (value) + ", outside " + std::to_string (lowest)
              + ".." + std::to_string (highest));
}

//==============================================================================
void UserFiles::writeInto (const std::string& root)
{
    // One file for each folder a reader or a save might write into; the two presets come from the
    // factory text, so they are valid files of each kind.
    files = {
        { root + "/gatewarp_files/my pad.xml", factoryGatewarpXml (202) },
        { root + "/zezezevav_files/my knob.xml", factoryZezezEvavXml ("FX - Lush RP") },
        { root + "/beatmarks/another track_123456.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<audioAnalysis version=\"2000\"><bpm>"
          "<value tempo_tracker=\"126.0\"/></bpm><cues><cue_list><value id=\"0\" pos=\"4410.0\" name=\"\"/>"
          "</cue_list></cues></audioAnalysis>\n" },
        { root + "/midi_files/my controller.xml", "<midiMapping version=\"2000\"/>\n" },
        { root + "/audio/set list.txt", "1. intro\n2. peak\n" },
    };
    for (const auto& [path, content] : files)
        writeWhole (path, content);
}

void UserFiles::checkUntouched() const
{
    for (const auto& [path, content] : files)
        if (readWhole (path) != content)
            fail ("the user's file " + path + " was changed");
}

//==============================================================================
PlayingDeck::PlayingDeck (const std::function<void (const std::string&)>& prepareRoot)
    : deckRig ([&] (const std::string& root)
      {
          // The user's files go in first, so a settings file from `prepareRoot` can sit beside
          // them.
          user.writeInto (root);
          if (prepareRoot)
              prepareRoot (root);
      })
{
    // The track is 44100 * 20 = 882000 frames long.
    deckRig.install ([] (int i) { return sine (i, 110.0, 0.5) + sine (i, 1760.0, 0.2); }, 44100 * 20);
    // Every harness therefore starts from a deck that is already playing.
    press ("Play/Pause A");
}

void PlayingDeck::press (const char* name, float value)
{
    const int index = CommandTable::indexOfName (name);
    // An index of 0 also counts as not found; the command name becomes the failure message.
    require (index > 0, name);
    engine().commands().set (index, value);
}

void PlayingDeck::renderAndCheck (int frames, int block)
{
    const auto out = deckRig.render (frames, block);
    for (int i = 0; i < out.size(); ++i)
    {
        const float l = out.left[size_t (i)], r = out.right[size_t (i)];
        if (! (std::abs (l) <= 1.0f && std::abs (r) <= 1.0f))   // also catches NaN
            fail ("output sample " + std::to_string (i) + " is " + std::to_string (l) + ", " + std::to_string (r));
    }
}

void checkEnvelope (const Env& env)
{
    for (const auto& p : env.points())
    {
        requireWithin (p.dx, 0.0, 1024.0, "envelope point distance");
        requireWithin (p.y, 0.0, 1.0, "envelope point level");
        requireWithin (p.tension, -1.0, 1.0, "envelope point tension");
        require (p.type < kNumSegmentTypes, "envelope segment type");
    }
    // One hint is carried through the whole sweep.
    int hint = 1;
    // A step of 1/32 is exact in binary, so x lands on 4.0 exactly, giving 129 evaluations.
    for (double x = 0.0; x <= 4.0; x += 1.0 / 32.0)
        if (! std::isfinite (env.evaluate (x, hint)))
        {
            std::ostringstream points;
            // Seventeen digits print each double exactly enough to rebuild the failing envelope.
            points.precision (17);
            for (const auto& p : env.points())
                points << "\n  dx " << p.dx << " y " << p.y << " tension " << p.tension << " type " << int (p.type);
            fail ("envelope value at x " + std::to_string (x) + " is not finite; points:" + points.str());
        }
}

void writeSeedsIfAsked (const std::vector<std::pair<std::string, std::string>>& seeds)
{
    const char* folder = std::getenv ("PT_FUZZ_WRITE_SEEDS");
    // A variable that is set but empty counts as unset.
    if (folder == nullptr || *folder == 0)
        return;
    for (const auto& [name, content] : seeds)
        writeWhole (std::string (folder) + "/" + name, content);
    // Exiting here means a seed run never goes on to start the harness's shared state.
    std::exit (0);
}

} // namespace pt::fuzz
