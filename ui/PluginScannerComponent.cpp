/*
 * Scans one chosen folder for plug-ins on a worker thread through an IPCPluginScanner and shows
 * the known plug-ins in a table. ScanThread walks the folder's files and posts ScanMessage values
 * into a deque guarded by a mutex. drainMessages takes the whole queue and applies it on the
 * calling thread: it updates the status text, the hang box, the known list and the change record.
 * Only one scan runs at a time, and a new scan first destroys the old thread.
 */
#include "ui/PluginScannerComponent.h"

#include "plugins/PluginFolders.h"

namespace pt
{

//==============================================================================
class PluginScannerComponent::ScanThread final : public juce::Thread, private IPCPluginScanner_Listener
{
public:
    // The worker builds its own scanner from the owner's scanner executable and timing, and
    // registers itself as that scanner's listener.
    ScanThread (PluginScannerComponent& o, juce::File folder, bool popupsDisabled)
        : juce::Thread ("ScanThread"), owner (o), root (std::move (folder)),
          scanner (o.scanner, popupsDisabled, *this, o.timing)
    {
    }

    ~ScanThread() override
    {
        // Every wait of the scanner hears the stop, so this returns within a poll.
        scanner.requestStop();
        // A timeout of -1 waits until the thread has exited.
        stopThread (-1);
    }

    void requestSkip() { scanner.requestSkip(); }
    // Unlike cancelScan, which only sets the exit flag so the loop stops between files, this also
    // asks the scanner to stop the file in work.
    void requestStop()
    {
        signalThreadShouldExit();
        scanner.requestStop();
    }
    pid_t scannerProcess() const { return scanner.scannerProcess(); }

    void run() override
    {
        const auto files = PluginFolders::findFiles ({ root.getFullPathName() });
        for (const auto& f : files)
        {
            if (threadShouldExit())
                break;
            owner.post ({ ScanMessage::Kind::Scanning, f.getFileName(), {} });
            // scanFile blocks until the file is done, skipped or stopped.
            auto entries = scanner.scanFile (f);
            if (const auto missing = scanner.scannerUnavailable(); missing.isNotEmpty())
            {
                // Nothing was learnt of this file, and nothing will be of the next: the
                // list keeps what it had.
                owner.post ({ ScanMessage::Kind::ScannerMissing, missing, {} });
                // Returns without finish() and without a Finished message; ScannerMissing is the
                // last message posted.
                return;
            }
            // Files that yield no entries post nothing, so their old entries in the known list are
            // not replaced.
            if (! entries.empty())
                owner.post ({ ScanMessage::Kind::FileDone, f.getFullPathName(), std::move (entries) });
        }
        scanner.finish();
        // The status reads "canceled" when an exit was requested, even if the last file completed.
        owner.post ({ ScanMessage::Kind::Finished, threadShouldExit() ? "canceled" : "done", {} });
    }

private:
    void scanLogLine (const juce::String& text) override { owner.post ({ ScanMessage::Kind::Log, text, {} }); }
    void hangBoxVisible (bool shown) override
    {
        owner.post ({ shown ? ScanMessage::Kind::HangShown : ScanMessage::Kind::HangHidden, {}, {} });
    }
    void fileScanned (const juce::String&, const juce::String&) override {}

    PluginScannerComponent& owner;
    juce::File root;
    IPCPluginScanner scanner;
};

//==============================================================================
PluginScannerComponent::PluginScannerComponent (juce::File exe, juce::StringArray folderChoices, KnownPlugins list,
                                                IPCPluginScanner::Timing t)
    : scanner (std::move (exe)), timing (t), known (std::move (list))
{
    setName ("PluginScannerComponent");
    // Offered folders get ids from 1 in order. Id 1000 is kept for the item that opens the folder
    // chooser.
    int id = 1;
    for (const auto& f : folderChoices)
        if (PluginFolders::isOffered (f))
            folders.addItem (f, id++);
    folders.addItem ("Choose plugin dir!", 1000);
    // Selects the first offered folder without notification. If no folder is offered, the first
    // item is the chooser item, and it does not open the chooser here.
    folders.setSelectedItemIndex (0, juce::dontSendNotification);
    folders.onChange = [this] { if (folders.getSelectedId() == 1000) chooseFolder(); };

    disablePopups.setToggleState (true, juce::dontSendNotification);
    scan.onClick = [this] { startScan(); };
    cancel.onClick = [this] { cancelScan(); };
    // Skip affects only the file in work; with no thread it does nothing.
    hangBox.onSkip = [this] { if (thread != nullptr) thread->requestSkip(); };
    table.setPlugins (known);

    for (juce::Component* c : { (juce::Component*) &folders, (juce::Component*) &scan, (juce::Component*) &cancel,
                                (juce::Component*) &disablePopups, (juce::Component*) &status, (juce::Component*) &table })
        addAndMakeVisible (c);
    addChildComponent (hangBox);
    startTimer (100);
}

PluginScannerComponent::~PluginScannerComponent()
{
    stopTimer();
    // Resetting the thread runs its destructor, which stops the scanner and waits for the thread
    // to exit.
    thread.reset();   // stops after the file in work
}

void PluginScannerComponent::chooseFolder()
{
    // The chooser is kept as a member so it stays alive while the asynchronous dialog is open.
    chooser = std::make_unique<juce::FileChooser> ("Choose plugin dir!", juce::File ("/usr/lib/vst"));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::Component::SafePointer<PluginScannerComponent> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr)
                                  return;
                              const auto dir = fc.getResult();
                              auto& box = safe->folders;
                              // A directory that is not offered, or a cancelled choice, selects
                              // the first item again.
                              if (dir.isDirectory() && PluginFolders::isOffered (dir.getFullPathName()))
                              {
                                  box.addItem (dir.getFullPathName(), box.getNumItems() + 1);
                                  box.setText (dir.getFullPathName(), juce::dontSendNotification);
                              }
                              else
                              {
                                  box.setSelectedItemIndex (0, juce::dontSendNotification);
                              }
                          });
}

void PluginScannerComponent::startScan()
{
    if (isScanning())
        return;
    thread.reset();
    // The folder is read from the combo box text, which may be a folder added through the chooser.
    const juce::File folder (folders.getText());
    status.setText ("scanning " + folder.getFullPathName(), juce::dontSendNotification);
    thread = std::make_unique<ScanThread> (*this, folder, disablePopups.getToggleState());
    thread->startThread();
}

void PluginScannerComponent::cancelScan()
{
    if (thread != nullptr)
        thread->signalThreadShouldExit();
}

void PluginScannerComponent::stopScan()
{
    if (thread != nullptr)
        thread->requestStop();
}

pid_t PluginScannerComponent::scannerProcess() const { return thread != nullptr ? thread->scannerProcess() : -1; }

bool PluginScannerComponent::isScanning() const { return thread != nullptr && thread->isThreadRunning(); }

bool PluginScannerComponent::waitForScanToEnd (int ms)
{
    // With no thread there is nothing to wait for, so this returns true.
    return thread == nullptr || thread->waitForThreadToExit (ms);
}

// Called from the worker thread; the lock is held only for the push.
void PluginScannerComponent::post (ScanMessage message)
{
    std::lock_guard<std::mutex> g (queueLock);
    queue.push_back (std::move (message));
}

void PluginScannerComponent::drainMessages()
{
    std::deque<ScanMessage> taken;
    {
        std::lock_guard<std::mutex> g (queueLock);
        // Swapping the queues keeps the lock short. Messages posted while these are handled wait
        // for the next drain.
        taken.swap (queue);
    }
    bool listChanged = false;
    for (auto& m : taken)
    {
        switch (m.kind)
        {
            case ScanMessage::Kind::Scanning: status.setText ("scanning " + m.text, juce::dontSendNotification); break;
            case ScanMessage::Kind::Log: break;
            case ScanMessage::Kind::HangShown: hangBox.setVisible (true); break;
            case ScanMessage::Kind::HangHidden: hangBox.setVisible (false); break;
            case ScanMessage::Kind::FileDone:
                // The file's entries in the known list are replaced and recorded in the changes;
                // the table is reloaded once per drain.
                KnownPluginsFile::replaceFile (known, m.text, m.entries);
                changes.setFile (m.text, m.entries);
                listChanged = true;
                break;
            case ScanMessage::Kind::ScannerMissing:
                status.setText ("scanner missing: the list is kept as it was (" + m.text + ")", juce::dontSendNotification);
                hangBox.setVisible (false);
                if (onNotice)
                    onNotice ("VST Plugins", "The plug-ins cannot be verified: " + m.text
                                                 + ". The list of known plug-ins is kept as it was.");
                break;
            case ScanMessage::Kind::Finished:
                status.setText (m.text, juce::dontSendNotification);
                hangBox.setVisible (false);
                break;
        }
    }
    if (listChanged)
        table.setPlugins (known);
}

void PluginScannerComponent::resized()
{
    // The top strip is 24 px: the folder box takes half, Scan 100 px, Cancel 70 px, the checkbox
    // the rest. Below it the status is 20 px, the table takes the remainder, and the hang box is
    // centred at up to 360 by 90.
    auto r = getLocalBounds().reduced (4);
    auto top = r.removeFromTop (24);
    folders.setBounds (top.removeFromLeft (top.getWidth() / 2));
    scan.setBounds (top.removeFromLeft (100).reduced (2, 0));
    cancel.setBounds (top.removeFromLeft (70).reduced (2, 0));
    disablePopups.setBounds (top);
    status.setBounds (r.removeFromTop (20));
    table.setBounds (r);
    hangBox.setBounds (r.withSizeKeepingCentre (std::min (r.getWidth(), 360), 90));
}

} // namespace pt
