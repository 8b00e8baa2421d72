#pragma once
// The known-plugins list and its file "vst_plugins_list.xml": a `pluginList` root
// (version 2000) holding a KNOWNPLUGINS document, one PLUGIN element per plug-in with the
// framework's attributes, plus "verified" for how its last scan went. Beside it, the
// four "Apply VST slot X to master output" switches of the same preferences page
// (`master_routing`).
//
// Several plug-in instances (and the command-line tool) share the file, so a writer that
// read it at start-up merges: it re-reads the file and replaces only the rows and switches
// it changed itself, leaving what another instance wrote since.
//
// Threads: control threads only (file access).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <vector>

namespace pt
{

/** How the scanner fared with a plug-in; the "Verified" column shows these texts. */
enum class ScanState { NotVerified, Ok, Failed, Crashed };
juce::String verifiedText (ScanState state);   // "No", "OK", "FAILED", "CRASHED"

/** True when `nameOrUid` is the plug-in's name or descriptive name (ignoring case) or its
    uid written in hex, as the list file and the slot's saved state write it. */
bool namesPlugin (const juce::PluginDescription& d, const juce::String& nameOrUid);

struct KnownPlugin
{
    juce::PluginDescription description;
    ScanState state = ScanState::NotVerified;
    int latency = 0;   // samples, as the scanner's instance reported it
};

using KnownPlugins = std::vector<KnownPlugin>;
/** "Apply VST slot A..D to master output". */
using MasterRouting = std::array<bool, 4>;

/** What one instance changed in the list: the rows of each file it scanned again (no rows:
    the file holds no plug-in now) and the master switches it moved. */
struct KnownPluginsChanges
{
    std::map<juce::String, KnownPlugins> files;
    std::array<int, 4> routing { -1, -1, -1, -1 };   // -1 untouched, else 0 or 1

    void setFile (const juce::String& file, KnownPlugins rows) { files[file] = std::move (rows); }
    void setRouting (int slot, bool applied) { routing.at (size_t (slot)) = applied ? 1 : 0; }
    bool isEmpty() const noexcept;
};

struct KnownPluginsFile
{
    static constexpr const char* kFileName = "vst_plugins_list.xml";

    /** A KNOWNPLUGINS document of `plugins` (what the scanner's result is turned into). */
    static std::unique_ptr<juce::XmlElement> toXml (const KnownPlugins& plugins);
    /** The PLUGIN children of a KNOWNPLUGINS element. */
    static KnownPlugins fromXml (const juce::XmlElement& knownPlugins);

    /** Reads `file`. A missing or unreadable file, or one whose root is not "pluginList",
        gives an empty list and false. */
    static bool read (const juce::File& file, KnownPlugins& out, MasterRouting* routing = nullptr);

    /** Writes through a temporary file renamed into place. A file there that cannot be
        read as a list is first copied beside it, to the first free name of ".unreadable",
        ".unreadable-2", ".unreadable-3"...; when that copy fails nothing is written and
        the result is false. Without `routing` (a scan from the command line) the file's
        switches are kept. */
    static bool write (const juce::File& file, const KnownPlugins& plugins, const MasterRouting* routing = nullptr);

    /** Re-reads `file` and writes it back with the rows of each file in `changes` replaced
        and the switches it moved set; every other row and switch stays as the file has it.
        A file that cannot be read as a list is kept (as write() keeps it) and `fallback`
        (the caller's whole list) is the base instead. Empty `changes`: nothing is written.
        `merged` receives the list as written (or as read, when nothing was). */
    static bool merge (const juce::File& file, const KnownPluginsChanges& changes, const KnownPlugins& fallback,
                       KnownPlugins* merged = nullptr);

    /** Replaces every entry of `file` in `list` by `entries` (a rescan of one file). */
    static void replaceFile (KnownPlugins& list, const juce::String& file, const KnownPlugins& entries);

    /** The known, loadable plug-in whose name (or file name without extension, or uid in
        hex as the list writes it) is `nameOrFile`, ignoring case. */
    static bool find (const KnownPlugins& list, const juce::String& nameOrFile, juce::PluginDescription& out);
};

} // namespace pt
