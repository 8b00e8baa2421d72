// A shell library (one file holding several plug-ins, built by the tests: see
// fixtures/ShellPlugin.c): the scan reports each plug-in as its own row, the list file keeps
// them apart, and a slot creates the very plug-in it was asked for, by the known list, by
// name or by uid, and keeps it across a save and restore of the deck.

#include "plugins/IPCPluginScanner.h"
#include "plugins/KnownPluginsFile.h"
#include "plugins/PT_VST_SLOT.h"
#include "plugins/VstSlotState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace pt
{
namespace
{

const juce::String kShell = juce::String (PT_TEST_VST_DIR) + "/shell/libpt_test_vst_shell.so";
const juce::File kScanner (PT_SCANNER_EXE);

struct SubPlugin
{
    const char* name;
    int uid, ins, outs;
    juce::StringArray parameters;
    float outLeft, outRight;   // for an input of 0.4 left, 0.2 right
};

// What fixtures/ShellPlugin.c holds: every field differs between the three.
const SubPlugin kSubs[] = {
    { "Shell Halver", 0x50745361, 2, 2, { "Gain" }, 0.2f, 0.1f },
    { "Shell Mono Sum", 0x50745362, 2, 1, {}, 0.3f, 0.3f },
    { "Shell Inverter", 0x50745363, 1, 2, { "Depth", "Tone" }, -0.4f, -0.4f },
};

struct QuietListener final : IPCPluginScanner_Listener
{
    juce::StringArray lines;
    void scanLogLine (const juce::String& text) override { lines.add (text); }
    void hangBoxVisible (bool) override {}
    void fileScanned (const juce::String&, const juce::String&) override {}
};

/** What the slot (on, fully wet) makes of a steady 0.4 / 0.2 once its ramps have settled. */
std::pair<float, float> steadyOutput (PT_VST_SLOT& slot)
{
    slot.setOn (1.0);
    slot.setDryWet (1.0);
    std::vector<float> l (256), r (256);
    for (int block = 0; block < 3; ++block)
    {
        std::fill (l.begin(), l.end(), 0.4f);
        std::fill (r.begin(), r.end(), 0.2f);
        slot.process (l.data(), r.data(), 256);
    }
    return { l.back(), r.back() };
}

void expectRuns (PT_VST_SLOT& slot, const SubPlugin& sub)
{
    EXPECT_EQ (slot.pluginName(), sub.name);
    EXPECT_EQ (slot.parameterNames(), sub.parameters) << sub.name;
    const auto [left, right] = steadyOutput (slot);
    EXPECT_NEAR (left, sub.outLeft, 1.0e-6f) << sub.name;
    EXPECT_NEAR (right, sub.outRight, 1.0e-6f) << sub.name;
}

TEST (ShellPlugin, ScanListsEachPluginAsItsOwnRowAndEachRowLoadsItsOwnPlugin)
{
    ASSERT_TRUE (juce::File (kShell).existsAsFile()) << kShell;
    QuietListener listener;
    IPCPluginScanner scanner (kScanner, true, listener);
    const auto entries = scanner.scanFile (juce::File (kShell));
    scanner.finish();

    ASSERT_EQ (entries.size(), std::size (kSubs)) << listener.lines.joinIntoString ("\n");
    for (const auto& sub : kSubs)
    {
        const auto row = std::find_if (entries.begin(), entries.end(),
                                       [&] (const KnownPlugin& p) { return p.description.name == sub.name; });
        ASSERT_NE (row, entries.end()) << sub.name;
        const auto& d = row->description;
        EXPECT_EQ (verifiedText (row->state), "OK") << sub.name;
        EXPECT_EQ (d.uniqueId, sub.uid) << sub.name;
        EXPECT_EQ (d.numInputChannels, sub.ins) << sub.name;
        EXPECT_EQ (d.numOutputChannels, sub.outs) << sub.name;
        EXPECT_EQ (d.manufacturerName, "Platterama Tests");
        EXPECT_EQ (d.fileOrIdentifier, kShell);
        EXPECT_NE (d.category, "Shell") << "a row is a plug-in, never the shell itself";
    }

    // The list file keeps the rows apart, and the row read back creates its own plug-in.
    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (KnownPluginsFile::write (file, entries));
    KnownPlugins back;
    ASSERT_TRUE (KnownPluginsFile::read (file, back));
    file.deleteFile();
    ASSERT_EQ (back.size(), entries.size());
    for (const auto& sub : kSubs)
    {
        juce::PluginDescription d;
        ASSERT_TRUE (KnownPluginsFile::find (back, sub.name, d)) << sub.name;
        EXPECT_EQ (d.uniqueId, sub.uid);
        EXPECT_EQ (d.numInputChannels, sub.ins);
        EXPECT_EQ (d.numOutputChannels, sub.outs);

        PT_VST_SLOT slot;
        slot.prepare (44100.0, 512);
        juce::String error;
        ASSERT_TRUE (slot.load (d, error)) << error;
        expectRuns (slot, sub);
    }
}

TEST (ShellPlugin, ASlotLoadsTheNamedPluginOfAShellFile)
{
    struct Case { juce::String key; const SubPlugin& expect; };
    const Case cases[] = {
        { "Shell Mono Sum", kSubs[1] },
        { "shell inverter", kSubs[2] },                             // names ignore case
        { juce::String::toHexString (kSubs[2].uid), kSubs[2] },    // the uid as the list writes it
        { "50745361", kSubs[0] },
        { "", kSubs[0] },                                          // the first plug-in, not the shell
    };
    for (const auto& c : cases)
    {
        PT_VST_SLOT slot;
        slot.prepare (44100.0, 512);
        juce::String error;
        ASSERT_TRUE (slot.loadFile (kShell, error, c.key)) << c.key << ": " << error;
        expectRuns (slot, c.expect);
    }

    // A name the shell does not hold loads nothing and leaves the slot's plug-in in place.
    PT_VST_SLOT slot;
    slot.prepare (44100.0, 512);
    juce::String error;
    ASSERT_TRUE (slot.loadFile (kShell, error, "Shell Inverter")) << error;
    EXPECT_FALSE (slot.loadFile (kShell, error, "Shell Doubler"));
    EXPECT_TRUE (error.contains ("Shell Doubler")) << error;
    expectRuns (slot, kSubs[2]);
}

TEST (ShellPlugin, ARestoredDeckGetsTheSamePluginOfTheShell)
{
    PT_VST_SLOT saved;
    saved.prepare (44100.0, 512);
    juce::String error;
    ASSERT_TRUE (saved.loadFile (kShell, error, "Shell Inverter")) << error;
    const auto state = VstSlotState::save (saved);
    ASSERT_NE (state, nullptr);

    // The list that vouches for restored plug-ins learns the shell from the scanner first.
    const auto list = juce::File::createTempFile (".xml");
    setenv ("PLATTERAMA_SCANNER", PT_SCANNER_EXE, 1);
    PT_VST_SLOT restored;
    restored.prepare (44100.0, 512);
    restored.setKnownPluginsFile (list);
    const bool ok = VstSlotState::restore (restored, *state, error);
    unsetenv ("PLATTERAMA_SCANNER");
    KnownPlugins rows;
    KnownPluginsFile::read (list, rows);
    list.deleteFile();
    ASSERT_TRUE (ok) << error;
    expectRuns (restored, kSubs[2]);
    EXPECT_EQ (rows.size(), std::size (kSubs));
}

TEST (ShellPlugin, SlotsLoadingAtOnceEachGetTheirOwnPlugin)
{
    // Two decks restored at once, say: each slot loads from its own thread, and each must
    // end up with the plug-in of the shell it asked for, never the other's. This thread
    // is the framework's message thread meanwhile, as the editor's is in the program
    // (instances made elsewhere are freed there).
    auto* messages = juce::MessageManager::getInstance();
    messages->setCurrentThreadAsMessageThread();
    PT_VST_SLOT slots[2];
    const SubPlugin* wanted[2] = { &kSubs[0], &kSubs[2] };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> loaders;
    for (int k = 0; k < 2; ++k)
        loaders.emplace_back ([&, k]
        {
            auto& slot = slots[k];
            slot.prepare (44100.0, 512);
            for (int i = 0; i < 20; ++i)
            {
                juce::String error;
                if (! slot.loadFile (kShell, error, wanted[k]->name) || slot.parameterNames() != wanted[k]->parameters)
                    ++wrong;
                slot.collectGarbage();
            }
        });
    std::thread watcher ([&]
    {
        for (auto& t : loaders)
            t.join();
        messages->stopDispatchLoop();
    });
    messages->runDispatchLoop();
    watcher.join();
    EXPECT_EQ (wrong.load(), 0);
    for (int k = 0; k < 2; ++k)
        expectRuns (slots[k], *wanted[k]);
}

} // namespace
} // namespace pt
