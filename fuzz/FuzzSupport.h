#pragma once
// What the file-reader fuzzers share: a data root that also holds files the user owns
// (which no reader may touch), a deck in that root playing a steady tone through the
// whole engine, and the checks each harness makes on what a reader let through. A
// failed check prints what failed and aborts, which libFuzzer reports as a crash with
// the input that caused it.
//
// Each harness runs on libFuzzer's one thread; the engine's own threads run beside it.

#include "envelopes/Env.h"
#include "tests/engine/DeckRig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pt::fuzz
{

[[noreturn]] void fail (const std::string& what);

inline void require (bool ok, const char* what)
{
    if (! ok)
        fail (what);
}

/** Finite and within lowest..highest. */
void requireWithin (double value, double lowest, double highest, const char* what);

/** Files a DJ keeps in the data folder (a preset of each tool, another track's analysis,
    a mapping of their own), written into a root before its engine starts. */
class UserFiles
{
public:
    void writeInto (const std::string& root);
    /** Every file still holds exactly what was written. */
    void checkUntouched() const;

private:
    std::vector<std::pair<std::string, std::string>> files;   // path, content
};

/** A deck playing a tone through the engine, in a root of its own with the user's files. */
class PlayingDeck
{
public:
    /** `prepareRoot` adds to the root before the engine starts (a settings file). */
    explicit PlayingDeck (const std::function<void (const std::string& root)>& prepareRoot = {});

    DeckRig& rig() { return deckRig; }
    Engine& engine() { return deckRig.eng(); }
    const std::string& root() const { return deckRig.dataRoot(); }
    const UserFiles& userFiles() const { return user; }

    /** Renders `frames` frames; every sample must be finite and within full scale. */
    void renderAndCheck (int frames, int block = 512);

    /** Presses a command by its display name (it must exist). */
    void press (const char* name, float value = 1.0f);

private:
    UserFiles user;
    DeckRig deckRig;
};

/** Points within the ranges the editor makes; the value finite over the tools' 0..4 beats. */
void checkEnvelope (const Env& env);

/** When PT_FUZZ_WRITE_SEEDS names a folder, writes each seed there and ends the process:
    scripts/fuzz makes its seed corpus from valid files this way. */
void writeSeedsIfAsked (const std::vector<std::pair<std::string, std::string>>& seeds);

} // namespace pt::fuzz
