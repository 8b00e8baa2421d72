#pragma once
// A fresh, empty data root for one engine under test, removed again with everything the
// engine wrote into it. Every engine test gets its own, so settings written by one test's
// engine can never make another test's engine start differently.
//
// Test thread only.

#include "engine/Engine.h"
#include "tests/support/TempFolder.h"

#include <string>

namespace pt
{

class TempDataRoot
{
public:
    const std::string& path() const noexcept { return folder.path(); }

    /** Options for an engine living in this root; the music folder is pinned here too so
        that nothing depends on the machine's home folder. */
    Engine::Options options (bool startMidiThreads = false) const
    {
        Engine::Options o;
        o.dataRoot = juce::String (path());
        o.userMusicFolder = juce::String (path());
        o.startMidiThreads = startMidiThreads;
        o.antiDenormalSeed = 12345;
        return o;
    }

private:
    test::TempFolder folder { "pt-engine-test" };
};

} // namespace pt
