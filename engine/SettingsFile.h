#pragma once

// SettingsFile reads and writes "platterama_mini.set" in the data folder's
// "setup" folder: a 32-bit little-endian version number (2300) followed by the
// 11,584-byte settings record. Loading also forms every folder and file path
// that the record stores. Every plug-in instance in a host shares the file, so
// an instance saves its own changes into the file as it finds it (saveChanges)
// rather than its whole record. Called off the audio thread and outside the
// engine lock: by the engine's constructor (load), its shutdown and when the
// preferences window closes (saveChanges). Failures are silent by design: a
// missing or unreadable file gives the defaults, an unwritable one loses the
// settings.

#include <cstdint>
#include <string>

namespace pt
{

class DataFolder;
class SettingsRecord;

class SettingsFile
{
public:
    static constexpr std::int32_t kVersion = 2300;

    // What load found besides the record. A settings file this version cannot read
    // (another version number, too short to hold one, or not readable at all) is the
    // user's: it is never written over. Load leaves it where it is (a run that does not
    // save, such as the command-line tool, changes nothing); the next save renames it to
    // `keptAs` and then writes the new file.
    struct LoadReport
    {
        bool foreignFile = false;
        bool versionKnown = false;        // the file held 4 bytes of version
        std::int32_t foreignVersion = 0;  // valid when versionKnown
        std::string keptAs;               // the name the next save gives it
    };

    // Fills `record` with the defaults and the data folder's paths, then reads
    // the settings file over it and repairs out-of-range values. Returns true
    // when this is the first run (the file could not be opened). A file with
    // another version leaves the defaults and is not a first run. A file
    // shorter than the record overwrites exactly the bytes it holds; the
    // rest keeps its defaults (a numeric field cut in half is caught by the
    // repairs where one applies).
    // `asRead`, when given, receives the record as read, before the repairs: what this
    // instance found in the file, the base its later changes are measured from.
    static bool load(const DataFolder& folder, const std::string& userMusicFolder, SettingsRecord& record,
                     LoadReport* report = nullptr, SettingsRecord* asRead = nullptr);

    // Writes the version and the record through a temporary file in the same
    // folder that is renamed over the old one, so an interrupted save never
    // leaves a truncated file. A file there that this version cannot read is
    // first renamed (see LoadReport); when that fails nothing is written.
    // Creates the setup folder if missing. Returns false on failure; callers
    // may ignore it.
    static bool save(const DataFolder& folder, const SettingsRecord& record);

    // Saves one instance's changes into the file that other instances may have saved
    // since: every field where `current` differs from `base` (what this instance read, or
    // last saved) replaces that field of the file as it is now; every other byte, unnamed
    // ones included, stays as the file has it. A missing file, or one this version
    // cannot read (kept as `save` keeps it), gets `current` whole. Atomic as `save`;
    // saves in one process take turns.
    static bool saveChanges(const DataFolder& folder, const SettingsRecord& current, const SettingsRecord& base);

    // Whether any field of `current` differs from `base`.
    static bool hasChanges(const SettingsRecord& current, const SettingsRecord& base);

    // Centres the crossfader, marks the session as closed cleanly and turns
    // automix off. Copying the persistent mixer controls is the engine's job.
    static void prepareForShutdown(SettingsRecord& record);

    // Clamps the values that would make the engine misbehave back to their
    // defaults. Part of load; public so the engine can re-check a record.
    static void repair(SettingsRecord& record);
};

} // namespace pt
