/*
 * Tests MidiMapping, a table of rows that each tie one command index to a MIDI status and data
 * byte with a control type. dispatch turns a matching message into set calls on a MappedCommands;
 * here that is the recording FakeMappedCommands, whose get answers 0.5, so each expected value is
 * traced from that level. Further tests cover learning a row from the next message, reading,
 * saving and loading the XML file, and the editor's message text and categories. The last tests
 * cover the shared working file, where loadShared records a base and saveShared merges this
 * instance's changes into what the file holds.
 */
#include "FakeMappedCommands.h"

#include "midi/MidiMapping.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pt
{
namespace
{

// What one message value does to one command under one control type (the fake's `get`
// answers 0.5; for Pitch that is the stored, inverted value).
struct ConversionCase
{
    MappedKind kind;
    ControlType type;
    int value;
    bool calls;
    // Expected arguments of the single set call; param2 and param3 stay 1 except for Jog, which
    // passes its two weights.
    float setValue = 0.0f, param2 = 1.0f, param3 = 1.0f;
};

// Short names keep the table compact; each one is cast to int to fill a row's type field.
constexpr auto D = ControlType::Default, I = ControlType::Invert, E = ControlType::Encoder, EI = ControlType::EncoderInvert;

// Encoders look only at the side of 64: 65 and 64 both step up (0.5 + 0.05 = 0.55) and 63 steps
// down. Key tuning's 70 is still one step of 0.1 / 24, while Jog alone uses the distance (70 - 64
// = 6). For Pitch the fake's 0.5 reads back as 1 - 0.5 = 0.5, so one step up gives 0.5005.
const ConversionCase conversionCases[] = {
    // Buttons and toggles pass the raw value (the command set acts on > 0); "Invert" gives
    // 1 - raw, so a release (0) becomes 1 and a press (127) becomes -126.
    { MappedKind::Button, D, 127, true, 127.0f },   { MappedKind::Button, D, 0, true, 0.0f },
    { MappedKind::Button, I, 0, true, 1.0f },       { MappedKind::Button, I, 127, true, -126.0f },
    { MappedKind::Button, E, 5, true, 5.0f },       { MappedKind::Toggle, I, 64, true, -63.0f },
    { MappedKind::PitchReset, D, 127, true, 127.0f },
    { MappedKind::Hold, D, 100, true, 100.0f },     { MappedKind::Hold, I, 0, true, 1.0f },
    // Levels: value / 127, inverted 1 - level; encoders step 0.05 from the current level.
    { MappedKind::Continuous, D, 127, true, 1.0f }, { MappedKind::Continuous, I, 127, true, 0.0f },
    { MappedKind::Continuous, D, 0, true, 0.0f },   { MappedKind::Continuous, E, 65, true, 0.55f },
    { MappedKind::Continuous, E, 63, true, 0.45f }, { MappedKind::Continuous, EI, 65, true, 0.45f },
    { MappedKind::Continuous, EI, 63, true, 0.55f }, { MappedKind::Continuous, E, 64, true, 0.55f },
    // Pitch: an encoder moves the fader's value (1 - stored) by 0.0005.
    { MappedKind::Pitch, D, 127, true, 1.0f },      { MappedKind::Pitch, I, 127, true, 0.0f },
    { MappedKind::Pitch, E, 65, true, 0.5005f },    { MappedKind::Pitch, EI, 65, true, 0.4995f },
    // Key tuning: an encoder moves the shift by 0.1 semitone, a level step of 0.1 / 24.
    { MappedKind::KeyTuning, D, 0, true, 0.0f },    { MappedKind::KeyTuning, E, 70, true, 0.5f + 0.1f / 24.0f },
    { MappedKind::KeyTuning, EI, 70, true, 0.5f - 0.1f / 24.0f },
    // Seek: absolute only.
    { MappedKind::Seek, D, 127, true, 1.0f },       { MappedKind::Seek, I, 127, true, 0.0f },
    { MappedKind::Seek, E, 65, false },             { MappedKind::Seek, EI, 65, false },
    // Steppers: one step by the direction (64 forward, 0 back); both inverted types turn it.
    { MappedKind::Stepper, D, 64, true, 64.0f },    { MappedKind::Stepper, D, 63, true, 0.0f },
    { MappedKind::Stepper, E, 1, true, 0.0f },      { MappedKind::Stepper, I, 64, true, 0.0f },
    { MappedKind::Stepper, EI, 64, true, 0.0f },    { MappedKind::Stepper, EI, 3, true, 64.0f },
    // Jog: the signed delta from 64 with the weights 0.01 and 0.1; "Encoder Invert" turns it.
    { MappedKind::Jog, D, 70, true, 6.0f, 0.01f, 0.1f }, { MappedKind::Jog, D, 10, true, -54.0f, 0.01f, 0.1f },
    { MappedKind::Jog, E, 65, true, 1.0f, 0.01f, 0.1f }, { MappedKind::Jog, I, 63, true, -1.0f, 0.01f, 0.1f },
    { MappedKind::Jog, EI, 70, true, -6.0f, 0.01f, 0.1f },
};

TEST (MidiMappingDispatch, ConvertsEachKindUnderEachControlType)
{
    for (const auto& c : conversionCases)
    {
        // A fresh command set and mapping for each case, so calls holds only this case's set. Row
        // 7 gets the case's kind and is matched by status 0xB0 and data 1, with the control type
        // in the row's third field.
        FakeMappedCommands commands;
        commands.define (7, c.kind, "X");
        MidiMapping mapping;
        mapping.setRow (7, { 0xB0, 1, int (c.type), 0 });
        mapping.dispatch ({ 0xB0, 1, std::uint8_t (c.value) }, commands);

        SCOPED_TRACE (testing::Message() << "kind " << int (c.kind) << " type " << int (c.type) << " value " << c.value);
        ASSERT_EQ (commands.calls.size(), c.calls ? 1u : 0u);
        if (! c.calls)
            continue;
        EXPECT_EQ (commands.calls[0].index, 7);
        // Compared with a tolerance, since values such as 0.5 + 0.1 / 24 come from float
        // arithmetic.
        EXPECT_NEAR (commands.calls[0].value, c.setValue, 1e-5);
        EXPECT_FLOAT_EQ (commands.calls[0].param2, c.param2);
        EXPECT_FLOAT_EQ (commands.calls[0].param3, c.param3);
    }
}

TEST (MidiMappingDispatch, RunsEveryMatchingRowInIndexOrderAndNothingForStatusZero)
{
    FakeMappedCommands commands;
    MidiMapping mapping;
    mapping.setRow (300, { 0xB2, 7, 0, 0 });
    mapping.setRow (12, { 0xB2, 7, 0, 0 });
    mapping.setRow (13, { 0xB2, 8, 0, 0 });    // other controller
    mapping.setRow (14, { 0xB3, 7, 0, 0 });    // other channel
    // A message runs every row whose status and data both match, in rising row index: row 12 runs
    // before row 300 although 300 was set first. The rows with another controller or another
    // channel stay silent.
    mapping.dispatch ({ 0xB2, 7, 90 }, commands);
    ASSERT_EQ (commands.calls.size(), 2u);
    EXPECT_EQ (commands.calls[0].index, 12);
    EXPECT_EQ (commands.calls[1].index, 300);

    // Every other row is empty (status 0, data 0): a zero word matches none of them.
    commands.calls.clear();
    mapping.dispatch ({ 0, 0, 0 }, commands);
    EXPECT_TRUE (commands.calls.empty());
}

TEST (MidiMappingLearn, CapturesTheNextMessageIntoTheArmedRowAndDisarms)
{
    MidiMapping mapping;
    mapping.setRow (221, { 0xB0, 20, int (ControlType::Encoder), 0 });
    // setLearnIndex only picks the row; nothing is captured until armLearn is called.
    mapping.setLearnIndex (221);

    EXPECT_FALSE (mapping.captureLearn ({ 0x90, 36, 127 }));   // not armed
    mapping.armLearn (true);
    EXPECT_FALSE (mapping.captureLearn ({ 0, 0, 0 }));         // status 0 is never learned
    EXPECT_TRUE (mapping.isLearnArmed());
    // The first message with a nonzero status overwrites the row's status and data, resets its
    // type from Encoder to Default, and disarms learning. The next message is therefore refused
    // and leaves the row as it is.
    EXPECT_TRUE (mapping.captureLearn ({ 0xB1, 9, 64 }));
    EXPECT_FALSE (mapping.isLearnArmed());
    EXPECT_EQ (mapping.row (221), (MidiMapping::Row { 0xB1, 9, 0, 0 }));   // replaced, type back to Default
    EXPECT_FALSE (mapping.captureLearn ({ 0xB2, 1, 1 }));
    EXPECT_EQ (mapping.row (221).status, 0xB1);
}

TEST (MidiMappingFile, ReadsClampsSkipsAndKeepsUnmentionedRows)
{
    MidiMapping mapping;
    mapping.setRow (5, { 0x90, 1, 0, 0 });
    // res0 fills the type, clamped to 3, and res1 of 9 leaves the fourth field 0. An element not
    // named value is still read, with status 300 clamped to 255 and negatives raised to 0. Ids 0
    // and 466 and a missing id set no row, and version 1 is accepted.
    auto xml = juce::parseXML ("<midiMapping version=\"1\" name=\"x\"><controls>"
                               "<value id=\"1\" status=\"144\" data=\"36\" res0=\"7\" res1=\"9\"/>"
                               "<other id=\"2\" status=\"300\" data=\"-4\" res0=\"-1\"/>"
                               "<value id=\"0\" status=\"176\" data=\"1\"/>"
                               "<value id=\"466\" status=\"176\" data=\"1\"/>"
                               "<value status=\"176\" data=\"1\"/>"
                               "</controls></midiMapping>");
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (mapping.readXml (*xml));
    EXPECT_EQ (mapping.row (1), (MidiMapping::Row { 144, 36, 3, 0 }));
    EXPECT_EQ (mapping.row (2), (MidiMapping::Row { 255, 0, 0, 0 }));
    EXPECT_EQ (mapping.row (0), MidiMapping::Row {});
    // Row 5 is not mentioned in the file, so reading leaves its earlier value.
    EXPECT_EQ (mapping.row (5), (MidiMapping::Row { 0x90, 1, 0, 0 }));
}

TEST (MidiMappingFile, SavesAllRowsAndLoadsThemBackWhileUnreadableFilesChangeNothing)
{
    juce::TemporaryFile temp (".xml");
    MidiMapping mapping;
    mapping.setRow (1, { 0x90, 0x24, 1, 0 });
    mapping.setRow (465, { 0xB5, 0x7f, 3, 0 });
    // Saving writes one value element per row, with ids starting at 0, under a midiMapping root of
    // version 2000 with a name attribute.
    ASSERT_TRUE (mapping.save (temp.getFile()));

    auto xml = juce::parseXML (temp.getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "midiMapping");
    EXPECT_EQ (xml->getIntAttribute ("version"), 2000);
    EXPECT_TRUE (xml->hasAttribute ("name"));
    const auto* controls = xml->getChildByName ("controls");
    ASSERT_NE (controls, nullptr);
    EXPECT_EQ (controls->getNumChildElements(), MidiMapping::kRows);
    EXPECT_EQ (controls->getChildElement (0)->getIntAttribute ("id", -1), 0);

    MidiMapping loaded;
    // Loading the saved file brings back every row, the empty ones included.
    ASSERT_TRUE (loaded.load (temp.getFile()));
    for (int i = 0; i < MidiMapping::kRows; ++i)
        ASSERT_EQ (loaded.row (i), mapping.row (i)) << i;

    // What another version added beside the rows survives a save.
    temp.getFile().replaceWithText ("<midiMapping version=\"2000\" name=\"\" author=\"me\"><controls/><notes text=\"keep\"/></midiMapping>");
    // Saving into a file that already holds a mapping keeps its other attributes and children and
    // writes controls out in full.
    ASSERT_TRUE (mapping.save (temp.getFile()));
    xml = juce::parseXML (temp.getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("author"), "me");
    ASSERT_NE (xml->getChildByName ("notes"), nullptr);
    EXPECT_EQ (xml->getChildByName ("controls")->getNumChildElements(), MidiMapping::kRows);

    // A wrong root, a truncated file, a directory and a missing file all fail, and each failure
    // leaves the rows already loaded untouched.
    for (const char* text : { "<midiMap><controls/></midiMap>", "<midiMapping><controls><value id=\"1\"" })
    {
        temp.getFile().replaceWithText (text);
        EXPECT_FALSE (loaded.load (temp.getFile()));
        EXPECT_EQ (loaded.row (1), mapping.row (1));
    }
    EXPECT_FALSE (loaded.load (temp.getFile().getParentDirectory()));
    EXPECT_FALSE (loaded.load (temp.getFile().getSiblingFile ("no-such-mapping.xml")));
}

TEST (MidiMappingEditor, MessageTextAndCategories)
{
    // The channel is the status's low nibble plus one. CC marks 0xB0 statuses and NN both Note On
    // and Note Off, other statuses such as 0xE0 show only the number, and status 0 gives no text.
    EXPECT_EQ (MidiMapping::messageText (0xB0, 7), "CH 1 - CC 7");
    EXPECT_EQ (MidiMapping::messageText (0x9F, 36), "CH 16 - NN 36");
    EXPECT_EQ (MidiMapping::messageText (0x81, 36), "CH 2 - NN 36");
    EXPECT_EQ (MidiMapping::messageText (0xE0, 0), "CH 1 - 0");
    EXPECT_EQ (MidiMapping::messageText (0, 7), "");

    ASSERT_EQ (MidiMapping::categoryNames().size(), 12);
    // Category 0 lists 465 commands by itself, so the sum below starts at category 1.
    EXPECT_EQ (MidiMapping::commandsIn (0).size(), 465u);
    struct { const char* category; std::vector<int> members; std::vector<int> others; } table[] = {
        { "Deck A", { 1, 49, 173, 174, 181, 182, 201, 212 - 3, 457, 461 }, { 2, 175, 183, 213 } },
        { "Deck B", { 2, 175, 176, 183, 184, 458, 462 }, { 1, 173 } },
        { "Deck D", { 4, 179, 180, 187, 188, 212, 460, 464 }, { 465 } },
        { "Mixer", { 213, 277, 297 }, { 212, 298 } },
        { "Effects", { 298, 353 }, { 354 } },
        { "Loop Sampler", { 354, 376 }, { 377 } },
        { "Gatewarp", { 377, 408 }, { 409 } },
        { "Song Manager", { 409, 435 }, { 436 } },
        { "VST", { 437, 456 }, { 457 } },
        { "Global", { 436, 465 }, { 435, 437 } },
    };
    int total = 0;
    for (int c = 1; c < MidiMapping::categoryNames().size(); ++c)
        total += int (MidiMapping::commandsIn (c).size());
    EXPECT_EQ (total, 465);   // every command in exactly one category
    for (const auto& row : table)
    {
        const auto list = MidiMapping::commandsIn (MidiMapping::categoryNames().indexOf (row.category));
        for (int m : row.members)
            EXPECT_NE (std::find (list.begin(), list.end(), m), list.end()) << row.category << " " << m;
        for (int o : row.others)
            EXPECT_EQ (std::find (list.begin(), list.end(), o), list.end()) << row.category << " " << o;
        EXPECT_TRUE (std::is_sorted (list.begin(), list.end()));
    }
}

//==== The shared working-mapping file ==========================================================
    struct SharedMappingFile : ::testing::Test
    {
        // Members are initialised in declaration order, so temp and file already exist when the
        // constructor body seeds the file.
        SharedMappingFile() { seed(); }

        /** The file as an earlier session left it: rows 20 and 21. */
        void seed()
        {
            // A plain save, so later loadShared calls read these rows as their common base.
            MidiMapping earlier;
            earlier.setRow (20, { 0x90, 20, 0, 0 });
            earlier.setRow (21, { 0x90, 21, 0, 0 });
            ASSERT_TRUE (earlier.save (file));
        }
        juce::TemporaryFile temp { ".xml" };
        const juce::File file = temp.getFile();
    };

TEST_F (SharedMappingFile, TwoMappingsKeepEachOthersAddedChangedAndRemovedRowsInEitherOrder)
{
    for (const bool aFirst : { true, false })
    {
        SCOPED_TRACE (aFirst ? "A saves first" : "B saves first");
        // Reseeding restores rows 20 and 21, so the second pass starts from the same file as the
        // first.
        seed();
        MidiMapping a, b;
        ASSERT_TRUE (a.loadShared (file));
        ASSERT_TRUE (b.loadShared (file));
        EXPECT_FALSE (a.hasSharedChanges());

        a.setRow (5, { 0xB0, 7, 0, 0 });
        a.forget (20);
        b.setRow (9, { 0xB1, 3, 2, 0 });
        b.setControlType (21, 1);
        EXPECT_TRUE (a.hasSharedChanges());

        // Each saveShared merges its own changes against its base into the file's current content.
        // The later save therefore keeps the earlier one's rows, and both orders end with the same
        // four rows.
        ASSERT_TRUE ((aFirst ? a : b).saveShared());
        ASSERT_TRUE ((aFirst ? b : a).saveShared());
        EXPECT_FALSE (a.hasSharedChanges()) << "what was written is the new base";

        MidiMapping saved;
        ASSERT_TRUE (saved.load (file));
        EXPECT_EQ (saved.row (5), (MidiMapping::Row { 0xB0, 7, 0, 0 }));
        EXPECT_EQ (saved.row (20), MidiMapping::Row {});
        EXPECT_EQ (saved.row (9), (MidiMapping::Row { 0xB1, 3, 2, 0 }));
        // Row 21 keeps the seeded status and data and takes only B's type of 1; row 20 is empty
        // because A forgot it.
        EXPECT_EQ (saved.row (21), (MidiMapping::Row { 0x90, 21, 1, 0 }));
    }
}

TEST_F (SharedMappingFile, SavingToTheSharedFileMergesWhileSavingElsewhereWritesEveryRow)
{
    MidiMapping deck;
    ASSERT_TRUE (deck.loadShared (file));

    // Another instance learned row 30 and saved.
    MidiMapping other;
    ASSERT_TRUE (other.loadShared (file));
    other.setRow (30, { 0x92, 30, 0, 0 });
    ASSERT_TRUE (other.saveShared());

    // The editor closing saves to the shared file by name: row 30 stays.
    deck.setRow (5, { 0xB0, 7, 0, 0 });
    // A File built from the same path counts as the shared file, so this save merges, and row 30
    // from the other instance stays beside row 5.
    ASSERT_TRUE (deck.save (juce::File (file.getFullPathName())));
    MidiMapping saved;
    ASSERT_TRUE (saved.load (file));
    EXPECT_EQ (saved.row (30), (MidiMapping::Row { 0x92, 30, 0, 0 }));
    EXPECT_EQ (saved.row (5), (MidiMapping::Row { 0xB0, 7, 0, 0 }));

    // "Save" to a file of the user's choosing writes this mapping as it is.
    const auto elsewhere = file.getSiblingFile (file.getFileNameWithoutExtension() + "-mine.xml");
    // Any other path gets every row of this mapping as it stands: no row 30, which deck never
    // loaded, and row 20 from the seed.
    ASSERT_TRUE (deck.save (elsewhere));
    MidiMapping mine;
    ASSERT_TRUE (mine.load (elsewhere));
    EXPECT_EQ (mine.row (30), MidiMapping::Row {});
    EXPECT_EQ (mine.row (20), (MidiMapping::Row { 0x90, 20, 0, 0 }));
    elsewhere.deleteFile();
}

TEST_F (SharedMappingFile, AnUnreadableSharedFileIsKeptAsideAndEveryRowWritten)
{
    MidiMapping deck;
    ASSERT_TRUE (deck.loadShared (file));
    const juce::String damaged = "<midiMapping><controls><value id=\"1\"";
    // The file is damaged after the base was read.
    ASSERT_TRUE (file.replaceWithText (damaged));
    deck.setRow (5, { 0xB0, 7, 0, 0 });
    // saveShared cannot merge into an unreadable file. It moves the file aside as .unreadable with
    // its text intact, then writes every row of this mapping, not just the changed row 5.
    ASSERT_TRUE (deck.saveShared());

    const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
    EXPECT_EQ (kept.loadFileAsString(), damaged);
    MidiMapping saved;
    ASSERT_TRUE (saved.load (file));
    EXPECT_EQ (saved.row (5), (MidiMapping::Row { 0xB0, 7, 0, 0 }));
    EXPECT_EQ (saved.row (20), (MidiMapping::Row { 0x90, 20, 0, 0 })) << "every row of ours, unchanged ones too";
    // The kept copy is not the temporary file, so the test removes it.
    kept.deleteFile();
}

} // namespace
} // namespace pt
