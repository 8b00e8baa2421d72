#pragma once

// DataFolder decides where the plug-in keeps its own files and names every
// folder and file under that root. The root is, in order: the folder named by
// PLATTERAMA_DATA_DIR; the folder that holds the loaded module (the plug-in's
// shared object, or the executable for the standalone and command-line
// builds) when it is writable; otherwise $XDG_DATA_HOME/Platterama (default
// ~/.local/share/Platterama), so a system-wide install still keeps its
// settings. Resolution reads the environment and the file system, so it runs
// on the message thread at start-up; the object is immutable afterwards and
// its accessors may be called from any thread except the audio thread (they
// allocate strings).

#include <string>

namespace pt
{

class DataFolder
{
public:
    DataFolder();                          // resolves the root as described above
    explicit DataFolder(std::string root); // a fixed root (tests, tools)

    const std::string& root() const { return root_; }
    std::string audio() const;
    std::string beatmarks() const;         // one analysis file per track
    std::string samples() const;
    std::string midiFiles() const;
    std::string gatewarpFiles() const;
    std::string zezezevavFiles() const;
    std::string playlists() const;
    std::string vstPlugins() const;
    std::string diskRecorder() const;
    std::string recordingFile() const;     // disk_recorder/record.wav
    std::string controlCd() const;
    std::string controlCdFile() const;     // control_cd/control_cd.wav
    std::string setup() const;
    std::string scriptFiles() const;
    std::string languages() const;
    std::string settingsFile() const;      // setup/platterama_mini.set

    // Where hosted plug-ins are looked for: the first folder of $VST_PATH,
    // else ~/.vst when it exists, else vstPlugins().
    std::string vstPluginPath() const;

    // Creates the root and every folder under it that is missing. Returns
    // true when all of them exist as folders afterwards.
    bool createFolders() const;

    // The folder of the module this code is linked into ("" if unknown).
    static std::string moduleFolder();

    // The root chosen for a module living in `moduleDir`: the environment
    // override, else `moduleDir` when writable, else the per-user data folder.
    static std::string rootFor(const std::string& moduleDir);

    static std::string join(const std::string& folder, const std::string& name);

private:
    std::string root_;
};

} // namespace pt
