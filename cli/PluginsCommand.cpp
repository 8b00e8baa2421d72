/*
 * Backs the plugins subcommand. "list" prints the saved plug-in list as a table, and "scan" runs
 * each plug-in file found through a separate scanner executable and merges the results into the
 * list file. The scanner reports to TerminalScanListener, which prints log lines and turns a hang
 * notice into a question to a HeadlessUserPrompt whose answer can ask the scanner to skip. The
 * saved list is read before either action; during a scan it is updated in memory while per-file
 * changes are collected for the final merge.
 */
#include "cli/PluginsCommand.h"

#include "engine/DataFolder.h"
#include "engine/UserPrompt.h"
#include "plugins/IPCPluginScanner.h"
#include "plugins/PluginFolders.h"
#include "plugins/PluginsTableText.h"

#include <algorithm>
#include <vector>

namespace pt::cli
{

namespace
{
    constexpr const char* kUsage = "usage: platterama plugins scan [--no-skip] [FOLDER...]\n"
                                   "       platterama plugins list\n"
                                   "  A plug-in that keeps the scanner busy for 10 s is skipped (recorded CRASHED)\n"
                                   "  unless --no-skip is given; one that silences the scanner for 5 s always is.\n";

    /** Shows the scan on the terminal; the hang box becomes a question to the prompt, whose
        OK is "Skip". */
    class TerminalScanListener final : public IPCPluginScanner_Listener
    {
    public:
        TerminalScanListener (std::ostream& o, UserPrompt& p) : out (o), prompt (p) {}
        // This is set after the scanner is built, because the scanner takes the listener first;
        // while it is null, a skip answer does nothing.
        IPCPluginScanner* scanner = nullptr;

        void scanLogLine (const juce::String& text) override { out << "  " << text << "\n" << std::flush; }
        void hangBoxVisible (bool shown) override
        {
            if (! shown)
                return;
            // OK means skip, which asks the scanner to give up on the current plug-in; Cancel
            // leaves the scan waiting.
            prompt.askOkCancel ("Skip", IPCPluginScanner::kHangText, [this] (bool skip)
            {
                if (skip && scanner != nullptr)
                    scanner->requestSkip();
            });
        }
        void fileScanned (const juce::String&, const juce::String&) override {}

    private:
        std::ostream& out;
        UserPrompt& prompt;
    };

    juce::File listFile (const DataFolder& folder)
    {
        return juce::File (juce::String (DataFolder::join (folder.setup(), "vst_plugins_list.xml")));
    }

    void printTable (const KnownPlugins& list, std::ostream& out)
    {
        const auto columns = PluginsTableText::columns();
        std::vector<int> widths;
        for (int c = 0; c < columns.size(); ++c)
        {
            int w = columns[c].length();
            for (const auto& p : list)
                w = std::max (w, PluginsTableText::cell (p, c).length());
            // Each column is as wide as its widest cell, header included, but never wider than 48
            // characters; longer text is cut.
            widths.push_back (std::min (w, 48));
        }
        // row takes a function from column index to text, so the header and every plug-in share
        // one layout; trailing spaces are trimmed on each line.
        const auto row = [&] (auto text)
        {
            juce::String line;
            for (int c = 0; c < columns.size(); ++c)
                line << text (c).substring (0, widths[size_t (c)]).paddedRight (' ', widths[size_t (c)]) << "  ";
            out << line.trimEnd() << "\n";
        };
        row ([&] (int c) { return columns[c]; });
        for (const auto& p : list)
            row ([&] (int c) { return PluginsTableText::cell (p, c); });
    }
} // namespace

int runPlugins (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    const DataFolder folder;
    const auto file = listFile (folder);
    KnownPlugins known;
    KnownPluginsFile::read (file, known);

    if (args.size() == 1 && args[0] == "list")
    {
        printTable (known, out);
        return 0;
    }
    if (args.isEmpty() || args[0] != "scan")
    {
        err << kUsage;
        return 2;
    }

    // skipHung is handed to the headless prompt that answers the hang question; --no-skip turns it
    // off.
    bool skipHung = true;
    juce::StringArray folders;
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--no-skip")
            skipHung = false;
        else
            folders.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i]).getFullPathName());
    }
    // Without folder arguments, the default plug-in folders derived from the data folder's plug-in
    // path are scanned.
    if (folders.isEmpty())
        folders = PluginFolders::defaults (juce::String (folder.vstPlugins()));

    const auto files = PluginFolders::findFiles (folders);
    out << "scanning " << files.size() << " files in " << folders.joinIntoString (", ") << "\n";

    HeadlessUserPrompt prompt (skipHung);
    TerminalScanListener listener (out, prompt);
    IPCPluginScanner scanner (IPCPluginScanner::defaultScannerExecutable(), true, listener);
    listener.scanner = &scanner;

    KnownPlugins found;
    KnownPluginsChanges changes;
    int done = 0;
    for (const auto& f : files)
    {
        out << "[" << ++done << "/" << files.size() << "] scanning " << f.getFileName() << "\n" << std::flush;
        const auto entries = scanner.scanFile (f);
        // This is checked after every file: if the scanner can't run, the command stops before the
        // list file is written.
        if (const auto missing = scanner.scannerUnavailable(); missing.isNotEmpty())
        {
            // Nothing was learnt: the list keeps every row it had.
            err << "platterama: " << missing << "; the list of plug-ins is kept as it was\n";
            return 1;
        }
        // Both the in-memory list and the change set get this file's entries, which replace
        // whatever that file had before.
        KnownPluginsFile::replaceFile (known, f.getFullPathName(), entries);
        changes.setFile (f.getFullPathName(), entries);
        // found holds only this run's results, and those are what the printed table shows.
        found.insert (found.end(), entries.begin(), entries.end());
    }
    scanner.finish();

    printTable (found, out);
    // Another instance may have written the list meanwhile: only the files scanned here
    // are replaced in it.
    if (! KnownPluginsFile::merge (file, changes, known))
    {
        err << "platterama: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    // The count covers the entries found in this run, not the whole merged list.
    out << found.size() << " plug-ins, list in " << file.getFullPathName() << "\n";
    return 0;
}

} // namespace pt::cli
