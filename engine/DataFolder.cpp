/*
 * Decides where the program keeps its data on a POSIX system and derives every fixed subfolder and
 * file path from that one root. The root is chosen in this order: the PLATTERAMA_DATA_DIR
 * override, then the folder of the loaded module if it is writable, then a folder under the XDG
 * data home. createFolders makes the root and its subfolders on disk. vstPluginPath picks the
 * plug-in search folder from VST_PATH, then ~/.vst, then the data root.
 */
#include "engine/DataFolder.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace pt
{

namespace
{

std::string environment(const char* name)
{
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    // An empty path is never a directory; stat follows symlinks, so a link to a folder counts.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSeparators(std::string path)
{
    // A lone "/" is kept so the filesystem root stays valid; "data//" becomes "data".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentOf(const std::string& file)
{
    // "a/b/c" gives "a/b", "/x" gives "/", and a name with no slash gives "".
    const auto slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    // Resolves symlinks and ".." components; the path must exist, otherwise the result is "".
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string homeFolder()
{
    std::string home = environment("HOME");
    // Falls back to the password database entry when HOME is unset or empty; the result can still
    // be "".
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
            home = pw->pw_dir;
    return home;
}

std::string userDataRoot()
{
    // Relative values of XDG_DATA_HOME are invalid by convention and ignored.
    std::string base = environment("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/')
        base = DataFolder::join(homeFolder(), ".local/share");
    return DataFolder::join(base, "Platterama");
}

bool makeDirectory(const std::string& path)
{
    // Mode 0777 is reduced by the umask; an existing entry counts as success only if it is a
    // directory.
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isDirectory(path));
}

bool makeDirectories(const std::string& path)
{
    // Creates parents first; for "/a/b" the recursion stops at "/", which already exists.
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    const std::string parent = parentOf(path);
    if (!parent.empty() && parent != path && !makeDirectories(parent))
        return false;
    return makeDirectory(path);
}

} // namespace

DataFolder::DataFolder()
    : DataFolder(rootFor(moduleFolder()))
{
}

// "/data/" is stored as "/data".
DataFolder::DataFolder(std::string root)
    : root_(withoutTrailingSeparators(std::move(root)))
{
}

std::string DataFolder::join(const std::string& folder, const std::string& name)
{
    // An empty folder returns the name unchanged; a folder ending in '/' gets no second separator.
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string DataFolder::audio() const { return join(root_, "audio"); }
std::string DataFolder::beatmarks() const { return join(root_, "beatmarks"); }
std::string DataFolder::samples() const { return join(root_, "samples"); }
std::string DataFolder::midiFiles() const { return join(root_, "midi_files"); }
std::string DataFolder::gatewarpFiles() const { return join(root_, "gatewarp_files"); }
std::string DataFolder::zezezevavFiles() const { return join(root_, "zezezevav_files"); }
std::string DataFolder::playlists() const { return join(root_, "playlists"); }
std::string DataFolder::vstPlugins() const { return join(root_, "vst_plugins"); }
std::string DataFolder::diskRecorder() const { return join(root_, "disk_recorder"); }
std::string DataFolder::recordingFile() const { return join(diskRecorder(), "record.wav"); }
std::string DataFolder::controlCd() const { return join(root_, "control_cd"); }
std::string DataFolder::controlCdFile() const { return join(controlCd(), "control_cd.wav"); }
std::string DataFolder::setup() const { return join(root_, "setup"); }
std::string DataFolder::scriptFiles() const { return join(root_, "script_files"); }
std::string DataFolder::languages() const { return join(root_, "languages"); }
std::string DataFolder::settingsFile() const { return join(setup(), "platterama_mini.set"); }

std::string DataFolder::vstPluginPath() const
{
    // Take the first non-empty entry: ":/usr/lib/vst" still names a folder.
    const std::string list = environment("VST_PATH");
    std::size_t start = 0;
    // "<=" lets an empty list run once and stop; a list made only of colons yields no entry and
    // falls through.
    while (start <= list.size())
    {
        const std::size_t colon = list.find(':', start);
        const std::size_t end = colon == std::string::npos ? list.size() : colon;
        if (end > start)
            return list.substr(start, end - start);
        start = end + 1;
    }

    const std::string home = homeFolder();
    if (!home.empty())
    {
        const std::string userVst = join(home, ".vst");
        if (isDirectory(userVst))
            return userVst;
    }
    // Not created here; createFolders makes it.
    return vstPlugins();
}

bool DataFolder::createFolders() const
{
    // Only the root may need several levels; each subfolder is a single mkdir directly below it.
    if (!makeDirectories(root_))
        return false;
    bool ok = true;
    for (const std::string& folder : {audio(), beatmarks(), samples(), midiFiles(), gatewarpFiles(),
                                      zezezevavFiles(), playlists(), vstPlugins(), diskRecorder(),
                                      controlCd(), setup(), scriptFiles(), languages()})
        ok = makeDirectory(folder) && ok;
    return ok;
}

std::string DataFolder::moduleFolder()
{
    // dladdr on a function of this file names the shared object we were
    // linked into. For the main program glibc reports argv[0], which may be
    // relative or bare, so the executable is taken from /proc instead.
    Dl_info info{};
    link_map* map = nullptr;
    const void* self = reinterpret_cast<const void*>(&DataFolder::moduleFolder);
    // RTLD_DL_LINKMAP also returns the module's link map; the main program's entry has an empty
    // name and falls through to /proc.
    if (::dladdr1(self, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr
        && map->l_name != nullptr && map->l_name[0] != '\0')
    {
        const std::string module = canonical(map->l_name);
        if (!module.empty())
            return parentOf(module);
    }
    return parentOf(canonical("/proc/self/exe"));
}

std::string DataFolder::rootFor(const std::string& moduleDir)
{
    const std::string overrideDir = environment("PLATTERAMA_DATA_DIR");
    // The override is used as given, with no check that it exists or is writable.
    if (!overrideDir.empty())
        return overrideDir;
    if (isDirectory(moduleDir) && ::access(moduleDir.c_str(), W_OK) == 0)
        return moduleDir;
    return userDataRoot();
}

} // namespace pt
