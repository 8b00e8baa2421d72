#include "engine/SettingsFile.h"

#include "engine/DataFolder.h"
#include "engine/SettingsBounds.h"
#include "engine/SettingsRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace pt
{

namespace
{

constexpr std::size_t kVersionSize = 4;

std::array<std::uint8_t, kVersionSize> encodeVersion(std::int32_t version)
{
    const auto bits = static_cast<std::uint32_t>(version);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// NaN fails every comparison, so it is repaired too.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

// Reads until `size` bytes or end of file; returns the count read.
std::size_t readFully(int fd, std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeFully(int fd, const std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ensureFolder(const std::string& path)
{
    struct stat st {};
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Several plug-in instances in one process may save at the same moment:
// each save gets its own temporary name.
std::string temporaryNameFor(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    return target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

// What is at `path` now, as far as keeping the user's file is concerned.
struct Existing
{
    bool present = false;
    bool regular = false;        // a plain file (a folder in its place is left alone)
    bool ours = false;           // holds our version number, or is empty
    bool versionKnown = false;
    std::int32_t version = 0;
};

Existing inspect(const std::string& path)
{
    Existing e;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return e;
    e.present = true;
    e.regular = S_ISREG(st.st_mode);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return e;
    std::array<std::uint8_t, kVersionSize> version{};
    const std::size_t got = readFully(fd, version.data(), version.size());
    ::close(fd);

    if (got == 0 && S_ISREG(st.st_mode))
    {
        e.ours = true;  // an empty file holds nothing to keep (a crash while creating it)
        return e;
    }
    if (got == version.size())
    {
        e.versionKnown = true;
        e.version = static_cast<std::int32_t>(std::uint32_t(version[0]) | std::uint32_t(version[1]) << 8 |
                                              std::uint32_t(version[2]) << 16 | std::uint32_t(version[3]) << 24);
        e.ours = version == encodeVersion(SettingsFile::kVersion) && S_ISREG(st.st_mode);
    }
    return e;
}

// "platterama_mini.set.v2400" for another version, ".unreadable" when there is no
// version to name; numbered when that name is taken.
std::string keptNameFor(const std::string& path, const Existing& e)
{
    const std::string base = path + (e.versionKnown ? ".v" + std::to_string(e.version) : std::string(".unreadable"));
    std::string name = base;
    struct stat st {};
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Moves a file this version cannot read out of the way; false when one is there and
// could not be moved, so that the caller does not write over it.
bool keepForeignFile(const std::string& path)
{
    const Existing e = inspect(path);
    if (!e.present || e.ours || !e.regular)
        return true;  // nothing to keep; what is not a file makes the rename fail instead
    return std::rename(path.c_str(), keptNameFor(path, e).c_str()) == 0;
}

// The version and the record through a temporary file in the same folder that is renamed
// over the target, so an interrupted save never leaves a truncated file.
bool writeImage(const std::string& target, const SettingsRecord& record)
{
    const std::string temporary = temporaryNameFor(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const auto version = encodeVersion(SettingsFile::kVersion);
    bool ok = writeFully(fd, version.data(), version.size()) && writeFully(fd, record.data(), SettingsRecord::kSize);
    // The data must be on disk before the rename makes it the settings file.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace

bool SettingsFile::load(const DataFolder& folder, const std::string& userMusicFolder, SettingsRecord& record,
                        LoadReport* report, SettingsRecord* asRead)
{
    record.reset();

    record.setMusicFolder(folder.audio());
    record.setSamplesFolder(folder.samples());
    record.setMidiFilesFolder(folder.midiFiles());
    record.setPlaylistsFolder(folder.playlists());
    record.setGatewarpFolder(folder.gatewarpFiles());
    record.setZezezevavFolder(folder.zezezevavFiles());
    record.setVstPluginPath(folder.vstPluginPath());
    record.setItunesLibraryFile(userMusicFolder + "/iTunes/iTunes Music Library.xml");
    record.setRecordingPath(folder.recordingFile());
    record.setControlCdFile(folder.controlCdFile());

    bool firstRun = true;
    const int fd = ::open(folder.settingsFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        firstRun = false;
        std::array<std::uint8_t, kVersionSize> version{};
        if (readFully(fd, version.data(), version.size()) == version.size() && version == encodeVersion(kVersion))
        {
            // Read into a scratch image so that only the bytes really read
            // replace the defaults.
            std::array<std::uint8_t, SettingsRecord::kSize> image{};
            const std::size_t got = readFully(fd, image.data(), image.size());
            std::memcpy(record.data(), image.data(), got);
        }
        ::close(fd);
    }

    if (asRead != nullptr)
        *asRead = record;
    repair(record);

    if (report != nullptr)
    {
        *report = LoadReport{};
        const Existing e = inspect(folder.settingsFile());
        if (e.present && e.regular && !e.ours)
        {
            report->foreignFile = true;
            report->versionKnown = e.versionKnown;
            report->foreignVersion = e.version;
            report->keptAs = keptNameFor(folder.settingsFile(), e);
        }
    }
    return firstRun;
}

void SettingsFile::repair(SettingsRecord& record)
{
    const double volume = record.masterVolume();
    if (!(volume > 0.0 && volume <= 1.0))
        record.setMasterVolume(1.0);
    if (record.libraryFontSize() < 12 || record.libraryFontSize() > 22)
        record.setLibraryFontSize(16);
    if (!within(record.deckInputThroughGain(), 0.0, 4.0))
        record.setDeckInputThroughGain(1.0);
    if (!within(record.deckTimecodeRumble(), 0.0, 1.0))
        record.setDeckTimecodeRumble(0.32f);
    if (!within(record.deckTimecodeGain(), 0.0, 4.0))
        record.setDeckTimecodeGain(1.0);
    SettingsBounds::apply(record);
}

bool SettingsFile::save(const DataFolder& folder, const SettingsRecord& record)
{
    if (!ensureFolder(folder.setup()))
        return false;
    const std::string target = folder.settingsFile();
    if (!keepForeignFile(target))
        return false;
    return writeImage(target, record);
}

bool SettingsFile::saveChanges(const DataFolder& folder, const SettingsRecord& current, const SettingsRecord& base)
{
    // Instances in one process take turns, so that none reads the file while another is
    // between its read and its rename.
    static std::mutex oneWriterAtATime;
    const std::lock_guard<std::mutex> turn(oneWriterAtATime);

    if (!ensureFolder(folder.setup()))
        return false;
    const std::string target = folder.settingsFile();
    if (!keepForeignFile(target))
        return false;

    // Our own file as it is now, read over our record where it is short; a file that is
    // gone (or was just kept) leaves our record whole.
    SettingsRecord merged = current;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        std::array<std::uint8_t, kVersionSize> version{};
        if (readFully(fd, version.data(), version.size()) == version.size() && version == encodeVersion(kVersion))
        {
            std::array<std::uint8_t, SettingsRecord::kSize> image{};
            const std::size_t got = readFully(fd, image.data(), image.size());
            std::memcpy(merged.data(), image.data(), got);
        }
        ::close(fd);
    }
    for (const auto& field : SettingsRecord::fields())
        if (!SettingsRecord::sameField(current, base, field))
            std::memcpy(merged.data() + field.offset, current.data() + field.offset, field.size);
    return writeImage(target, merged);
}

bool SettingsFile::hasChanges(const SettingsRecord& current, const SettingsRecord& base)
{
    for (const auto& field : SettingsRecord::fields())
        if (!SettingsRecord::sameField(current, base, field))
            return true;
    return false;
}

void SettingsFile::prepareForShutdown(SettingsRecord& record)
{
    record.setCrossfaderPosition(0.5);
    record.setSessionEndMark(2);
    record.setAutomixActive(0);
}

} // namespace pt
