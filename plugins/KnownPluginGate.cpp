/*
 * Decides whether a plug-in may be created in this process. It looks the file up in the
 * known-plugins list and, when the list has no rows for it or the file changed since its scan,
 * scans it out of process with a throwaway scanner whose listener presses Skip as soon as the hang
 * box would show. The new rows are merged into the list file and then decide: only an OK row is
 * admitted.
 */
#include "plugins/KnownPluginGate.h"

#include <algorithm>

namespace pt
{

namespace
{
    /** Nobody answers the hang box here (a project is being opened): a plug-in that keeps
        the scanner busy past the box's time is skipped, and so recorded as crashed. */
    struct UnattendedScan final : IPCPluginScanner_Listener
    {
        // Set after the scanner is built, since scanner and listener refer to each other; while it
        // is null no skip is requested.
        IPCPluginScanner* scanner = nullptr;
        void scanLogLine (const juce::String& text) override { juce::Logger::writeToLog ("plug-in check: " + text); }
        void hangBoxVisible (bool shown) override
        {
            if (shown && scanner != nullptr)
                scanner->requestSkip();
        }
        void fileScanned (const juce::String&, const juce::String&) override {}
    };

    // Matches fileOrIdentifier exactly, so the path must be spelled as the list stores it.
    KnownPlugins rowsOf (const KnownPlugins& list, const juce::String& file)
    {
        KnownPlugins rows;
        std::copy_if (list.begin(), list.end(), std::back_inserter (rows),
                      [&] (const KnownPlugin& p) { return p.description.fileOrIdentifier == file; });
        return rows;
    }

    /** A row scanned from another build of the file is no word on this one. */
    bool changedSinceScan (const KnownPlugins& rows, const juce::File& file)
    {
        // The caller has checked that rows is not empty; only the first row's time is compared,
        // and a zero time counts as unchanged.
        const auto scanned = rows.front().description.lastFileModTime;
        return scanned.toMilliseconds() != 0 && scanned != file.getLastModificationTime();
    }
} // namespace

bool KnownPluginGate::admit (const juce::File& listFile, const juce::String& pluginFile, const juce::String& nameOrUid,
                             juce::PluginDescription& out, juce::String& error, const juce::File& scannerExecutable,
                             IPCPluginScanner::Timing timing)
{
    // A default-constructed File means no list was given.
    if (listFile == juce::File())
    {
        error = "no list of known plug-ins to check " + pluginFile + " against; it is not loaded";
        return false;
    }
    const juce::File file (pluginFile);
    if (! juce::File::isAbsolutePath (pluginFile) || ! file.existsAsFile())
    {
        error = "the plug-in " + pluginFile + " is not there";
        return false;
    }

    KnownPlugins list;
    // A missing or unreadable list reads as empty, so the file is then scanned.
    KnownPluginsFile::read (listFile, list);
    auto rows = rowsOf (list, pluginFile);
    if (rows.empty() || changedSinceScan (rows, file))
    {
        UnattendedScan listener;
        timing.waitAfterKillMs = 0;   // no next file to wait for
        IPCPluginScanner scanner (scannerExecutable, true, listener, timing);
        listener.scanner = &scanner;
        rows = scanner.scanFile (file);
        scanner.finish();
        // Checked before emptiness: both give no rows, but only this case means the file was never
        // judged.
        if (const auto missing = scanner.scannerUnavailable(); missing.isNotEmpty())
        {
            error = "the plug-in " + pluginFile + " is not loaded: it could not be checked first (" + missing + ")";
            return false;
        }
        if (rows.empty())
        {
            error = pluginFile + " holds no VST 2 plug-in";
            return false;
        }
        KnownPluginsChanges changes;
        changes.setFile (pluginFile, rows);
        KnownPluginsFile::merge (listFile, changes, list);   // the decision below stands even if this fails
    }

    // An empty nameOrUid takes the first row; namesPlugin() returns false for empty text, hence
    // the separate test.
    const auto named = [&] (const KnownPlugin& p) { return nameOrUid.isEmpty() || namesPlugin (p.description, nameOrUid); };
    const auto row = std::find_if (rows.begin(), rows.end(), named);
    if (row == rows.end())
    {
        error = "no plug-in named " + nameOrUid + " in " + pluginFile;
        return false;
    }
    // FAILED, CRASHED and unverified rows are all refused, with the state's text in the error.
    if (row->state != ScanState::Ok)
    {
        error = "the plug-in " + row->description.name + " (" + pluginFile + ") is not loaded: "
                + (row->state == ScanState::NotVerified ? juce::String ("the plug-in scanner has not verified it")
                                                        : "the plug-in scanner found it " + verifiedText (row->state));
        return false;
    }
    out = row->description;
    return true;
}

} // namespace pt
