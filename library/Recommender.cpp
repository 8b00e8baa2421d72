/*
 * Loads the recommendation library with dlopen, gets its interface through the GetCPPInterface
 * entry point and starts it in the constructor. openStore must then succeed before isAvailable
 * turns true. Until then extract, recommend, keyOf and save do nothing or return false, an empty
 * vector or -1. recommend copies the candidates into parallel arrays of ids and C strings for the
 * library to read, and trims its output buffer to the count the library reports.
 */
#include "library/Recommender.h"

#include "deck/AdecSharedLibrary.h"

#include <dlfcn.h>

namespace pt
{

std::string Recommender::defaultPath()
{
    // A set, non-empty environment variable overrides the default location.
    if (const char* path = std::getenv ("PLATTERAMA_RECOMMENDER_PATH"); path != nullptr && *path != '\0')
        return path;
    // Otherwise kLibraryName is looked for in the folder of the decoder library's default path.
    return juce::File (juce::String (AdecSharedLibrary::defaultPath())).getSiblingFile (kLibraryName)
        .getFullPathName().toStdString();
}

Recommender::Recommender (const std::string& libraryPath)
{
    // Kept mapped once loaded, as the decoder library is: unloading code that a host's
    // other instances may still run is not worth the memory.
    handle = ::dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        return;
    using Entry = audiogen::IAudioGen* (*) (int);
    auto* entry = reinterpret_cast<Entry> (::dlsym (handle, "GetCPPInterface"));
    if (entry == nullptr)
        return;
    // A null object here leaves the recommender unavailable for good.
    object = entry (audiogen::kInterfaceVersion);
    // A non-zero Initialize result is a failure, so the object is released and cleared and
    // isAvailable stays false.
    if (object != nullptr && object->Initialize() != 0)
    {
        object->Release();
        object = nullptr;
    }
}

Recommender::~Recommender()
{
    if (object != nullptr)
        object->Release();
    if (handle != nullptr)
        ::dlclose (handle);
}

bool Recommender::openStore (const juce::File& dataRoot)
{
    if (object == nullptr)
        return false;
    const auto folder = dataRoot.getChildFile (kStoreFolder);
    // Only a zero result from OpenStore counts as open, and every later call depends on it.
    storeOpen = object->OpenStore (folder.getFullPathName().toRawUTF8(), kSessionFile) == 0;
    return storeOpen;
}

bool Recommender::extract (const juce::String& trackPath, const audiogen::TrackFingerprint& fingerprint)
{
    return isAvailable() && object->ExtractFeatures (trackPath.toRawUTF8(), &fingerprint) == 0;
}

std::vector<int> Recommender::recommend (const juce::String& playingPath, double pitchRange,
                                         const std::vector<std::pair<int, juce::String>>& candidates, int maxCount)
{
    std::vector<int> ids;
    if (! isAvailable() || candidates.empty() || maxCount <= 0)
        return ids;
    std::vector<int> candidateIds;
    std::vector<std::string> paths;
    candidateIds.reserve (candidates.size());
    paths.reserve (candidates.size());
    for (const auto& [id, path] : candidates)
    {
        candidateIds.push_back (id);
        paths.push_back (path.toStdString());
    }
    // Built only after paths is complete, so the pointers stay valid until the call returns.
    std::vector<const char*> pathPointers;
    for (const auto& p : paths)
        pathPointers.push_back (p.c_str());
    ids.resize (size_t (maxCount));
    const int n = object->Recommend (playingPath.toRawUTF8(), pitchRange, candidateIds.data(), pathPointers.data(),
                                     int (candidateIds.size()), ids.data(), maxCount);
    // A negative count gives an empty result; with maxCount 100 and n 7, seven ids remain.
    ids.resize (size_t (std::max (0, n)));
    return ids;
}

int Recommender::keyOf (const juce::String& trackPath)
{
    return isAvailable() ? object->GetKey (trackPath.toRawUTF8()) : -1;
}

void Recommender::save()
{
    if (isAvailable())
        object->SaveSession();
}

} // namespace pt
