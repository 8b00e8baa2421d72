// Several decks in one host share the data folder: the settings record, the default MIDI
// mapping and the script setup. Each engine writes back only what it changed, over what
// the others wrote meanwhile, and an engine that changed nothing leaves the files alone.
// Engines here are whole and headless, on one temporary data root.

#include "TempDataRoot.h"

#include "engine/DataFolder.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"
#include "midi/VirtualMidiPortSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

std::vector<char> bytesOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

SettingsRecord savedRecord (const DataFolder& folder)
{
    const auto bytes = bytesOf (folder.settingsFile());
    SettingsRecord r;
    if (bytes.size() == 4 + SettingsRecord::kSize)
        std::memcpy (r.data(), bytes.data() + 4, SettingsRecord::kSize);
    return r;
}

/** One plug-in instance: its own MIDI ports (two inputs the script can open) and engine. */
struct Instance
{
    explicit Instance (const TempDataRoot& root)
    {
        ports.addInput ("Pad In");
        ports.addInput ("Knobs In");
        auto options = root.options();
        options.midiPorts = &ports;
        engine = std::make_unique<Engine> (options);
    }

    Engine& operator*() { return *engine; }
    Engine* operator->() { return engine.get(); }
    void close() { engine.reset(); }

    VirtualMidiPortSystem ports;
    std::unique_ptr<Engine> engine;
};

/** The files of one data root as a previous session leaves them: settings, a mapping of
    two rows and a script setup that remembers one input. */
struct SharedData
{
    SharedData()
    {
        Instance seed (root);
        seed->setMasterVolume (0.8);
        seed->midiMapping().setRow (20, { 0x90, 20, 0, 0 });
        seed->midiMapping().setRow (21, { 0x90, 21, 0, 0 });
        seed->scriptEngine().enableInput ("Pad In", true);
        seed.close();
    }

    std::string settingsFile() const { return folder.settingsFile(); }
    std::string mappingFile() const { return folder.setup() + "/" + MidiMapping::kDefaultFileName; }
    std::string setupFile() const { return folder.scriptFiles() + "/" + MidiScriptEngine::kSetupFileName; }

    std::unique_ptr<juce::XmlElement> setup() const { return juce::parseXML (juce::File (juce::String (setupFile()))); }
    juce::StringArray setupInputs() const
    {
        juce::StringArray names;
        if (const auto xml = setup())
            for (const auto* e : xml->getChildWithTagNameIterator ("MIDIINPUT"))
                names.add (e->getStringAttribute ("name"));
        return names;
    }
    juce::String setupScript() const
    {
        const auto xml = setup();
        const auto* e = xml != nullptr ? xml->getChildByName ("script") : nullptr;
        return e != nullptr ? e->getStringAttribute ("file") : juce::String();
    }
    MidiMapping::Row mappingRow (int index) const
    {
        MidiMapping m;
        m.load (juce::File (juce::String (mappingFile())));
        return m.row (index);
    }

    TempDataRoot root;
    DataFolder folder { root.path() };
};

juce::File writeScriptFile (const TempDataRoot& root)
{
    const juce::File file (juce::String (root.path()) + "/deck-b.c");
    file.replaceWithText ("void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\n"
                          "void OnTimerCallback() {}\nvoid OnStart() {}\nvoid OnStop() {}\n");
    return file;
}

struct DestructionOrder
{
    const char* name;
    bool aFirst;
};

void PrintTo (const DestructionOrder& order, std::ostream* os) { *os << order.name; }

class TwoEnginesOnOneDataFolder : public ::testing::TestWithParam<DestructionOrder> {};

TEST_P (TwoEnginesOnOneDataFolder, EachChangesOneThingInSettingsMappingAndScriptSetupAndBothChangesSurvive)
{
    SharedData data;
    const auto script = writeScriptFile (data.root);
    {
        Instance a (data.root), b (data.root);
        ASSERT_FALSE (a->isFirstRun());
        ASSERT_EQ (a->scriptEngine().openInputNames(), juce::StringArray ("Pad In")) << "the setup was read";

        // Deck A: the master volume, a learned row and a removed one, one more script input.
        a->setMasterVolume (0.4);
        a->midiMapping().setRow (5, { 0xB0, 7, 0, 0 });
        a->midiMapping().forget (20);
        a->scriptEngine().enableInput ("Knobs In", true);

        // Deck B: the tempo range, a learned row and a changed one, its script, one input fewer.
        b->setTempoRangeIndex (3);
        b->midiMapping().setRow (9, { 0xB1, 3, 0, 0 });
        b->midiMapping().setControlType (21, 1);
        b->scriptEngine().enableInput ("Pad In", false);
        ASSERT_TRUE (b->scriptEngine().start (script, MidiScriptEngine::Threads::None));

        if (GetParam().aFirst)
        {
            a.close();
            b.close();
        }
        else
        {
            b.close();
            a.close();
        }
    }

    const auto saved = savedRecord (data.folder);
    EXPECT_EQ (saved.masterVolume(), 0.4) << "deck A's setting";
    EXPECT_EQ (saved.tempoRangeIndex(), 3) << "deck B's setting";
    EXPECT_EQ (saved.sessionEndMark(), 2);

    EXPECT_EQ (data.mappingRow (5), (MidiMapping::Row { 0xB0, 7, 0, 0 })) << "learned in A";
    EXPECT_EQ (data.mappingRow (20).status, 0) << "removed in A";
    EXPECT_EQ (data.mappingRow (9), (MidiMapping::Row { 0xB1, 3, 0, 0 })) << "learned in B";
    EXPECT_EQ (data.mappingRow (21), (MidiMapping::Row { 0x90, 21, 1, 0 })) << "changed in B";

    EXPECT_EQ (data.setupInputs(), juce::StringArray ("Knobs In")) << "added in A, dropped in B";
    EXPECT_EQ (data.setupScript(), script.getFullPathName()) << "started in B";
}

INSTANTIATE_TEST_SUITE_P (BothOrders, TwoEnginesOnOneDataFolder,
                          ::testing::Values (DestructionOrder { "AThenB", true }, DestructionOrder { "BThenA", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SharedDataFiles, AnEngineThatChangedNothingLeavesEveryFileByteForByte)
{
    SharedData data;

    // The files as an earlier session left them, then as another deck changed them while
    // this one ran; and a settings file written by a tool rather than a session, whose
    // timecode mode and "learned" speed hold values a session reads into other forms.
    struct Case { const char* name; bool toolWritten; bool otherDeckSaves; };
    for (const auto& c : { Case { "left by a session", false, false }, Case { "changed by another deck meanwhile", false, true },
                           Case { "written by a tool", true, false } })
    {
        SCOPED_TRACE (c.name);
        if (c.toolWritten)
        {
            SettingsRecord r;
            r.setSessionEndMark (2);
            r.setMasterVolume (0.6);
            ASSERT_EQ (r.deckTimecodeLearned(), 0.0f);
            ASSERT_TRUE (SettingsFile::save (data.folder, r));
        }

        Instance idle (data.root);
        if (c.otherDeckSaves)
        {
            Instance busy (data.root);
            busy->setMasterVolume (0.2);
            busy->midiMapping().setRow (7, { 0xB2, 1, 0, 0 });
            busy->scriptEngine().enableInput ("Knobs In", true);
        }
        const auto settings = bytesOf (data.settingsFile());
        const auto mapping = bytesOf (data.mappingFile());
        const auto setup = bytesOf (data.setupFile());
        ASSERT_FALSE (settings.empty());
        ASSERT_FALSE (mapping.empty());
        ASSERT_FALSE (setup.empty());

        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };
        for (int i = 0; i < 20; ++i)
            idle->processBlock (channels, 2, 512, 44100.0, HostPosition {});
        idle.close();

        EXPECT_EQ (bytesOf (data.settingsFile()), settings);
        EXPECT_EQ (bytesOf (data.mappingFile()), mapping);
        EXPECT_EQ (bytesOf (data.setupFile()), setup);
    }
}

TEST (SharedDataFiles, AnEngineThatChangedOneSettingDoesNotRevertAnotherThatTheOtherDeckSaved)
{
    SharedData data;
    Instance a (data.root), b (data.root);

    // B saves mid-session (its preferences window closing) a layout choice and a deck flag.
    b->settingsRecord().setLibraryFontSize (20);
    b->live().decks[0].quantise = 1;
    ASSERT_TRUE (b->saveSettings());

    // A changed one other field, saves, and closes: B's values stay, A's is there.
    a->settingsRecord().setShowTooltips (1);
    ASSERT_TRUE (a->saveSettings());
    a.close();
    auto saved = savedRecord (data.folder);
    EXPECT_EQ (saved.libraryFontSize(), 20);
    EXPECT_EQ (saved.deckQuantise(), 1);
    EXPECT_EQ (saved.showTooltips(), 1);
    EXPECT_EQ (saved.masterVolume(), 0.8) << "the earlier session's value, changed by neither";

    // B closes having changed nothing since its save: A's field is not put back.
    b.close();
    saved = savedRecord (data.folder);
    EXPECT_EQ (saved.showTooltips(), 1);
    EXPECT_EQ (saved.libraryFontSize(), 20);
}

// The settings file is written after the engine lock is released: while the save waits
// for the file system (here: a named pipe where the settings file was, which blocks the
// save's first open until someone opens its other end), another thread takes the lock.
TEST (SharedDataFiles, SavingSettingsWritesTheFileOutsideTheEngineLock)
{
    SharedData data;
    Instance deck (data.root);
    deck->setMasterVolume (0.3);

    const auto path = data.settingsFile();
    const auto original = bytesOf (path);
    ASSERT_EQ (std::remove (path.c_str()), 0);
    ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);

    bool saved = false;
    std::thread saver ([&] { saved = deck->saveSettings(); });

    // Opening the pipe's writing end returns once the save has opened its reading end,
    // that is while the save is at the file. (The deadline only guards against a hang.)
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_GE (writer, 0) << "the save never opened the settings file";

    const bool lockFree = deck->lock().tryEnter();
    if (lockFree)
        deck->lock().exit();

    // Put a real settings file back in the pipe's place and let the save go on.
    const auto back = path + ".back";
    std::ofstream (back, std::ios::binary).write (original.data(), std::streamsize (original.size()));
    ASSERT_EQ (std::rename (back.c_str(), path.c_str()), 0);
    ::close (writer);
    saver.join();

    EXPECT_TRUE (lockFree) << "the engine lock was held while the settings file was written";
    EXPECT_TRUE (saved);
    EXPECT_EQ (savedRecord (data.folder).masterVolume(), 0.3);
}

} // namespace
} // namespace pt
