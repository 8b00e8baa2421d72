// The list file that several instances share: a writer replaces only the rows and switches
// it changed, whatever another instance wrote since, and a list it cannot read is never
// lost, however many times that happens.

#include "plugins/KnownPluginsFile.h"
#include "tests/plugins/KnownRow.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace pt
{
namespace
{

juce::String stateOf (const KnownPlugins& list, const juce::String& name)
{
    for (const auto& p : list)
        if (p.description.name == name)
            return verifiedText (p.state);
    return "absent";
}

TEST (KnownListFile, InstancesClosingInEitherOrderKeepEachOthersRowsAndSwitches)
{
    // Both instances read A, B and C as OK at start. The first rescans A (now FAILED) and
    // moves switch 0; the second rescans C (now two plug-ins) and moves switch 3. Whichever
    // closes first, the file ends with both changes and B as it was.
    const KnownPlugins atStart { test::knownRow ("/p/a.so", "A", ScanState::Ok), test::knownRow ("/p/b.so", "B", ScanState::Ok),
                                 test::knownRow ("/p/c.so", "C", ScanState::Ok) };
    KnownPluginsChanges first, second;
    first.setFile ("/p/a.so", { test::knownRow ("/p/a.so", "A", ScanState::Failed) });
    first.setRouting (0, true);
    second.setFile ("/p/c.so", { test::knownRow ("/p/c.so", "C1", ScanState::Ok), test::knownRow ("/p/c.so", "C2", ScanState::Crashed) });
    second.setRouting (3, true);

    for (const bool firstClosesFirst : { true, false })
    {
        test::TempFolder folder ("pt-known-list");
        const juce::File file (juce::String (folder / KnownPluginsFile::kFileName));
        const MasterRouting startSwitches { false, true, false, false };
        ASSERT_TRUE (KnownPluginsFile::write (file, atStart, &startSwitches));

        const auto* one = firstClosesFirst ? &first : &second;
        const auto* two = firstClosesFirst ? &second : &first;
        ASSERT_TRUE (KnownPluginsFile::merge (file, *one, atStart));
        KnownPlugins merged;
        ASSERT_TRUE (KnownPluginsFile::merge (file, *two, atStart, &merged));

        KnownPlugins back;
        MasterRouting switches {};
        ASSERT_TRUE (KnownPluginsFile::read (file, back, &switches));
        EXPECT_EQ (back.size(), 4u);
        EXPECT_EQ (stateOf (back, "A"), "FAILED");
        EXPECT_EQ (stateOf (back, "B"), "OK");
        EXPECT_EQ (stateOf (back, "C"), "absent");
        EXPECT_EQ (stateOf (back, "C1"), "OK");
        EXPECT_EQ (stateOf (back, "C2"), "CRASHED");
        EXPECT_EQ (switches, (MasterRouting { true, true, false, true }));
        EXPECT_EQ (merged.size(), back.size()) << "the caller gets the list it wrote";
    }
}

TEST (KnownListFile, AnInstanceThatChangedNothingWritesNothing)
{
    test::TempFolder folder ("pt-known-list");
    const juce::File file (juce::String (folder / KnownPluginsFile::kFileName));
    ASSERT_TRUE (KnownPluginsFile::write (file, { test::knownRow ("/p/new.so", "New", ScanState::Ok) }));
    const auto before = file.loadFileAsString();

    KnownPlugins merged;
    ASSERT_TRUE (KnownPluginsFile::merge (file, {}, { test::knownRow ("/p/stale.so", "Stale", ScanState::Ok) }, &merged));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (stateOf (merged, "New"), "OK") << "it learns what the file holds now";
}

std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    if (! f.loadFileAsData (m))
        return "(missing)";
    return std::string (static_cast<const char*> (m.getData()), m.getSize());
}

TEST (KnownListFile, EveryUnreadableListIsKeptUnderItsOwnNumber)
{
    test::TempFolder folder ("pt-known-list");
    const juce::File file (juce::String (folder / KnownPluginsFile::kFileName));
    const juce::String base = file.getFullPathName() + ".unreadable";
    const std::string damaged[] = { "<pluginList><KNOWNPLUGINS>cut off", "<otherProgram/>", "\xff\xfe not text",
                                    "plain text, no list" };

    for (int i = 0; i < 3; ++i)
    {
        file.replaceWithData (damaged[i].data(), damaged[i].size());
        ASSERT_TRUE (KnownPluginsFile::write (file, { test::knownRow ("/p/a.so", "A", ScanState::Ok) }));
    }
    // A merge over a damaged file keeps that one too, and starts from the caller's list.
    file.replaceWithData (damaged[3].data(), damaged[3].size());
    KnownPluginsChanges changes;
    changes.setFile ("/p/b.so", { test::knownRow ("/p/b.so", "B", ScanState::Ok) });
    ASSERT_TRUE (KnownPluginsFile::merge (file, changes, { test::knownRow ("/p/a.so", "A", ScanState::Ok) }));

    EXPECT_EQ (bytesOf (juce::File (base)), damaged[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (bytesOf (juce::File (base + "-" + juce::String (i + 1))), damaged[i]) << "copy " << i + 1;
    EXPECT_FALSE (juce::File (base + "-5").exists());

    KnownPlugins back;
    ASSERT_TRUE (KnownPluginsFile::read (file, back));
    EXPECT_EQ (stateOf (back, "A"), "OK");
    EXPECT_EQ (stateOf (back, "B"), "OK");
}

TEST (KnownListFile, NothingIsWrittenWhenTheUnreadableListCannotBeKept)
{
    // A copy that cannot be made (here the disk takes no file over 16 KB, as a full disk
    // would refuse it) must not be followed by the write: the damaged list is the only
    // copy of what the user had, and the earlier copy stays as it was.
    test::TempFolder folder ("pt-known-list");
    const juce::File file (juce::String (folder / KnownPluginsFile::kFileName));
    const juce::String damaged = "<pluginList>" + juce::String::repeatedString ("x", 64 * 1024);
    file.replaceWithText (damaged);
    const juce::File earlier (file.getFullPathName() + ".unreadable");
    earlier.replaceWithText ("an earlier copy");

    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const bool written = KnownPluginsFile::write (file, { test::knownRow ("/p/a.so", "A", ScanState::Ok) });
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (written);
    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_EQ (earlier.loadFileAsString(), "an earlier copy");
    EXPECT_FALSE (juce::File (file.getFullPathName() + ".unreadable-2").exists()) << "no partial copy is left";
}

} // namespace
} // namespace pt
