#pragma once
// A fresh, empty data root for one engine under test, removed again with everything the
// engine wrote into it. Every engine test gets its own, so settings written by one test's
// engine can never make another test's engine start differently.
//
// Test thread only.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pt
{

class TempDataRoot
{
public:
    TempDataRoot()
    {
        const auto base = (std::filesystem::temp_directory_path() / "pt_engine_test_XXXXXX").string();
        std::vector<char> pattern (base.begin(), base.end());
        pattern.push_back ('\0');
        if (::mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed for " << base;
        else
            root = pattern.data();
    }

    ~TempDataRoot()
    {
        std::error_code ignored;
        if (! root.empty())
            std::filesystem::remove_all (root, ignored);
    }

    TempDataRoot (const TempDataRoot&) = delete;
    TempDataRoot& operator= (const TempDataRoot&) = delete;

    const std::string& path() const noexcept { return root; }

    /** Options for an engine living in this root; the music folder is pinned here too so
        that nothing depends on the machine's home folder. */
    Engine::Options options (bool startMidiThreads = false) const
    {
        Engine::Options o;
        o.dataRoot = juce::String (root);
        o.userMusicFolder = juce::String (root);
        o.startMidiThreads = startMidiThreads;
        o.antiDenormalSeed = 12345;
        return o;
    }

private:
    std::string root;
};

} // namespace pt
