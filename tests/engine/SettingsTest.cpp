// Tests of the settings record image, the settings file and the data folder.

#include "engine/DataFolder.h"
#include "engine/Engine.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"
#include "engine/UserPrompt.h"
#include "tests/engine/TempDataRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pt
{
namespace
{

namespace fs = std::filesystem;
using Off = SettingsRecord::Offset;

// ---- Independent little-endian decoding of the raw image -------------------

std::uint64_t rawBits(const std::uint8_t* p, int size)
{
    // Byte i lands at bit 8*i, so the first byte is the lowest: for the bytes 0x34 0x12 with size
    // 2 the result is 0x1234. Shifting a 64-bit value keeps the shift for i up to 7 in range.
    std::uint64_t bits = 0;
    for (int i = 0; i < size; ++i)
        bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return bits;
}

// Storage types of the numeric fields in the raw image. sizeOf gives their widths: 1, 4 or 8
// bytes.
enum class Kind { U8, I8, I32, F32, F64 };

int sizeOf(Kind kind)
{
    switch (kind)
    {
        case Kind::U8:
        case Kind::I8: return 1;
        case Kind::I32:
        case Kind::F32: return 4;
        case Kind::F64: return 8;
    }
    // Reached only for a value outside the five enumerators.
    return 0;
}

// Reads one field straight from the image at the given offset and widens it to double. Every kind
// listed fits a double exactly, so tests can compare results with EXPECT_EQ and no tolerance.
double decodeRaw(const std::uint8_t* image, std::size_t offset, Kind kind)
{
    const std::uint8_t* p = image + offset;
    switch (kind)
    {
        case Kind::U8: return p[0];
        case Kind::I8: return static_cast<std::int8_t>(p[0]);
        // The four bytes are first taken as unsigned and then reinterpreted as signed, so the top
        // bit becomes the sign: the bytes FF FF FF FF give -1, not 4294967295.
        case Kind::I32: return static_cast<std::int32_t>(static_cast<std::uint32_t>(rawBits(p, 4)));
        case Kind::F32:
        {
            // The float is rebuilt by copying its bit pattern with memcpy, not by converting the
            // integer's value, so 0x3F800000 yields 1.0f.
            const auto bits = static_cast<std::uint32_t>(rawBits(p, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case Kind::F64:
        {
            const std::uint64_t bits = rawBits(p, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
    }
    return 0;
}

// ---- Field table: every numeric field with its offset, type and default ----

struct NumericField
{
    // Getter name as text, printed in SCOPED_TRACE and failure messages and used by the lookup in
    // the repair test.
    const char* name;
    std::size_t offset;
    Kind kind;
    // Value the field holds after construction or reset, widened to double; it is compared exactly
    // against both the raw bytes and the getter.
    double defaultValue;
    // Accessors are wrapped so the same loop can drive fields of any type through double.
    std::function<double(const SettingsRecord&)> get;
    std::function<void(SettingsRecord&, double)> set;
};

// Stringises the getter for the field name and narrows the test value to one unsigned byte, so 201
// stays 201 and is not read back as negative.
#define BYTE_FIELD(getter, setter, offset, def)                                      \
    NumericField{#getter, offset, Kind::U8, def,                                     \
                 [](const SettingsRecord& r) { return double(r.getter()); },         \
                 [](SettingsRecord& r, double v) { r.setter(static_cast<std::uint8_t>(v)); }}
// Like BYTE_FIELD but narrows to the stated C++ type, which must match kind for decodeRaw to read
// back the same value.
#define SCALAR_FIELD(getter, setter, offset, kind, type, def)                        \
    NumericField{#getter, offset, kind, def,                                         \
                 [](const SettingsRecord& r) { return double(r.getter()); },         \
                 [](SettingsRecord& r, double v) { r.setter(static_cast<type>(v)); }}

// Table of every named numeric field with its offset, storage kind and default. The record tests
// use it to check defaults, setter isolation and span coverage, and the repair test looks fields
// up in it by name. The rumble default is written as double(0.32f) because the stored float, once
// widened, is not exactly 0.32.
std::vector<NumericField> numericFields()
{
    std::vector<NumericField> fields = {
        SCALAR_FIELD(masterVolume, setMasterVolume, 11264, Kind::F64, double, 1.0),
        SCALAR_FIELD(masterDeck, setMasterDeck, 11272, Kind::I8, std::int8_t, 0),
        SCALAR_FIELD(crossfaderPosition, setCrossfaderPosition, 11280, Kind::F64, double, 0.5),
        SCALAR_FIELD(crossfaderCurve, setCrossfaderCurve, 11288, Kind::F64, double, 0.5),
        SCALAR_FIELD(monitorMix, setMonitorMix, 11296, Kind::F64, double, 0.0),
        SCALAR_FIELD(monitorVolume, setMonitorVolume, 11304, Kind::F64, double, 1.0),
        BYTE_FIELD(automixCrossfadeSeconds, setAutomixCrossfadeSeconds, 11312, 15),
        BYTE_FIELD(crossfaderCurvatureOff, setCrossfaderCurvatureOff, 11313, 1),
        BYTE_FIELD(crossfaderReverse, setCrossfaderReverse, 11314, 0),
        BYTE_FIELD(automixActive, setAutomixActive, 11315, 0),
        BYTE_FIELD(sessionEndMark, setSessionEndMark, 11316, 0),
        BYTE_FIELD(djStyleAutomix, setDjStyleAutomix, 11317, 0),
        BYTE_FIELD(automixBassCrossfade, setAutomixBassCrossfade, 11318, 0),
        BYTE_FIELD(monitorPhoneSplit, setMonitorPhoneSplit, 11322, 0),
        BYTE_FIELD(monitorOverdrive, setMonitorOverdrive, 11323, 0),
        BYTE_FIELD(spectralWaveform, setSpectralWaveform, 11332, 1),
        BYTE_FIELD(libraryFontSize, setLibraryFontSize, 11333, 16),
        BYTE_FIELD(showTooltips, setShowTooltips, 11335, 0),
        BYTE_FIELD(languageIndex, setLanguageIndex, 11336, 0),
        BYTE_FIELD(showCoverArt, setShowCoverArt, 11337, 1),
        BYTE_FIELD(showItunesLibrary, setShowItunesLibrary, 11338, 1),
        BYTE_FIELD(leftUtilityPanels, setLeftUtilityPanels, 11341, 1),
        BYTE_FIELD(rightUtilityPanels, setRightUtilityPanels, 11342, 1),
        BYTE_FIELD(floatingCrossfader, setFloatingCrossfader, 11343, 1),
        BYTE_FIELD(mixerOrderAbcd, setMixerOrderAbcd, 11344, 1),
        BYTE_FIELD(bpmThresholdIndex, setBpmThresholdIndex, 11345, 0),
        BYTE_FIELD(tempoRangeIndex, setTempoRangeIndex, 11347, 7),
        BYTE_FIELD(slowDecoder, setSlowDecoder, 11351, 0),
        BYTE_FIELD(lockPlayingDeck, setLockPlayingDeck, 11352, 0),
        BYTE_FIELD(timeStretcherDisabled, setTimeStretcherDisabled, 11353, 0),
        BYTE_FIELD(deckSync, setDeckSync, 11496, 0),
        BYTE_FIELD(deckQuantise, setDeckQuantise, 11497, 0),
        BYTE_FIELD(deckHotCueQuantise, setDeckHotCueQuantise, 11498, 0),
        BYTE_FIELD(deckTimecodeActive, setDeckTimecodeActive, 11499, 0),
        SCALAR_FIELD(deckTimecodeGain, setDeckTimecodeGain, 11504, Kind::F64, double, 1.0),
        SCALAR_FIELD(deckInputThroughGain, setDeckInputThroughGain, 11512, Kind::F64, double, 1.0),
        SCALAR_FIELD(deckTimecodeRumble, setDeckTimecodeRumble, 11520, Kind::F32, float, double(0.32f)),
        SCALAR_FIELD(deckTimecodeCalibration, setDeckTimecodeCalibration, 11524, Kind::F32, float, 2.0),
        SCALAR_FIELD(deckTimecodeType, setDeckTimecodeType, 11528, Kind::I32, std::int32_t, 0),
        BYTE_FIELD(deckInputThrough, setDeckInputThrough, 11532, 0),
    };
    // The 17 mixer controls follow at an 8-byte stride: slot 16 starts at 11360 + 128 = 11488 and
    // ends at 11496, where deckSync begins. Each lambda captures its own copy of i, so every entry
    // keeps its own slot.
    for (int i = 0; i < 17; ++i)
        fields.push_back(NumericField{"persistentMixerControl", 11360 + 8 * static_cast<std::size_t>(i), Kind::F64, 1.0,
                                      [i](const SettingsRecord& r) { return r.persistentMixerControl(i); },
                                      [i](SettingsRecord& r, double v) { r.setPersistentMixerControl(i, v); }});
    return fields;
}

#undef BYTE_FIELD
#undef SCALAR_FIELD

// Text counterpart of NumericField. Every text field has the same fixed width, so only the offset
// is stored.
struct TextField
{
    const char* name;
    std::size_t offset;
    std::function<std::string(const SettingsRecord&)> get;
    std::function<void(SettingsRecord&, const std::string&)> set;
};

#define TEXT_FIELD(getter, setter, offset)                                   \
    TextField{#getter, offset, [](const SettingsRecord& r) { return r.getter(); }, \
              [](SettingsRecord& r, const std::string& s) { r.setter(s); }}

// Eleven text fields 1024 bytes apart from offset 0. The last one, at 10240, ends at 11264, which
// is where masterVolume starts.
std::vector<TextField> textFields()
{
    return {
        TEXT_FIELD(musicFolder, setMusicFolder, 0),
        TEXT_FIELD(samplesFolder, setSamplesFolder, 1024),
        TEXT_FIELD(midiFilesFolder, setMidiFilesFolder, 2048),
        TEXT_FIELD(vstPluginPath, setVstPluginPath, 3072),
        TEXT_FIELD(playlistsFolder, setPlaylistsFolder, 4096),
        TEXT_FIELD(librarySearchText, setLibrarySearchText, 5120),
        TEXT_FIELD(recordingPath, setRecordingPath, 6144),
        TEXT_FIELD(gatewarpFolder, setGatewarpFolder, 7168),
        TEXT_FIELD(zezezevavFolder, setZezezevavFolder, 8192),
        TEXT_FIELD(itunesLibraryFile, setItunesLibraryFile, 9216),
        TEXT_FIELD(controlCdFile, setControlCdFile, 10240),
    };
}

#undef TEXT_FIELD

// strnlen is capped at the 1024-byte field width, so an unterminated field gives exactly 1024
// characters and never runs on into the next field.
std::string rawText(const SettingsRecord& r, std::size_t offset)
{
    const char* p = reinterpret_cast<const char*>(r.data() + offset);
    return std::string(p, strnlen(p, 1024));
}

// ---- Fixtures ---------------------------------------------------------------

// A fresh temporary folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test
{
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. The ASSERT
    // stops the test before it can use an empty dir_.
    void SetUp() override
    {
        char pattern[] = "/tmp/pt_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // The error_code overload turns a failed removal into a silent no-op, so cleanup does not
    // throw from TearDown.
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

// Sets environment variables for one test and restores them afterwards.
class EnvGuard
{
public:
    // Saves a variable's original value only the first time that name is set. After several sets
    // in one test, the destructor therefore restores the value from before the guard, not an
    // intermediate one. A nullopt value unsets the variable.
    void set(const char* name, const std::optional<std::string>& value)
    {
        if (saved_.find(name) == saved_.end())
        {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back every variable touched through set: it resets the saved value, or unsets the
    // variable if it was absent before.
    ~EnvGuard()
    {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    // Keyed by variable name; nullopt records that the variable did not exist.
    std::map<std::string, std::optional<std::string>> saved_;
};

class SettingsFileTest : public TempFolderTest
{
protected:
    // The base SetUp must run first so that dir_ exists. folder_ is an optional so the DataFolder
    // can be built on that path only now.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        env_.set("VST_PATH", std::string("/opt/vst"));   // keep the VST path independent of $HOME
        folder_.emplace(dir_);
    }

    // The second argument is a fixed music home folder; the load test checks that the music
    // library file path is formed under it.
    bool load(SettingsRecord& r) { return SettingsFile::load(*folder_, "/home/dj/Music", r); }

    // Writes a settings file holding `version` and the first `recordBytes` bytes of `r`.
    void writeFile(std::int32_t version, const SettingsRecord& r, std::size_t recordBytes = SettingsRecord::kSize)
    {
        // A fresh temporary root has no setup folder, and the ofstream below would fail to open
        // without it.
        fs::create_directories(folder_->setup());
        std::ofstream out(folder_->settingsFile(), std::ios::binary | std::ios::trunc);
        const auto v = static_cast<std::uint32_t>(version);
        // The version is written by hand as four little-endian bytes of its two's-complement form,
        // so negative versions such as -2300 produce the same bytes a real file would hold.
        const char header[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
        out.write(header, 4);
        // A recordBytes below kSize produces a file that ends early, which the short-file tests
        // rely on.
        out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(recordBytes));
    }

    EnvGuard env_;
    std::optional<DataFolder> folder_;
};

// ---- SettingsRecord ----------------------------------------------------------

TEST(SettingsRecordTest, DefaultsSitAtTheirByteOffsetsAndEverythingElseIsZero)
{
    // A default-constructed record is dirtied below before reset, so the test checks reset itself
    // and not just the constructor.
    SettingsRecord r;
    r.data()[100] = 0xAB;   // reset must also clear bytes no field names
    r.data()[11355] = 0xCD;
    r.reset();

    // Marks which bytes carry a named default. Every unmarked byte must then be zero.
    std::vector<bool> covered(SettingsRecord::kSize, false);
    for (const auto& f : numericFields())
    {
        SCOPED_TRACE(f.name + std::string(" @") + std::to_string(f.offset));
        EXPECT_EQ(decodeRaw(r.data(), f.offset, f.kind), f.defaultValue);
        EXPECT_EQ(f.get(r), f.defaultValue);
        // Marks all bytes of the field's width: 8 for a double, 4 for a float or int32, 1 for a
        // byte.
        for (int i = 0; i < sizeOf(f.kind); ++i)
            covered[f.offset + static_cast<std::size_t>(i)] = true;
    }
    // Only the characters of the search text are marked. Its terminator and the rest of its 1024
    // bytes fall under the zero check.
    const std::string searchDefault = "Enter Search Keyword...";
    EXPECT_EQ(rawText(r, 5120), searchDefault);
    EXPECT_EQ(r.librarySearchText(), searchDefault);
    for (std::size_t i = 0; i < searchDefault.size(); ++i)
        covered[5120 + i] = true;

    // ASSERT stops at the first stray byte, so one bad reset does not produce thousands of
    // failures.
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
    {
        if (!covered[i])
        {
            ASSERT_EQ(r.data()[i], 0) << "stray byte at offset " << i;
        }
    }
}

TEST(SettingsRecordTest, EachSetterWritesOnlyItsOwnBytesAndTheGetterReadsThem)
{
    const auto fields = numericFields();
    for (const auto& f : fields)
    {
        SCOPED_TRACE(f.name + std::string(" @") + std::to_string(f.offset));
        // A fresh record per field keeps a setter's side effects from leaking into the next
        // field's check.
        SettingsRecord r;
        const SettingsRecord before = r;
        // A value distinct from every default, exact in each type.
        const double value = f.kind == Kind::I8 ? -3.0 : f.kind == Kind::U8 ? 201.0 : f.kind == Kind::I32 ? -123456.0 : 0.1875;
        f.set(r, value);
        EXPECT_EQ(decodeRaw(r.data(), f.offset, f.kind), value);
        EXPECT_EQ(f.get(r), value);
        for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
        {
            // Every byte outside [offset, offset + width) must be unchanged, which proves the
            // setter writes neither too wide nor at the wrong place.
            if (i < f.offset || i >= f.offset + static_cast<std::size_t>(sizeOf(f.kind)))
            {
                ASSERT_EQ(r.data()[i], before.data()[i]) << "setter touched offset " << i;
            }
        }
    }
}

// The merge of two instances' saves copies whole fields: every setting must be one span,
// spans must not overlap (or one instance's change would carry part of another field).
TEST(SettingsRecordTest, FieldSpansCoverEverySettingWholeAndNeverOverlap)
{
    // owner holds, for each byte, the index of the span that covers it, or -1 for none.
    const auto& spans = SettingsRecord::fields();
    std::vector<int> owner(SettingsRecord::kSize, -1);
    for (std::size_t s = 0; s < spans.size(); ++s)
    {
        // Checked before filling owner so an overlong span fails cleanly instead of indexing past
        // the vector.
        ASSERT_LE(spans[s].offset + spans[s].size, SettingsRecord::kSize);
        for (std::size_t i = spans[s].offset; i < spans[s].offset + spans[s].size; ++i)
        {
            ASSERT_EQ(owner[i], -1) << "spans overlap at offset " << i;
            owner[i] = int(s);
        }
    }
    // Requires an exact match of offset and size. A field split across two spans, or merged into a
    // wider one, fails.
    const auto isSpan = [&spans](std::size_t offset, std::size_t size) {
        for (const auto& f : spans)
            if (f.offset == offset && f.size == size)
                return true;
        return false;
    };
    for (const auto& f : numericFields())
        EXPECT_TRUE(isSpan(f.offset, std::size_t(sizeOf(f.kind)))) << f.name << " @" << f.offset;
    for (const auto& f : textFields())
        EXPECT_TRUE(isSpan(f.offset, SettingsRecord::kTextFieldSize)) << f.name;
    // These one- and four-byte fields are not in numericFields, so their spans are checked
    // separately here.
    for (const std::size_t byte : {Off::kSelectedController, Off::kControllerDeck, Off::kDeckTimecodeMode,
                                   Off::kDeckTimecodeInputPair, Off::kDeckTimecodeInvertPhase})
        EXPECT_TRUE(isSpan(byte, 1)) << byte;
    EXPECT_TRUE(isSpan(Off::kDeckTimecodeLearned, 4));
    // The merge in saveChanges keeps the file's value for this byte, which the two-instance test
    // below relies on.
    EXPECT_EQ(owner[11319], -1) << "an unnamed byte is no field";
}

TEST(SettingsRecordTest, TextFieldsAreStoredZeroTerminatedAtTheirOffsets)
{
    for (const auto& f : textFields())
    {
        SCOPED_TRACE(f.name);
        SettingsRecord r;
        const SettingsRecord before = r;
        // Each field gets a different value that includes its own name, so a setter writing into
        // another field's area shows up.
        f.set(r, "/data/" + std::string(f.name));
        EXPECT_EQ(rawText(r, f.offset), "/data/" + std::string(f.name));
        EXPECT_EQ(f.get(r), "/data/" + std::string(f.name));
        for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
        {
            // The whole 1024-byte area of the field, not just the text length, may change, since
            // the setter also writes the terminator and any clearing.
            if (i < f.offset || i >= f.offset + 1024)
            {
                ASSERT_EQ(r.data()[i], before.data()[i]) << "setter touched offset " << i;
            }
        }
    }
}

TEST(SettingsRecordTest, TextLongerThan1023BytesIsCutAtACharacterBoundary)
{
    // Each case builds an input of asciiPrefix 'a' bytes followed by tail, and gives the stored
    // length that is expected.
    struct Case
    {
        const char* what;
        std::size_t asciiPrefix;
        std::string tail;
        std::size_t expectedLength;
    };
    const std::string twoByte = "\xC3\xA9";           // é
    const std::string threeByte = "\xE2\x82\xAC";     // €
    const std::string fourByte = "\xF0\x9D\x84\x9E";  // musical G clef
    // The limit is 1023 bytes, because the last byte of a field is kept for the terminator. For
    // example, with a 1022-byte prefix, é would need bytes 1022 and 1023, which takes 1024 bytes,
    // so the text is cut to 1022. With a 1021-byte prefix, é ends exactly at 1023 and is kept.
    const std::vector<Case> cases = {
        {"plain ASCII", 2000, "", 1023},
        {"exactly 1023", 1023, "", 1023},
        {"2-byte char straddles the limit", 1022, twoByte + "zz", 1022},
        {"2-byte char ends at the limit", 1021, twoByte + "zz", 1023},
        {"3-byte char, 1 byte over", 1021, threeByte + "zz", 1021},
        {"3-byte char, 2 bytes over", 1022, threeByte + "zz", 1022},
        {"4-byte char straddles the limit", 1020, fourByte + "zz", 1020},
        {"4-byte char ends at the limit", 1019, fourByte + "zz", 1023},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string input = std::string(c.asciiPrefix, 'a') + c.tail;
        SettingsRecord r;
        r.setMusicFolder(input);
        EXPECT_EQ(r.musicFolder(), input.substr(0, c.expectedLength));
        // The byte right after the kept text must be the terminator, and not the first byte of a
        // character that was dropped.
        EXPECT_EQ(r.data()[Off::kMusicFolder + c.expectedLength], 0);
        EXPECT_EQ(r.data()[Off::kMusicFolder + 1023], 0) << "last byte of a field is always the terminator";
        // samplesFolder follows musicFolder directly; a cut text that spilled over would show up
        // as non-empty here.
        EXPECT_EQ(r.samplesFolder(), "") << "cut text spilled into the next field";
    }
    // Multibyte text everywhere: never split, whatever the phase.
    for (std::size_t phase = 0; phase < 4; ++phase)
    {
        SCOPED_TRACE(phase);
        std::string input(phase, 'a');
        while (input.size() < 1500)
            input += fourByte + threeByte + twoByte;
        SettingsRecord r;
        r.setMusicFolder(input);
        const std::string stored = r.musicFolder();
        EXPECT_LE(stored.size(), 1023u);
        // At most one character can be dropped, and at most three of its bytes lie below the
        // limit, so at least 1020 bytes remain.
        EXPECT_GE(stored.size(), 1020u);
        EXPECT_EQ(stored, input.substr(0, stored.size()));
        // The first byte not kept must not be a UTF-8 continuation byte (10xxxxxx); if it is one,
        // the cut fell inside a character.
        EXPECT_NE(static_cast<unsigned char>(input[stored.size()]) & 0xC0, 0x80u) << "cut inside a character";
    }
}

TEST(SettingsRecordTest, ShorterTextClearsTheRestOfTheField)
{
    SettingsRecord r;
    r.setPlaylistsFolder(std::string(900, 'x'));
    r.setPlaylistsFolder("/short");
    EXPECT_EQ(r.playlistsFolder(), "/short");
    // "/short" is 6 bytes, so the check starts at its terminator and covers the rest of the field,
    // where the 900 'x' bytes were.
    for (std::size_t i = Off::kPlaylistsFolder + 6; i < Off::kPlaylistsFolder + 1024; ++i)
        ASSERT_EQ(r.data()[i], 0) << "old text left at offset " << i;
}

TEST(SettingsRecordTest, TextWithoutTerminatorStopsAtTheFieldEnd)
{
    SettingsRecord r;
    // Fills the whole field with no terminator. Setting the next field then places non-zero text
    // right after it, so a reader not capped at the field width would return extra characters.
    std::memset(r.data() + Off::kMusicFolder, 'x', 1024);
    r.setSamplesFolder("/next");
    EXPECT_EQ(r.musicFolder(), std::string(1024, 'x'));

    // The last field must not read past the text area into the numbers either.
    std::memset(r.data() + Off::kControlCdFile, 'y', 1024);
    EXPECT_EQ(r.controlCdFile(), std::string(1024, 'y'));
}

TEST(SettingsRecordTest, LanguageFileFollowsTheClampedIndex)
{
    // Indices 0 to 5 map to six files. Any larger index, shown by 6 and 255, falls back to the
    // last file.
    const std::vector<std::pair<std::uint8_t, std::string>> cases = {
        {0, "en.mo"}, {1, "fr.mo"}, {2, "de.mo"}, {3, "it.mo"}, {4, "nl.mo"}, {5, "es.mo"}, {6, "es.mo"}, {255, "es.mo"}};
    SettingsRecord r;
    for (const auto& [index, file] : cases)
    {
        r.setLanguageIndex(index);
        EXPECT_EQ(r.languageFileName(), file) << "index " << int(index);
    }
}

TEST(SettingsRecordTest, PersistentMixerControlIndexOutOfRangeIsRejected)
{
    SettingsRecord r;
    const SettingsRecord before = r;
    // In debug builds the call must die, in a child process. Otherwise it runs, and the memcmp
    // below shows that an index outside 0..16 left the record unchanged.
    EXPECT_DEBUG_DEATH(r.setPersistentMixerControl(17, 0.25), "");
    EXPECT_DEBUG_DEATH(r.setPersistentMixerControl(-1, 0.25), "");
    EXPECT_EQ(std::memcmp(r.data(), before.data(), SettingsRecord::kSize), 0);
}

// ---- SettingsFile ------------------------------------------------------------

TEST_F(SettingsFileTest, LoadFormsEveryPathFromTheDataFolder)
{
    SettingsRecord r;
    // A value set before load proves that load overwrites the path and does not keep it.
    r.setMusicFolder("stale");
    load(r);
    EXPECT_EQ(r.musicFolder(), dir_ + "/audio");
    EXPECT_EQ(r.samplesFolder(), dir_ + "/samples");
    EXPECT_EQ(r.midiFilesFolder(), dir_ + "/midi_files");
    EXPECT_EQ(r.playlistsFolder(), dir_ + "/playlists");
    EXPECT_EQ(r.gatewarpFolder(), dir_ + "/gatewarp_files");
    EXPECT_EQ(r.zezezevavFolder(), dir_ + "/zezezevav_files");
    // Comes from VST_PATH, which the fixture sets, not from the data folder.
    EXPECT_EQ(r.vstPluginPath(), "/opt/vst");
    EXPECT_EQ(r.itunesLibraryFile(), "/home/dj/Music/iTunes/iTunes Music Library.xml");
    EXPECT_EQ(r.recordingPath(), dir_ + "/disk_recorder/record.wav");
    EXPECT_EQ(r.controlCdFile(), dir_ + "/control_cd/control_cd.wav");
    EXPECT_EQ(r.librarySearchText(), "Enter Search Keyword...");
}

TEST_F(SettingsFileTest, FirstRunUntilSavedAndAgainAfterTheFileIsDeleted)
{
    SettingsRecord r;
    // load returns true only when no settings file exists, meaning a first run.
    EXPECT_TRUE(load(r)) << "no file yet";
    EXPECT_FALSE(fs::exists(folder_->setup())) << "loading must not create anything";

    // The fresh root has no setup folder, so save itself must create it.
    ASSERT_TRUE(SettingsFile::save(*folder_, r)) << "save creates the missing setup folder";
    EXPECT_FALSE(load(r));
    EXPECT_FALSE(load(r));

    // Once the file is deleted, load reports a first run again.
    fs::remove(folder_->settingsFile());
    EXPECT_TRUE(load(r));
}

TEST_F(SettingsFileTest, SavedFileIsVersionThenRecordAndLeavesNoTemporaryBehind)
{
    SettingsRecord r;
    load(r);
    r.setMasterVolume(0.75);
    ASSERT_TRUE(SettingsFile::save(*folder_, r));

    std::ifstream in(folder_->settingsFile(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4u + SettingsRecord::kSize);
    // The file starts with version 2300 as a little-endian 32-bit integer, followed by the raw
    // record.
    EXPECT_EQ(rawBits(bytes.data(), 4), 2300u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, r.data(), SettingsRecord::kSize), 0);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_->setup()))
        names.push_back(entry.path().filename().string());
    // Only the settings file may remain in the setup folder; no temporary file from the save is
    // left behind.
    EXPECT_EQ(names, std::vector<std::string>{"platterama_mini.set"});
}

TEST_F(SettingsFileTest, RoundTripKeepsEveryByteIncludingUnnamedOnes)
{
    SettingsRecord r;
    // Every byte, named or not, gets a value derived from its offset: 3, 10, 17 and so on, modulo
    // 256. A byte moved or dropped on the way therefore shows up.
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
        r.data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The fields that load repairs must hold valid values for a byte-exact comparison.
    r.setMasterVolume(0.625);
    r.setLibraryFontSize(14);
    r.setDeckInputThroughGain(2.5);
    r.setDeckTimecodeRumble(0.5f);
    r.setDeckTimecodeGain(3.0);
    r.setCrossfaderPosition(0.25);
    r.setCrossfaderCurve(0.75);
    r.setMonitorMix(0.125);
    r.setMonitorVolume(0.5);
    r.setMasterDeck(2);
    r.setTempoRangeIndex(3);
    r.setBpmThresholdIndex(4);
    r.setLanguageIndex(5);
    r.setAutomixCrossfadeSeconds(42);
    r.setLeftUtilityPanels(2);
    r.setRightUtilityPanels(3);
    for (int i = 0; i < 17; ++i)
        r.setPersistentMixerControl(i, 0.0625 * i);
    r.setDeckTimecodeCalibration(1.5f);
    r.setMusicFolder("/música/ünïcode");
    ASSERT_TRUE(SettingsFile::save(*folder_, r));

    // Overwrite an existing file too: the second save must replace the first.
    r.setPersistentMixerControl(16, 0.125);
    ASSERT_TRUE(SettingsFile::save(*folder_, r));

    SettingsRecord loaded;
    // A file now exists, so load must not report a first run.
    EXPECT_FALSE(load(loaded));
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
        ASSERT_EQ(loaded.data()[i], r.data()[i]) << "byte " << i << " changed";
    EXPECT_EQ(loaded.musicFolder(), "/música/ünïcode");
    EXPECT_EQ(loaded.persistentMixerControl(16), 0.125);
}

TEST_F(SettingsFileTest, OutOfRangeValuesAreRepairedOnLoad)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::function<void(SettingsRecord&)> write;
        std::function<double(const SettingsRecord&)> read;
        double expected;
    };
    // Each helper returns a writer that stores a value in one field, paired with a reader that
    // returns the field as double.
    auto volume = [](double v) { return [v](SettingsRecord& r) { r.setMasterVolume(v); }; };
    auto readVolume = [](const SettingsRecord& r) { return r.masterVolume(); };
    auto font = [](int v) { return [v](SettingsRecord& r) { r.setLibraryFontSize(static_cast<std::uint8_t>(v)); }; };
    auto readFont = [](const SettingsRecord& r) { return double(r.libraryFontSize()); };
    auto through = [](double v) { return [v](SettingsRecord& r) { r.setDeckInputThroughGain(v); }; };
    auto readThrough = [](const SettingsRecord& r) { return r.deckInputThroughGain(); };
    auto rumble = [](float v) { return [v](SettingsRecord& r) { r.setDeckTimecodeRumble(v); }; };
    auto readRumble = [](const SettingsRecord& r) { return double(r.deckTimecodeRumble()); };
    auto gain = [](double v) { return [v](SettingsRecord& r) { r.setDeckTimecodeGain(v); }; };
    auto readGain = [](const SettingsRecord& r) { return r.deckTimecodeGain(); };
    // Any other field of the table by its name (the 17 mixer controls by slot).
    auto field = [](const std::string& name, int slot = 0) {
        for (auto& f : numericFields())
            if (f.name == name && (slot == 0 || f.offset == Off::kPersistentMixerControls + 8 * std::size_t(slot)))
                return f;
        ADD_FAILURE() << "no field " << name;
        // Returns some entry after recording the failure, so the test can go on and report the
        // remaining cases.
        return numericFields().front();
    };
    auto put = [&](const std::string& name, double v, int slot = 0) {
        // The looked-up field is copied into the lambda, so the writer stays valid after the
        // lookup's temporary table is gone.
        return [f = field(name, slot), v](SettingsRecord& r) { f.set(r, v); };
    };
    auto get = [&](const std::string& name, int slot = 0) { return field(name, slot).get; };

    // The kept cases show the accepted ranges. Master volume is kept in (0, 1]. Font size is kept
    // from 12 to 22, else 16. Through gain is kept in [0, 4]. Rumble is kept in [0, 1], else
    // 0.32f. Timecode gain is kept from 2.5 and reset at 4.01, at negatives and at non-finite
    // values. Mixer slot 5 keeps 1.5, while slot 0 drops 2 to 1.0.
    const std::vector<Case> cases = {
        {"volume 0", volume(0.0), readVolume, 1.0},
        {"volume NaN", volume(nan), readVolume, 1.0},
        {"volume 1.5", volume(1.5), readVolume, 1.0},
        {"volume negative", volume(-0.5), readVolume, 1.0},
        {"volume 0.5 kept", volume(0.5), readVolume, 0.5},
        {"volume 1.0 kept", volume(1.0), readVolume, 1.0},
        {"volume tiny kept", volume(1e-6), readVolume, 1e-6},
        {"font 11", font(11), readFont, 16},
        {"font 23", font(23), readFont, 16},
        {"font 0", font(0), readFont, 16},
        {"font 12 kept", font(12), readFont, 12},
        {"font 22 kept", font(22), readFont, 22},
        {"through gain -0.01", through(-0.01), readThrough, 1.0},
        {"through gain 4.5", through(4.5), readThrough, 1.0},
        {"through gain NaN", through(nan), readThrough, 1.0},
        {"through gain 0 kept", through(0.0), readThrough, 0.0},
        {"through gain 4 kept", through(4.0), readThrough, 4.0},
        {"rumble 1.5", rumble(1.5f), readRumble, double(0.32f)},
        {"rumble -0.1", rumble(-0.1f), readRumble, double(0.32f)},
        {"rumble NaN", rumble(std::nanf("")), readRumble, double(0.32f)},
        {"rumble 0 kept", rumble(0.0f), readRumble, 0.0},
        {"rumble 1 kept", rumble(1.0f), readRumble, 1.0},
        {"timecode gain 4.01", gain(4.01), readGain, 1.0},
        {"timecode gain -1", gain(-1.0), readGain, 1.0},
        {"timecode gain NaN", gain(nan), readGain, 1.0},
        {"timecode gain inf", gain(inf), readGain, 1.0},
        {"timecode gain 2.5 kept", gain(2.5), readGain, 2.5},
        // Unit-range levels: clamped when finite, their default when not.
        {"crossfader NaN", put("crossfaderPosition", nan), get("crossfaderPosition"), 0.5},
        {"crossfader -inf", put("crossfaderPosition", -inf), get("crossfaderPosition"), 0.5},
        {"crossfader 1.5", put("crossfaderPosition", 1.5), get("crossfaderPosition"), 1.0},
        {"crossfader 0.3 kept", put("crossfaderPosition", 0.3), get("crossfaderPosition"), 0.3},
        {"curve inf", put("crossfaderCurve", inf), get("crossfaderCurve"), 0.5},
        {"curve -0.2", put("crossfaderCurve", -0.2), get("crossfaderCurve"), 0.0},
        {"monitor mix NaN", put("monitorMix", nan), get("monitorMix"), 0.0},
        {"monitor volume 7", put("monitorVolume", 7.0), get("monitorVolume"), 1.0},
        {"deck A volume NaN", put("persistentMixerControl", nan), get("persistentMixerControl"), 1.0},
        {"deck A volume 2", put("persistentMixerControl", 2.0), get("persistentMixerControl"), 1.0},
        {"deck A volume 0.25 kept", put("persistentMixerControl", 0.25), get("persistentMixerControl"), 0.25},
        {"mixer slot 5 NaN", put("persistentMixerControl", nan, 5), get("persistentMixerControl", 5), 1.0},
        {"mixer slot 5 at 1.5 kept (not the engine's)", put("persistentMixerControl", 1.5, 5),
         get("persistentMixerControl", 5), 1.5},
        {"calibration inf", put("deckTimecodeCalibration", inf), get("deckTimecodeCalibration"), 2.0},
        {"calibration 5 kept", put("deckTimecodeCalibration", 5.0), get("deckTimecodeCalibration"), 5.0},
        // Indices beyond their lists take their defaults; counts are clamped.
        {"master deck -1", put("masterDeck", -1), get("masterDeck"), 0},
        {"master deck 4", put("masterDeck", 4), get("masterDeck"), 0},
        {"master deck 3 kept", put("masterDeck", 3), get("masterDeck"), 3},
        {"tempo range 13", put("tempoRangeIndex", 13), get("tempoRangeIndex"), 7},
        {"tempo range 12 kept", put("tempoRangeIndex", 12), get("tempoRangeIndex"), 12},
        {"bpm threshold 6", put("bpmThresholdIndex", 6), get("bpmThresholdIndex"), 0},
        {"bpm threshold 5 kept", put("bpmThresholdIndex", 5), get("bpmThresholdIndex"), 5},
        {"language 6", put("languageIndex", 6), get("languageIndex"), 0},
        {"automix 255 s", put("automixCrossfadeSeconds", 255), get("automixCrossfadeSeconds"), 100},
        {"automix 100 s kept", put("automixCrossfadeSeconds", 100), get("automixCrossfadeSeconds"), 100},
        {"left panels 9", put("leftUtilityPanels", 9), get("leftUtilityPanels"), 4},
        {"right panels 200", put("rightUtilityPanels", 200), get("rightUtilityPanels"), 4},
    };
    // Each case writes its own complete file and loads it into a fresh record, so the cases do not
    // affect each other.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SettingsRecord stored;
        stored.setDeckTimecodeType(3);  // an unrelated field proves the file was read
        c.write(stored);
        // kVersion makes the file acceptable, so what is checked is the repair and not a version
        // rejection.
        writeFile(SettingsFile::kVersion, stored);

        SettingsRecord loaded;
        // A file exists, so load reports no first run even when values were repaired.
        EXPECT_FALSE(load(loaded));
        EXPECT_EQ(c.read(loaded), c.expected);
        EXPECT_EQ(loaded.deckTimecodeType(), 3);
    }
}

TEST_F(SettingsFileTest, WrongVersionKeepsDefaultsAndIsNotAFirstRun)
{
    SettingsRecord stored;
    stored.setMasterVolume(0.25);
    stored.setTempoRangeIndex(2);
    stored.setMusicFolder("/elsewhere");

    // Versions near, below, far from and negative to the accepted one are all rejected the same
    // way.
    for (const std::int32_t version : {2299, 2301, 0, -2300, 0x08FC0000})
    {
        SCOPED_TRACE(version);
        writeFile(version, stored);
        SettingsRecord loaded;
        // A rejected file still counts as an existing file, so load does not report a first run.
        EXPECT_FALSE(load(loaded));
        EXPECT_EQ(loaded.masterVolume(), 1.0);
        EXPECT_EQ(loaded.tempoRangeIndex(), 7);
        EXPECT_EQ(loaded.musicFolder(), dir_ + "/audio") << "paths formed before reading stay";
    }

    // A file too short to hold even the version behaves the same way.
    {
        // Two bytes are fewer than the four a version needs.
        std::ofstream out(folder_->settingsFile(), std::ios::binary | std::ios::trunc);
        out.write("\xFC\x08", 2);
    }
    SettingsRecord loaded;
    EXPECT_FALSE(load(loaded));
    EXPECT_EQ(loaded.masterVolume(), 1.0);
}

// Returns the file's whole contents. A missing file gives an empty vector, which the two-instance
// test compares against when no file exists.
std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SettingsFileTest, AnotherVersionsFileIsKeptUnderItsVersionAtTheNextSave)
{
    SettingsRecord stored;
    stored.setMasterVolume(0.25);

    // bytes is how many record bytes follow the header; 0 means a two-byte file with no full
    // version. keptSuffix is the name the file must be kept under: .v plus the version, or
    // .unreadable.
    const struct { const char* name; std::int32_t version; std::size_t bytes; const char* keptSuffix; } cases[] = {
        {"older", 2299, SettingsRecord::kSize, ".v2299"},
        {"newer", 2400, SettingsRecord::kSize + 100, ".v2400"},
        {"negative", -2300, 12, ".v-2300"},
        {"too short for a version", 0, 0, ".unreadable"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts with no setup folder, so files kept by earlier cases cannot clash with
        // this case's names.
        fs::remove_all(folder_->setup());
        if (c.bytes == 0)
        {
            fs::create_directories(folder_->setup());
            std::ofstream(folder_->settingsFile(), std::ios::binary) << "\xFC\x08";
        }
        else
        {
            SettingsRecord bigger;
            std::memcpy(bigger.data(), stored.data(), SettingsRecord::kSize);
            // writeFile never writes more than one record. The newer-version case then appends 100
            // extra bytes, making its file longer than this version's.
            writeFile(c.version, bigger, std::min(c.bytes, SettingsRecord::kSize));
            if (c.bytes > SettingsRecord::kSize)
                std::ofstream(folder_->settingsFile(), std::ios::binary | std::ios::app) << std::string(100, 'n');
        }
        const auto original = fileBytes(folder_->settingsFile());

        SettingsRecord loaded;
        SettingsFile::LoadReport report;
        EXPECT_FALSE(SettingsFile::load(*folder_, "/home/dj/Music", loaded, &report)) << "not a first run";
        EXPECT_EQ(loaded.masterVolume(), 1.0) << "defaults";
        EXPECT_TRUE(report.foreignFile);
        // The version counts as known whenever the file holds at least four bytes. Only the
        // two-byte file leaves it unknown.
        EXPECT_EQ(report.versionKnown, c.bytes != 0);
        if (report.versionKnown)
            EXPECT_EQ(report.foreignVersion, c.version);
        const std::string kept = folder_->settingsFile() + c.keptSuffix;
        EXPECT_EQ(report.keptAs, kept);
        // load only reports keptAs. The file itself must be untouched until a save.
        EXPECT_EQ(fileBytes(folder_->settingsFile()), original) << "loading changes nothing";

        loaded.setMasterVolume(0.75);
        ASSERT_TRUE(SettingsFile::save(*folder_, loaded));
        EXPECT_EQ(fileBytes(kept), original) << "the foreign file survives whole";
        ASSERT_TRUE(SettingsFile::save(*folder_, loaded));
        // After two saves the folder holds this version's file and the kept one. The second save
        // must not keep a second copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_->setup()), fs::directory_iterator()), 2)
            << "our own file is saved over; only the foreign one was kept";

        SettingsRecord again;
        SettingsFile::LoadReport second;
        SettingsFile::load(*folder_, "/home/dj/Music", again, &second);
        // The file saved by this version is read back as its own, with the saved volume.
        EXPECT_FALSE(second.foreignFile);
        EXPECT_EQ(again.masterVolume(), 0.75);
    }
}

TEST_F(SettingsFileTest, AKeptNameInUseGetsANumberAndAnUnreadableFileIsKeptToo)
{
    SettingsRecord stored;
    writeFile(2400, stored);
    fs::create_directories(folder_->setup());
    // Occupies the name the foreign file would be kept under, so the next free name is needed.
    std::ofstream(folder_->settingsFile() + ".v2400") << "kept last time";

    SettingsRecord loaded;
    SettingsFile::LoadReport report;
    SettingsFile::load(*folder_, "/home/dj/Music", loaded, &report);
    EXPECT_EQ(report.keptAs, folder_->settingsFile() + ".v2400-2");
    ASSERT_TRUE(SettingsFile::save(*folder_, loaded));
    // The 14-byte file already there is untouched. The foreign file went to the numbered name.
    EXPECT_EQ(fileBytes(folder_->settingsFile() + ".v2400").size(), 14u);
    EXPECT_EQ(fileBytes(folder_->settingsFile() + ".v2400-2").size(), 4u + SettingsRecord::kSize);

    // root can read a file with mode 0, so this part runs only for other users.
    if (::geteuid() != 0)
    {
        // A file nobody can read is a first run, and is still not written over.
        fs::remove_all(folder_->setup());
        writeFile(SettingsFile::kVersion, stored);
        ::chmod(folder_->settingsFile().c_str(), 0);
        EXPECT_TRUE(SettingsFile::load(*folder_, "/home/dj/Music", loaded, &report));
        EXPECT_TRUE(report.foreignFile);
        EXPECT_FALSE(report.versionKnown);
        ASSERT_TRUE(SettingsFile::save(*folder_, loaded));
        struct stat st {};
        ASSERT_EQ(::stat((folder_->settingsFile() + ".unreadable").c_str(), &st), 0);
        EXPECT_EQ(std::size_t(st.st_size), 4u + SettingsRecord::kSize);
    }
}

// Opening another build once must not cost the user their settings: the engine starts
// with defaults, says so once, and its save at shutdown keeps the other build's file.
TEST(EngineSettingsTest, ForeignSettingsAreKeptAndTheUserIsToldOnce)
{
    TempDataRoot root;
    const DataFolder folder(root.path());
    fs::create_directories(folder.setup());
    SettingsRecord theirs;
    theirs.setMasterVolume(0.25);
    // The header is written by hand so the engine sees a complete file that only differs in its
    // version.
    std::vector<char> original = {char(0x60), char(0x09), 0, 0};   // version 2400
    original.insert(original.end(), theirs.data(), theirs.data() + SettingsRecord::kSize);
    std::ofstream(folder.settingsFile(), std::ios::binary).write(original.data(), std::streamsize(original.size()));

    HeadlessUserPrompt prompt;
    {
        // The engine loads the settings during construction. The inner scope ends it, and with it
        // the shutdown save.
        Engine engine(root.options());
        EXPECT_FALSE(engine.isFirstRun());
        EXPECT_EQ(engine.master().volume(), 1.0) << "defaults";
        // No prompt is set yet, so the notice about the foreign file has not been shown.
        EXPECT_EQ(prompt.noticeCount(), 0u) << "not installed yet";
        engine.setUserPrompt(&prompt);   // the editor's prompt arrives later
        engine.setUserPrompt(nullptr);
        // Installing, removing and installing the prompt again must still deliver the settings
        // notice only once. Together with the notice below this gives two.
        engine.setUserPrompt(&prompt);
        engine.notifyUser("other", "text");
    }
    const auto notices = prompt.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].startsWith("Settings not loaded\nThe settings file platterama_mini.set was written by "
                                      "another version of Platterama (file version 2400)."))
        << notices[0];
    EXPECT_TRUE(notices[0].contains("kept as platterama_mini.set.v2400")) << notices[0];
    // The other version's file survives byte for byte under its kept name.
    EXPECT_EQ(fileBytes(folder.settingsFile() + ".v2400"), original);
    EXPECT_EQ(fileBytes(folder.settingsFile()).size(), 4u + SettingsRecord::kSize);

    // The next start reads its own file and tells nothing.
    HeadlessUserPrompt next;
    {
        Engine engine(root.options());
        // Installing a prompt on an engine that read its own file delivers no notice.
        engine.setUserPrompt(&next);
    }
    EXPECT_EQ(next.noticeCount(), 0u);
}

TEST(HeadlessUserPromptTest, KeepsTheLatestTextsAndCountsThemAll)
{
    // Constructed with true; every question's callback is then answered with true, which the count
    // of 1000 checks.
    HeadlessUserPrompt prompt(true);
    int yes = 0;
    for (int i = 0; i < 1000; ++i)
    {
        prompt.askOkCancel("Q", juce::String(i), [&yes](bool ok) { yes += ok ? 1 : 0; });
        prompt.notify("N", juce::String(i));
    }
    // All 1000 callbacks ran, so the callback runs for every question, not only for the kept ones.
    EXPECT_EQ(yes, 1000);
    EXPECT_EQ(prompt.questionCount(), 1000u);
    EXPECT_EQ(prompt.noticeCount(), 1000u);
    const auto questions = prompt.questions();
    const auto notices = prompt.notices();
    // Only the latest kKeptTexts texts are kept, while the counts cover all 1000. Each text is the
    // title, a newline and the body.
    ASSERT_EQ(questions.size(), HeadlessUserPrompt::kKeptTexts);
    ASSERT_EQ(notices.size(), HeadlessUserPrompt::kKeptTexts);
    // The oldest kept question is the one asked 1000 - kKeptTexts calls before the end.
    EXPECT_EQ(questions.front(), "Q\n" + juce::String(1000 - int(HeadlessUserPrompt::kKeptTexts)));
    EXPECT_EQ(questions.back(), "Q\n999");
    EXPECT_EQ(notices.back(), "N\n999");
}

TEST_F(SettingsFileTest, ShortFileLeavesTheUnreadPartAtItsDefaults)
{
    SettingsRecord stored;
    // Filling with 0x5A makes any byte read beyond the file's end differ from its default.
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i)
        stored.data()[i] = 0x5A;
    stored.setMusicFolder("/from/file");
    stored.setMasterVolume(0.5);
    // The file ends right after the master volume.
    writeFile(SettingsFile::kVersion, stored, Off::kMasterVolume + 8);

    SettingsRecord loaded;
    EXPECT_FALSE(load(loaded));
    EXPECT_EQ(loaded.musicFolder(), "/from/file");
    EXPECT_EQ(loaded.masterVolume(), 0.5);

    const SettingsRecord defaults;
    // Every byte past the file's end must equal a default-constructed record's byte, not the 0x5A
    // fill.
    for (std::size_t i = Off::kMasterVolume + 8; i < SettingsRecord::kSize; ++i)
        ASSERT_EQ(loaded.data()[i], defaults.data()[i]) << "unread byte " << i << " lost its default";
}

TEST_F(SettingsFileTest, SaveFailsQuietlyWhenTheFolderCannotBeWritten)
{
    SettingsRecord r;

    // The setup folder's name is taken by a plain file (works even as root).
    { std::ofstream(folder_->setup()) << "not a folder"; }
    EXPECT_FALSE(SettingsFile::save(*folder_, r));

    // The data root itself does not exist and cannot be created under a file.
    const DataFolder underFile(folder_->setup() + "/deeper");
    EXPECT_FALSE(SettingsFile::save(underFile, r));

    // The target name is taken by a folder: the rename fails and nothing is left behind.
    fs::remove(folder_->setup());
    // Puts a folder where the settings file should go, so replacing it fails after the data has
    // been written elsewhere.
    fs::create_directories(folder_->settingsFile());
    EXPECT_FALSE(SettingsFile::save(*folder_, r));
    // The only entry left is the folder in the way, so the failed save removed its own temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_->setup()), fs::directory_iterator()), 1);

    if (::geteuid() != 0)
    {
        fs::remove(folder_->settingsFile());
        ::chmod(folder_->setup().c_str(), 0555);
        EXPECT_FALSE(SettingsFile::save(*folder_, r));
        ::chmod(folder_->setup().c_str(), 0755);
    }
}

TEST_F(SettingsFileTest, ShutdownCentresCrossfaderMarksCleanExitAndStopsAutomix)
{
    SettingsRecord r;
    r.setCrossfaderPosition(0.9);
    r.setAutomixActive(1);
    r.setCrossfaderCurve(0.2);
    r.setPersistentMixerControl(3, 0.4);
    // A copy taken before the call, updated below with only the three expected changes.
    SettingsRecord expected = r;

    SettingsFile::prepareForShutdown(r);
    EXPECT_EQ(r.crossfaderPosition(), 0.5);
    EXPECT_EQ(r.sessionEndMark(), 2);
    EXPECT_EQ(r.automixActive(), 0);

    expected.setCrossfaderPosition(0.5);
    expected.setSessionEndMark(2);
    expected.setAutomixActive(0);
    // Curve and mixer slot 3 must come through unchanged; only the three shutdown fields may
    // differ.
    EXPECT_EQ(std::memcmp(r.data(), expected.data(), SettingsRecord::kSize), 0) << "other fields changed";
}

// Two instances share the file: each saves only what it changed since it read the file,
// into the file as the other left it.
TEST_F(SettingsFileTest, SavingChangesPutsOnlyTheChangedFieldsIntoTheFileAsItIsNow)
{
    SettingsRecord base;   // what this instance read
    base.setPersistentMixerControl(5, 1.0);
    // Byte 11319 belongs to no field span, so the merge must take it from the file.
    base.data()[11319] = 0x11;

    SettingsRecord theirs = base;   // what the other instance saved meanwhile
    theirs.setShowTooltips(1);
    theirs.setPersistentMixerControl(5, 3.0);
    theirs.data()[11319] = 0x77;   // a byte another version keeps there

    SettingsRecord ours = base;
    ours.setLibraryFontSize(20);
    ours.setPersistentMixerControl(5, 1.5);   // the same field as theirs, later
    // hasChanges compares ours with base, the record as it was read. Identical records give false.
    ASSERT_TRUE(SettingsFile::hasChanges(ours, base));
    EXPECT_FALSE(SettingsFile::hasChanges(base, base));

    writeFile(SettingsFile::kVersion, theirs);
    // Fields ours changed since base overwrite the file. Every other byte keeps the file's current
    // value, including fields the other instance changed.
    ASSERT_TRUE(SettingsFile::saveChanges(*folder_, ours, base));
    SettingsRecord saved;
    EXPECT_FALSE(load(saved));
    EXPECT_EQ(saved.libraryFontSize(), 20) << "ours";
    EXPECT_EQ(saved.showTooltips(), 1) << "theirs, which we did not change";
    EXPECT_EQ(saved.data()[11319], 0x77) << "an unnamed byte is the file's";
    // 1.0 and 1.5 share their top byte, 3.0 does not: a byte-wise merge would splice them.
    EXPECT_EQ(saved.persistentMixerControl(5), 1.5) << "a changed field is written whole";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_->setup()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A file that ends early keeps its bytes; ours fill the rest.
    writeFile(SettingsFile::kVersion, theirs, Off::kMasterVolume);
    ASSERT_TRUE(SettingsFile::saveChanges(*folder_, ours, base));
    // The merged file is written at full size, not at the shorter length of the file it replaced.
    EXPECT_EQ(fileBytes(folder_->settingsFile()).size(), 4u + SettingsRecord::kSize);
    load(saved);
    EXPECT_EQ(saved.libraryFontSize(), 20);
    EXPECT_EQ(saved.showTooltips(), 0) << "beyond the file's end: our record";
    EXPECT_EQ(saved.data()[11319], 0x11);

    // No file, or one this version cannot read (kept aside): ours whole.
    for (const std::int32_t version : {0, 2400})
    {
        SCOPED_TRACE(version);
        fs::remove_all(folder_->setup());
        if (version != 0)
            writeFile(version, theirs);
        const auto foreign = fileBytes(folder_->settingsFile());
        ASSERT_TRUE(SettingsFile::saveChanges(*folder_, ours, base));
        const auto written = fileBytes(folder_->settingsFile());
        ASSERT_EQ(written.size(), 4u + SettingsRecord::kSize);
        EXPECT_EQ(std::memcmp(written.data() + 4, ours.data(), SettingsRecord::kSize), 0);
        if (version != 0)
            EXPECT_EQ(fileBytes(folder_->settingsFile() + ".v2400"), foreign) << "the other version's file is kept";
    }
}

// ---- DataFolder --------------------------------------------------------------

class DataFolderDiskTest : public TempFolderTest
{
};

TEST(DataFolderTest, NamesEveryFolderAndFileUnderTheRoot)
{
    // A trailing slash on the root must not change any derived name.
    for (const std::string root : {"/srv/pt", "/srv/pt/"})
    {
        SCOPED_TRACE(root);
        const DataFolder f(root);
        const std::vector<std::pair<std::string, std::string>> cases = {
            {f.root(), "/srv/pt"},
            {f.audio(), "/srv/pt/audio"},
            {f.samples(), "/srv/pt/samples"},
            {f.midiFiles(), "/srv/pt/midi_files"},
            {f.gatewarpFiles(), "/srv/pt/gatewarp_files"},
            {f.zezezevavFiles(), "/srv/pt/zezezevav_files"},
            {f.playlists(), "/srv/pt/playlists"},
            {f.vstPlugins(), "/srv/pt/vst_plugins"},
            {f.diskRecorder(), "/srv/pt/disk_recorder"},
            {f.recordingFile(), "/srv/pt/disk_recorder/record.wav"},
            {f.controlCd(), "/srv/pt/control_cd"},
            {f.controlCdFile(), "/srv/pt/control_cd/control_cd.wav"},
            {f.setup(), "/srv/pt/setup"},
            {f.scriptFiles(), "/srv/pt/script_files"},
            {f.languages(), "/srv/pt/languages"},
            {f.beatmarks(), "/srv/pt/beatmarks"},
            {f.settingsFile(), "/srv/pt/setup/platterama_mini.set"},
        };
        for (const auto& [actual, expected] : cases)
            EXPECT_EQ(actual, expected);
    }
}

TEST_F(DataFolderDiskTest, DataFolderCreatesTheWholeTree)
{
    const DataFolder f(dir_ + "/not/yet/there");
    // The root does not exist yet, so createFolders must create the missing parents too.
    ASSERT_TRUE(f.createFolders());
    for (const std::string& path : {f.root(), f.audio(), f.samples(), f.midiFiles(), f.gatewarpFiles(),
                                    f.zezezevavFiles(), f.playlists(), f.vstPlugins(), f.diskRecorder(),
                                    f.controlCd(), f.setup(), f.scriptFiles(), f.languages(), f.beatmarks()})
        EXPECT_TRUE(fs::is_directory(path)) << path;
    // A second call on an existing tree must succeed.
    EXPECT_TRUE(f.createFolders()) << "existing folders are fine";

    { std::ofstream(dir_ + "/file") << "x"; }
    // Fails when the root is a plain file, and when the root would lie under one.
    EXPECT_FALSE(DataFolder(dir_ + "/file").createFolders());
    EXPECT_FALSE(DataFolder(dir_ + "/file/sub").createFolders());
}

TEST_F(DataFolderDiskTest, DataFolderRootFollowsOverrideThenModuleThenUserData)
{
    EnvGuard env;
    env.set("HOME", dir_);
    // XDG_DATA_HOME is unset first, so the fallback under HOME is tested before the XDG cases.
    env.set("XDG_DATA_HOME", std::nullopt);

    env.set("PLATTERAMA_DATA_DIR", dir_ + "/override");
    // A non-empty PLATTERAMA_DATA_DIR overrides both the default root and the folder passed to
    // rootFor.
    EXPECT_EQ(DataFolder().root(), dir_ + "/override");
    EXPECT_EQ(DataFolder::rootFor(dir_), dir_ + "/override");

    env.set("PLATTERAMA_DATA_DIR", std::string());
    // With the override empty, an existing folder passed to rootFor is used itself.
    EXPECT_EQ(DataFolder::rootFor(dir_), dir_) << "an empty override is ignored";
    // A missing folder falls back to .local/share under HOME.
    EXPECT_EQ(DataFolder::rootFor(dir_ + "/missing"), dir_ + "/.local/share/Platterama");

    env.set("XDG_DATA_HOME", dir_ + "/xdg");
    EXPECT_EQ(DataFolder::rootFor(dir_ + "/missing"), dir_ + "/xdg/Platterama");
    // A relative XDG_DATA_HOME is ignored, like an unset one.
    env.set("XDG_DATA_HOME", std::string("relative/xdg"));
    EXPECT_EQ(DataFolder::rootFor(dir_ + "/missing"), dir_ + "/.local/share/Platterama");

    if (::geteuid() != 0)
    {
        ::chmod(dir_.c_str(), 0555);
        EXPECT_EQ(DataFolder::rootFor(dir_), dir_ + "/.local/share/Platterama") << "read-only module folder";
        ::chmod(dir_.c_str(), 0755);
    }
}

TEST(DataFolderTest, ModuleFolderIsTheFolderOfThisExecutable)
{
    // The engine code is linked into the test executable itself here.
    const fs::path exe = fs::canonical("/proc/self/exe");
    EXPECT_EQ(DataFolder::moduleFolder(), exe.parent_path().string());
}

TEST_F(DataFolderDiskTest, VstPathPrefersVstPathThenUserFolderThenOwnFolder)
{
    EnvGuard env;
    // HOME points at the temporary folder, so whether ~/.vst exists is under the test's control.
    env.set("HOME", dir_);
    const DataFolder f("/srv/pt");

    env.set("VST_PATH", std::string("/a/vst:/b/vst"));
    // VST_PATH is split on ':' and its first non-empty entry is used.
    EXPECT_EQ(f.vstPluginPath(), "/a/vst");
    env.set("VST_PATH", std::string(":/b/vst"));
    EXPECT_EQ(f.vstPluginPath(), "/b/vst");

    env.set("VST_PATH", std::nullopt);
    // With no VST_PATH and no ~/.vst, the data folder's own vst_plugins folder is used.
    EXPECT_EQ(f.vstPluginPath(), "/srv/pt/vst_plugins") << "no ~/.vst yet";
    env.set("VST_PATH", std::string());
    EXPECT_EQ(f.vstPluginPath(), "/srv/pt/vst_plugins") << "empty VST_PATH counts as unset";

    fs::create_directory(dir_ + "/.vst");
    // Once ~/.vst exists, it is used ahead of the data folder's own folder.
    EXPECT_EQ(f.vstPluginPath(), dir_ + "/.vst");
}

} // namespace
} // namespace pt
