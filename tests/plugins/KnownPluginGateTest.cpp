// A deck restored from a saved state (a host's project) or named on a command line loads a
// plug-in into this process only when the known-plugins list holds it as OK: a file the
// list does not know is scanned out of process first, and one that crashes the scanner
// then stays out of the slot instead of taking the host down.

#include "tests/engine/TempDataRoot.h"

#include "plugins/KnownPluginGate.h"
#include "plugins/PT_VST_SLOT.h"
#include "plugins/VstSlotState.h"
#include "tests/plugins/KnownRow.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pt
{
namespace
{

const juce::String kEq = PT_SYSTEM_VST_DIR "/3BandEQ-vst.so";
const juce::String kReverb = PT_SYSTEM_VST_DIR "/MVerb-vst.so";
const juce::String kComp = PT_SYSTEM_VST_DIR "/ZamComp-vst.so";
const juce::String kCrash = PT_TEST_VST_DIR "/crash/libpt_test_vst_crash.so";

std::unique_ptr<juce::XmlElement> slotElement (const juce::String& file)
{
    auto e = std::make_unique<juce::XmlElement> (VstSlotState::kTag);
    e->setAttribute ("file", file);
    e->setAttribute ("on", 1.0);
    return e;
}

/** A data folder with its list file, and the scanner the program would find beside it. */
class RestoredSlotGate : public ::testing::Test
{
protected:
    void SetUp() override { setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1); }
    void TearDown() override { unsetenv ("PLATTERAMA_SCANNER"); }

    KnownPlugins listed() const
    {
        KnownPlugins back;
        KnownPluginsFile::read (list, back);
        return back;
    }
    juce::String stateOf (const juce::String& file) const
    {
        for (const auto& p : listed())
            if (p.description.fileOrIdentifier == file)
                return verifiedText (p.state);
        return "absent";
    }

    test::TempFolder folder { "pt-gate" };
    const juce::File list { juce::String (folder / KnownPluginsFile::kFileName) };
};

TEST_F (RestoredSlotGate, ARestoredSlotLoadsOnlyWhatTheListHoldsAsOk)
{
    // The list knows the EQ as OK and the reverb as FAILED (a scan that went wrong once:
    // the file itself would load, which shows the list is what decides).
    ASSERT_TRUE (KnownPluginsFile::write (list, { test::knownRow (kEq, "3 Band EQ", ScanState::Ok),
                                                  test::knownRow (kReverb, "MVerb", ScanState::Failed) }));

    struct Case { juce::String file; bool loads; const char* rowAfter; const char* errorSays; };
    const Case cases[] = {
        { kEq, true, "OK", "" },
        { kReverb, false, "FAILED", "FAILED" },
        { kComp, true, "OK", "" },                          // new: scanned first, then loaded
        { kCrash, false, "CRASHED", "CRASHED" },            // new: the scan crashes, not this process
        { "/nonexistent/Gone-vst.so", false, "absent", "not there" },
    };
    for (const auto& c : cases)
    {
        PT_VST_SLOT slot;
        slot.setKnownPluginsFile (list);
        juce::String why;
        EXPECT_EQ (VstSlotState::restore (slot, *slotElement (c.file), why), c.loads) << c.file << ": " << why;
        EXPECT_EQ (slot.hasPlugin(), c.loads) << c.file;
        if (c.loads)
            EXPECT_EQ (slot.pluginFile(), c.file);
        else
            EXPECT_TRUE (why.contains (c.errorSays)) << why;
        EXPECT_EQ (stateOf (c.file), c.rowAfter) << c.file;
    }
    EXPECT_EQ (stateOf (kEq), "OK") << "rows the checks did not scan are kept";
}

TEST_F (RestoredSlotGate, AFileChangedSinceItsScanIsScannedAgain)
{
    // The list holds a file as OK from its scan; then another library is put in its place.
    const juce::File plugin (juce::String (folder / "Effect.so"));
    ASSERT_TRUE (juce::File (kEq).copyFileTo (plugin));
    juce::PluginDescription d;
    juce::String error;
    ASSERT_TRUE (KnownPluginGate::admit (list, plugin.getFullPathName(), {}, d, error)) << error;
    ASSERT_EQ (stateOf (plugin.getFullPathName()), "OK");

    ASSERT_TRUE (juce::File (kCrash).copyFileTo (plugin));
    plugin.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    PT_VST_SLOT slot;
    slot.setKnownPluginsFile (list);
    EXPECT_FALSE (VstSlotState::restore (slot, *slotElement (plugin.getFullPathName()), error));
    EXPECT_FALSE (slot.hasPlugin());
    EXPECT_EQ (stateOf (plugin.getFullPathName()), "CRASHED");
}

TEST_F (RestoredSlotGate, WithoutAListOrAScannerNoUnknownPluginIsLoaded)
{
    juce::String error;
    PT_VST_SLOT unlisted;   // nobody told it which list vouches for plug-ins
    EXPECT_FALSE (VstSlotState::restore (unlisted, *slotElement (kEq), error));
    EXPECT_FALSE (unlisted.hasPlugin());

    // With the scanner gone, a plug-in the list knows as OK still loads; a new one does not.
    juce::PluginDescription eq;
    ASSERT_TRUE (KnownPluginGate::admit (list, kEq, {}, eq, error)) << error;
    setenv ("PLATTERAMA_SCANNER", "/nonexistent/CX-plugin-scanner", 1);
    PT_VST_SLOT slot;
    slot.setKnownPluginsFile (list);
    EXPECT_TRUE (VstSlotState::restore (slot, *slotElement (kEq), error)) << error;
    PT_VST_SLOT other;
    other.setKnownPluginsFile (list);
    error.clear();
    EXPECT_FALSE (VstSlotState::restore (other, *slotElement (kReverb), error));
    EXPECT_FALSE (other.hasPlugin());
    EXPECT_TRUE (error.contains ("could not be checked")) << error;
    EXPECT_TRUE (error.contains ("scanner is missing")) << error;
    EXPECT_EQ (stateOf (kReverb), "absent") << "nothing is recorded of a file nobody scanned";
}

TEST (KnownPluginGateInEngine, EverySlotOfTheEngineChecksAgainstItsListFile)
{
    TempDataRoot root;
    Engine engine (root.options());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (engine.vstSlot (i)->knownPluginsFile(), engine.knownPluginsFile()) << "slot " << i;
}

} // namespace
} // namespace pt
