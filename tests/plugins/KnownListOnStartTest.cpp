// The known-plugins list and the "Apply VST slot X to master output" switches: kept in
// "vst_plugins_list.xml", read into the engine when it starts, acted on by the slots, and
// kept by a writer (a command-line scan) that does not own them.

#include "tests/engine/TempDataRoot.h"

#include "plugins/KnownPluginsFile.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

KnownPlugins onePlugin (const juce::String& name)
{
    KnownPlugin p;
    p.description.name = name;
    p.description.pluginFormatName = "VST";
    p.description.fileOrIdentifier = "/usr/lib/vst/" + name + ".so";
    p.state = ScanState::Ok;
    return { p };
}

TEST (KnownListOnStart, TheEngineReadsTheListAndTheMasterSwitchesAndSavesThemBack)
{
    TempDataRoot root;
    juce::File listFile;
    {
        Engine engine (root.options());
        listFile = engine.knownPluginsFile();
        EXPECT_TRUE (engine.knownPlugins().empty());
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (engine.vstSlot (i)->appliesToMaster());
    }

    const MasterRouting routing { true, false, false, true };
    ASSERT_TRUE (KnownPluginsFile::write (listFile, onePlugin ("Reverb"), &routing));
    {
        Engine engine (root.options());
        ASSERT_EQ (engine.knownPlugins().size(), 1u);
        EXPECT_EQ (engine.knownPlugins()[0].description.name, "Reverb");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (engine.vstSlot (i)->appliesToMaster(), routing[size_t (i)]) << "slot " << i;

        // What the preferences page does when it closes.
        engine.vstSlot (0)->setApplyToMaster (false);
        engine.vstSlot (2)->setApplyToMaster (true);
        engine.setKnownPlugins (onePlugin ("Delay"));
        ASSERT_TRUE (engine.saveKnownPlugins());
    }

    KnownPlugins back;
    MasterRouting saved {};
    ASSERT_TRUE (KnownPluginsFile::read (listFile, back, &saved));
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (back[0].description.name, "Delay");
    EXPECT_EQ (saved, (MasterRouting { false, false, true, true }));
}

TEST (KnownListOnStart, AScanThatWritesOnlyTheListKeepsTheSwitches)
{
    const auto file = juce::File::createTempFile (".xml");
    const MasterRouting routing { false, true, false, false };
    ASSERT_TRUE (KnownPluginsFile::write (file, onePlugin ("A"), &routing));
    ASSERT_TRUE (KnownPluginsFile::write (file, onePlugin ("B")));   // no switches given

    KnownPlugins back;
    MasterRouting read {};
    ASSERT_TRUE (KnownPluginsFile::read (file, back, &read));
    EXPECT_EQ (back[0].description.name, "B");
    EXPECT_EQ (read, routing);
    file.deleteFile();
}

} // namespace
} // namespace pt
