#pragma once
// The program's side of the recommendation library (libAudioGenSDK.so): loaded with
// dlopen from the folder that holds the plug-in (or the program), started, and its store
// opened in the data folder's "recommender" folder with the session "pt_recommender.ses".
// Analyses hand it each track's fingerprint; the library asks it which songs mix after
// the playing track. A missing library, a missing entry point or a library that fails to
// start leaves every call without effect and every recommendation empty.
//
// Threads: the loader, batch-analysis and message threads; the library serialises calls.

#include "recommender/AudioGenSDK.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <utility>
#include <vector>

namespace pt
{

class Recommender
{
public:
    static constexpr const char* kLibraryName = "libAudioGenSDK.so";
    static constexpr const char* kStoreFolder = "recommender";
    static constexpr const char* kSessionFile = "pt_recommender.ses";

    /** $PLATTERAMA_RECOMMENDER_PATH, else kLibraryName beside the decoder library. */
    static std::string defaultPath();

    explicit Recommender (const std::string& libraryPath = defaultPath());
    ~Recommender();   // saves the session

    Recommender (const Recommender&) = delete;
    Recommender& operator= (const Recommender&) = delete;

    bool isAvailable() const noexcept { return object != nullptr && storeOpen; }

    /** Opens the store in `dataRoot`/recommender. False when the library is missing. */
    bool openStore (const juce::File& dataRoot);
    bool extract (const juce::String& trackPath, const audiogen::TrackFingerprint& fingerprint);
    /** Candidate song ids (with their paths), best first, for mixing after `playingPath`. */
    std::vector<int> recommend (const juce::String& playingPath, double pitchRange,
                                const std::vector<std::pair<int, juce::String>>& candidates, int maxCount = 100);
    int keyOf (const juce::String& trackPath);
    void save();

private:
    void* handle = nullptr;
    audiogen::IAudioGen* object = nullptr;
    bool storeOpen = false;
};

} // namespace pt
