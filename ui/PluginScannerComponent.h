#pragma once
// The scan panel of the VST Plugins page: the plug-in folder, "Scan & Verify" and
// "Cancel", the file in work ("scanning " + name), the results table and the hang box.
//
// The scan runs on a ScanThread; what it finds reaches this component as ScanMessage
// objects in a small locked queue that a timer (or a test) drains on the message thread,
// so the table and the hang box only ever change there.
//
// The component keeps which files its scans changed (knownChanges()), so that the page
// writes back only those rows into the list another instance may have changed since.
// A scan that cannot start the scanner changes no row: it stops, says why in the status
// line and hands the reason to onNotice.
//
// Threads: message thread, except the ScanThread inside.

#include "plugins/IPCPluginScanner.h"
#include "ui/HangingPluginComponent.h"
#include "ui/PluginsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pt
{

/** What the scan thread tells the panel. */
struct ScanMessage
{
    enum class Kind { Scanning, Log, HangShown, HangHidden, FileDone, Finished, ScannerMissing } kind;
    juce::String text;      // file name, log line, "canceled"/"done", or why the scanner is missing
    KnownPlugins entries;   // FileDone
};

class PluginScannerComponent final : public juce::Component, private juce::Timer
{
public:
    PluginScannerComponent (juce::File scannerExecutable, juce::StringArray folders, KnownPlugins known,
                            IPCPluginScanner::Timing timing = {});
    ~PluginScannerComponent() override;

    void startScan();     // "Scan & Verify"
    void cancelScan();    // "Cancel": stops after the current file
    /** Stops at once: the file in work is abandoned and the scanner child killed (the page
        closing). */
    void stopScan();
    bool isScanning() const;
    /** Tests: waits for the scan thread to end (false on time-out). */
    bool waitForScanToEnd (int milliseconds);
    /** Applies the scan thread's messages; the timer calls it. */
    void drainMessages();

    const KnownPlugins& knownPlugins() const noexcept { return known; }
    /** The rows the scans of this component replaced, file by file. */
    const KnownPluginsChanges& knownChanges() const noexcept { return changes; }
    /** The scanner process of the scan in work (-1: none). Tests. */
    pid_t scannerProcess() const;

    /** A notice for the user (title, text): the scanner could not be started. */
    std::function<void (const juce::String&, const juce::String&)> onNotice;
    juce::String statusText() const { return status.getText(); }
    bool isHangBoxVisible() const { return hangBox.isVisible(); }
    HangingPluginComponent& hangingBox() noexcept { return hangBox; }
    PluginsTable& resultsTable() noexcept { return table; }
    juce::ComboBox& folderBox() noexcept { return folders; }
    juce::ToggleButton& disablePopupsButton() noexcept { return disablePopups; }
    juce::TextButton& scanButton() noexcept { return scan; }
    juce::TextButton& cancelButton() noexcept { return cancel; }

    void resized() override;

private:
    class ScanThread;
    void timerCallback() override { drainMessages(); }
    void post (ScanMessage message);
    void chooseFolder();

    juce::File scanner;
    IPCPluginScanner::Timing timing;
    KnownPlugins known;
    KnownPluginsChanges changes;

    juce::ComboBox folders { "pluginFolder" };
    juce::TextButton scan { "Scan & Verify" };
    juce::TextButton cancel { "Cancel" };
    juce::ToggleButton disablePopups { "Disable plugin popups" };
    juce::Label status { "scanStatus" };
    PluginsTable table;
    HangingPluginComponent hangBox;
    std::unique_ptr<juce::FileChooser> chooser;

    std::mutex queueLock;
    std::deque<ScanMessage> queue;
    std::unique_ptr<ScanThread> thread;
};

} // namespace pt
