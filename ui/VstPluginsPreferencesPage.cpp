#include "ui/VstPluginsPreferencesPage.h"

#include "plugins/PluginFolders.h"

namespace pt
{

VstPluginsPreferencesPage::VstPluginsPreferencesPage (Engine* e, IPCPluginScanner::Timing timing)
    : PreferencesPage ("VstPluginsPreferencesPage", e)
{
    KnownPlugins known;
    juce::StringArray folders;
    if (engine != nullptr)
    {
        known = engine->knownPlugins();
        folders = PluginFolders::defaults (juce::String (engine->dataFolder().vstPlugins()));
        // The system folder comes first when it is there, as the default to scan.
        const juce::String preferred (engine->dataFolder().vstPluginPath());
        folders.removeString (preferred);
        folders.insert (0, preferred);
    }
    scanner = std::make_unique<PluginScannerComponent> (IPCPluginScanner::defaultScannerExecutable(), folders,
                                                        std::move (known), timing);
    scanner->onNotice = [this] (const juce::String& title, const juce::String& text)
    {
        if (engine != nullptr)
            engine->notifyUser (title, text);
    };
    addAndMakeVisible (*scanner);
    addAndMakeVisible (routing);

    for (int i = 0; i < 4; ++i)
    {
        auto& b = toMaster[size_t (i)];
        b.setButtonText ("Apply VST slot " + juce::String::charToString (juce::juce_wchar ('A' + i)) + " to master output");
        if (engine != nullptr)
            b.setToggleState (engine->vstSlot (i)->appliesToMaster(), juce::dontSendNotification);
        b.onClick = [this, i]
        {
            const bool applied = toMaster[size_t (i)].getToggleState();
            switchesMoved[size_t (i)] = applied ? 1 : 0;
            writeUnlocked ([&] (Engine& en) { en.vstSlot (i)->setApplyToMaster (applied); });
        };
        addAndMakeVisible (b);
    }
}

VstPluginsPreferencesPage::~VstPluginsPreferencesPage()
{
    // A scan in work is abandoned, its scanner killed: a hanging plug-in cannot hold the
    // editor. The stop is heard within a poll; the bound is only a guard.
    scanner->stopScan();
    if (! scanner->waitForScanToEnd (5000))
        juce::Logger::writeToLog ("VST Plugins: the scan thread is slow to stop");
    scanner->drainMessages();
    if (engine == nullptr)
        return;

    auto changes = scanner->knownChanges();
    changes.routing = switchesMoved;
    if (changes.isEmpty())
        return;   // another instance may have written the file since: leave it be
    // The slots choose from the merged list from now on; the file keeps it for the next
    // start, with what other instances wrote meanwhile.
    KnownPlugins merged;
    if (! KnownPluginsFile::merge (engine->knownPluginsFile(), changes, scanner->knownPlugins(), &merged))
        engine->notifyUser ("VST Plugins", "The list of plug-ins could not be saved: "
                                               + engine->knownPluginsFile().getFullPathName());
    engine->setKnownPlugins (std::move (merged));
}

void VstPluginsPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (6);
    auto bottom = r.removeFromBottom (4 * 22 + 24);
    routing.setBounds (bottom);
    auto inner = bottom.reduced (10).withTrimmedTop (10);
    for (auto& b : toMaster)
        b.setBounds (inner.removeFromTop (22));
    scanner->setBounds (r);
}

} // namespace pt
