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
            writeUnlocked ([&] (Engine& en) { en.vstSlot (i)->setApplyToMaster (toMaster[size_t (i)].getToggleState()); });
        };
        addAndMakeVisible (b);
    }
}

VstPluginsPreferencesPage::~VstPluginsPreferencesPage()
{
    scanner->cancelScan();
    scanner->waitForScanToEnd (-1);
    scanner->drainMessages();
    if (engine != nullptr)
    {
        // The slots choose from what the scan found from now on; the file keeps it, with
        // the master switches, for the next start.
        engine->setKnownPlugins (scanner->knownPlugins());
        engine->saveKnownPlugins();
    }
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
