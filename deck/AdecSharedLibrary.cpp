#include "deck/AdecSharedLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

namespace pt
{

namespace
{
// Fallbacks: what a call does when the library or the export is missing.
int returnZero() { return 0; }
int returnMinusOne() { return -1; }
const char* returnNoText() { return nullptr; }
void* openNothing (const char*) { return nullptr; }
void closeNothing (void*) {}
int fileInfoFails (void*, struct adec_file_info*) { return -1; }
int streamInfoFails (void*, int, struct adec_stream_info*) { return -1; }
void* openStreamFails (void*, int) { return nullptr; }
int readFails (void*, adec_packet*) { return -1; }
int decodeFails (void*, const uint8_t*, int, void*, int* outSize)
{
    if (outSize != nullptr)
        *outSize = 0;
    return -1;
}
void* allocateNothing (size_t) { return nullptr; }
void freeNothing (void*) {}
void* reallocateNothing (void*, unsigned int*, size_t) { return nullptr; }

std::string folderOf (const std::string& file)
{
    auto slash = file.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : file.substr (0, slash);
}

bool exists (const std::string& path)
{
    return ::access (path.c_str(), F_OK) == 0;
}
} // namespace

std::string AdecSharedLibrary::defaultPath()
{
    if (const char* fromEnvironment = std::getenv ("PLATTERAMA_ADEC_PATH"); fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;

    static const std::string kName = "libadec.so";
    // The module that holds this code: its entry in the loader's list names the file it was
    // loaded from, except for the main program, whose entry has an empty name.
    std::string module;
    Dl_info info {};
    void* extra = nullptr;
    if (dladdr1 (reinterpret_cast<void*> (&AdecSharedLibrary::defaultPath), &info, &extra, RTLD_DL_LINKMAP) != 0
        && extra != nullptr)
    {
        const auto* map = static_cast<const link_map*> (extra);
        if (map->l_name != nullptr && map->l_name[0] != '\0')
            module = map->l_name;
    }
    if (module.empty())
    {
        char exe[PATH_MAX];
        auto n = ::readlink ("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return kName;
        module.assign (exe, static_cast<size_t> (n));
    }
    else if (module[0] != '/')
    {
        // Loaded by a relative name: best effort against the current folder.
        if (char* absolute = ::realpath (module.c_str(), nullptr))
        {
            module = absolute;
            std::free (absolute);
        }
    }

    // The folder the module was loaded from; if the library is not there but the module
    // is a link to a file elsewhere (a plug-in linked into ~/.vst), the real folder.
    auto candidate = folderOf (module) + "/" + kName;
    if (! exists (candidate))
    {
        if (char* real = ::realpath (module.c_str(), nullptr))
        {
            auto besideReal = folderOf (real) + "/" + kName;
            std::free (real);
            if (exists (besideReal))
                return besideReal;
        }
    }
    return candidate;
}

AdecSharedLibrary::AdecSharedLibrary (const std::string& path)
    : getVersion (&returnZero),
      getFfmpegRevision (&returnNoText),
      getAudioBufferSize (&returnZero),
      init (&returnMinusOne),
      openFilename (&openNothing),
      closeFile (&closeNothing),
      fileInfo (&fileInfoFails),
      streamInfo (&streamInfoFails),
      openStream (&openStreamFails),
      closeStream (&closeNothing),
      read (&readFails),
      decodeAudio (&decodeFails),
      avMalloc (&allocateNothing),
      avMallocz (&allocateNothing),
      avFree (&freeNothing),
      avFreep (&freeNothing),
      avFastRealloc (&reallocateNothing)
{
    // RTLD_NODELETE: closing releases our handle but leaves the code mapped. Unloading would
    // take FFmpeg's whole dependency tree with it (libgomp, libgcrypt, pixman and more),
    // which is not built to be unloaded: their load-time allocations would be orphaned on
    // every plug-in teardown, and a library with live threads could crash the host.
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        return;

    // Looked up in the order of the interface; a missing name keeps its fallback.
    auto bind = [this] (const char* name, auto& pointer)
    {
        if (void* symbol = ::dlsym (handle, name))
        {
            pointer = reinterpret_cast<std::remove_reference_t<decltype (pointer)>> (symbol);
            --missing;
        }
    };
    bind ("adec_get_version", getVersion);
    bind ("adec_get_ffmpeg_revision", getFfmpegRevision);
    bind ("adec_get_audio_buffer_size", getAudioBufferSize);
    bind ("adec_init", init);
    bind ("adec_open_filename", openFilename);
    bind ("adec_close_file", closeFile);
    bind ("adec_file_info", fileInfo);
    bind ("adec_stream_info", streamInfo);
    bind ("adec_open_stream", openStream);
    bind ("adec_close_stream", closeStream);
    bind ("adec_read", read);
    bind ("adec_decode_audio", decodeAudio);
    bind ("av_malloc", avMalloc);
    bind ("av_mallocz", avMallocz);
    bind ("av_free", avFree);
    bind ("av_freep", avFreep);
    bind ("av_fast_realloc", avFastRealloc);
}

AdecSharedLibrary::~AdecSharedLibrary()
{
    if (handle != nullptr)
        ::dlclose (handle);
}

} // namespace pt
