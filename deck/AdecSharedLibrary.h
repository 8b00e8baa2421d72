#pragma once
// The decoder library (libadec.so), loaded at run time and called through function pointers.
//
// The object owns the library handle: the constructor opens the library and looks its
// entry points up by name, the destructor closes it (the code itself stays mapped, see the
// constructor). Every pointer starts at a fallback
// that fails quietly (0, -1 or null, or does nothing), so a missing library or a missing
// export makes loads produce no samples rather than crash. One object belongs to one
// deck's loader thread, which makes every call; the pointers never change after
// construction, so other threads may read them too.

#include "adec/adec.h"

#include <string>

namespace pt
{

class AdecSharedLibrary
{
public:
    using GetVersionFn = int (*)();
    using GetFfmpegRevisionFn = const char* (*)();
    using GetAudioBufferSizeFn = int (*)();
    using InitFn = int (*)();
    using OpenFilenameFn = void* (*)(const char* pathUtf8);
    using CloseFileFn = void (*)(void* file);
    using FileInfoFn = int (*)(void* file, struct adec_file_info* info);
    using StreamInfoFn = int (*)(void* file, int stream, struct adec_stream_info* info);
    using OpenStreamFn = void* (*)(void* file, int stream);
    using CloseStreamFn = void (*)(void* stream);
    using ReadFn = int (*)(void* file, adec_packet* packet);
    using DecodeAudioFn = int (*)(void* stream, const uint8_t* data, int size, void* out, int* outSize);
    using AvMallocFn = void* (*)(size_t size);
    using AvFreeFn = void (*)(void* ptr);
    using AvFreepFn = void (*)(void* ptrToPtr);
    using AvFastReallocFn = void* (*)(void* ptr, unsigned int* size, size_t minSize);

    static constexpr int kNumExports = 17;

    /** Environment PLATTERAMA_ADEC_PATH when set, else libadec.so in the folder of the
        module that holds this code (the plug-in's .so, or the executable). */
    static std::string defaultPath();

    explicit AdecSharedLibrary (const std::string& path = defaultPath());
    ~AdecSharedLibrary();

    AdecSharedLibrary (const AdecSharedLibrary&) = delete;
    AdecSharedLibrary& operator= (const AdecSharedLibrary&) = delete;

    /** True when the library file was opened (some exports may still be missing). */
    bool isLoaded() const noexcept { return handle != nullptr; }
    /** Entry points that were not found: all 17 when the library did not load. */
    int missingExports() const noexcept { return missing; }

    GetVersionFn getVersion;
    GetFfmpegRevisionFn getFfmpegRevision;
    GetAudioBufferSizeFn getAudioBufferSize;
    InitFn init;
    OpenFilenameFn openFilename;
    CloseFileFn closeFile;
    FileInfoFn fileInfo;
    StreamInfoFn streamInfo;
    OpenStreamFn openStream;
    CloseStreamFn closeStream;
    ReadFn read;
    DecodeAudioFn decodeAudio;
    AvMallocFn avMalloc;
    AvMallocFn avMallocz;
    AvFreeFn avFree;
    AvFreepFn avFreep;
    AvFastReallocFn avFastRealloc;

private:
    void* handle = nullptr;
    int missing = kNumExports;
};

} // namespace pt
