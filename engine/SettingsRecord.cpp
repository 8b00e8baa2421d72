/*
 * Implements SettingsRecord's accessors over its byte image. Every scalar passes through an
 * unsigned integer of its own width and is written lowest byte first, and each text field is a
 * bounded, zero-terminated span. makeFields lists each named setting once as an offset and a size,
 * and fields() keeps that list in a function-local static. sameField compares those spans byte for
 * byte, so a merging writer can tell which settings one record changed against another. reset
 * zeroes the whole image before writing the non-zero defaults, so unnamed bytes start at zero.
 */
#include "engine/SettingsRecord.h"

#include <cassert>
#include <cstring>

namespace pt
{

namespace
{

// Scalars go through an unsigned integer of the same width and are stored
// byte by byte, lowest first, so the image is little-endian on any host.
template <typename Bits>
Bits loadLittleEndian(const std::uint8_t* p)
{
    // Byte i lands at bit 8*i, so the bytes 01 02 03 04 give 0x04030201. The inner cast widens
    // each byte before the shift, so shifts of 32 bits or more stay defined for 64-bit values.
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(Bits); ++i)
        bits |= static_cast<Bits>(static_cast<Bits>(p[i]) << (8 * i));
    return bits;
}

template <typename Bits>
void storeLittleEndian(std::uint8_t* p, Bits bits)
{
    // This is the inverse of loadLittleEndian. Each step keeps the lowest 8 bits of the shifted
    // value, so 0x04030201 is written as 01 02 03 04.
    for (std::size_t i = 0; i < sizeof(Bits); ++i)
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename T, typename Bits>
T loadScalar(const std::uint8_t* p)
{
    // memcpy reinterprets the bits without breaking aliasing rules, and the assert keeps T and
    // Bits the same width.
    static_assert(sizeof(T) == sizeof(Bits));
    const Bits bits = loadLittleEndian<Bits>(p);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename T, typename Bits>
void storeScalar(std::uint8_t* p, T value)
{
    static_assert(sizeof(T) == sizeof(Bits));
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeLittleEndian<Bits>(p, bits);
}

bool isUtf8Continuation(char c)
{
    // Continuation bytes have the form 10xxxxxx. ASCII bytes and lead bytes never do.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Indexed by languageIndex. The order must match the index values the file stores.
constexpr const char* kLanguageFiles[] = {"en.mo", "fr.mo", "de.mo", "it.mo", "nl.mo", "es.mo"};

std::vector<SettingsRecord::Field> makeFields()
{
    using O = SettingsRecord::Offset;
    constexpr std::size_t text = SettingsRecord::kTextFieldSize;
    std::vector<SettingsRecord::Field> f = {
        {O::kMusicFolder, text}, {O::kSamplesFolder, text}, {O::kMidiFilesFolder, text},
        {O::kVstPluginPath, text}, {O::kPlaylistsFolder, text}, {O::kLibrarySearchText, text},
        {O::kRecordingPath, text}, {O::kGatewarpFolder, text}, {O::kZezezevavFolder, text},
        {O::kItunesLibraryFile, text}, {O::kControlCdFile, text},
        {O::kMasterVolume, 8}, {O::kMasterDeck, 1}, {O::kCrossfaderPosition, 8}, {O::kCrossfaderCurve, 8},
        {O::kMonitorMix, 8}, {O::kMonitorVolume, 8},
        {O::kAutomixCrossfadeSeconds, 1}, {O::kCrossfaderCurvatureOff, 1}, {O::kCrossfaderReverse, 1},
        {O::kAutomixActive, 1}, {O::kSessionEndMark, 1}, {O::kDjStyleAutomix, 1}, {O::kAutomixBassCrossfade, 1},
        {O::kMonitorPhoneSplit, 1}, {O::kMonitorOverdrive, 1}, {O::kSpectralWaveform, 1}, {O::kLibraryFontSize, 1},
        {O::kShowTooltips, 1}, {O::kLanguageIndex, 1}, {O::kShowCoverArt, 1}, {O::kShowItunesLibrary, 1},
        {O::kLeftUtilityPanels, 1}, {O::kRightUtilityPanels, 1}, {O::kFloatingCrossfader, 1},
        {O::kMixerOrderAbcd, 1}, {O::kBpmThresholdIndex, 1}, {O::kTempoRangeIndex, 1}, {O::kSelectedController, 1},
        {O::kControllerDeck, 1}, {O::kSlowDecoder, 1}, {O::kLockPlayingDeck, 1}, {O::kTimeStretcherDisabled, 1},
        {O::kDeckSync, 1}, {O::kDeckQuantise, 1}, {O::kDeckHotCueQuantise, 1}, {O::kDeckTimecodeActive, 1},
        {O::kDeckTimecodeMode, 1}, {O::kDeckTimecodeInputPair, 1}, {O::kDeckTimecodeInvertPhase, 1},
        {O::kDeckTimecodeGain, 8}, {O::kDeckInputThroughGain, 8}, {O::kDeckTimecodeRumble, 4},
        {O::kDeckTimecodeCalibration, 4}, {O::kDeckTimecodeType, 4}, {O::kDeckInputThrough, 1},
        {O::kDeckTimecodeLearned, 4},
    };
    // Each control is its own 8-byte span at 11360, 11368, and so on up to 11488. The last one
    // ends at 11496, where deck A's block starts.
    for (int i = 0; i < SettingsRecord::kPersistentMixerControlCount; ++i)
        f.push_back({O::kPersistentMixerControls + static_cast<std::size_t>(i) * 8, 8});
    return f;
}

} // namespace

const std::vector<SettingsRecord::Field>& SettingsRecord::fields()
{
    // Built once, on the first call. C++11 makes the initialisation of a function-local static
    // thread-safe.
    static const std::vector<Field> all = makeFields();
    return all;
}

bool SettingsRecord::sameField(const SettingsRecord& a, const SettingsRecord& b, const Field& field)
{
    // Raw bytes are compared, so 0.0 and -0.0 count as different.
    return std::memcmp(a.data() + field.offset, b.data() + field.offset, field.size) == 0;
}

SettingsRecord::SettingsRecord()
{
    reset();
}

void SettingsRecord::reset()
{
    // Zeroing first gives every unnamed byte and every zero default its value, so only the
    // non-zero defaults need setting.
    bytes_.fill(0);

    setLibrarySearchText("Enter Search Keyword...");

    setMasterVolume(1.0);
    setMasterDeck(0);
    setCrossfaderPosition(0.5);
    setCrossfaderCurve(0.5);
    setMonitorMix(0.0);
    setMonitorVolume(1.0);

    // Byte settings whose default is not zero.
    setAutomixCrossfadeSeconds(15);
    setCrossfaderCurvatureOff(1);
    setSpectralWaveform(1);
    setLibraryFontSize(16);
    setShowCoverArt(1);
    setShowItunesLibrary(1);
    setLeftUtilityPanels(1);
    setRightUtilityPanels(1);
    setFloatingCrossfader(1);
    setMixerOrderAbcd(1);
    setTempoRangeIndex(7);

    for (int i = 0; i < kPersistentMixerControlCount; ++i)
        setPersistentMixerControl(i, 1.0);

    setDeckTimecodeGain(1.0);
    setDeckInputThroughGain(1.0);
    setDeckTimecodeRumble(0.32f);
    setDeckTimecodeCalibration(2.0f);
    setDeckTimecodeType(0);
}

double SettingsRecord::persistentMixerControl(int index) const
{
    assert(index >= 0 && index < kPersistentMixerControlCount);
    // The check is repeated because assert compiles away under NDEBUG.
    if (index < 0 || index >= kPersistentMixerControlCount)
        return 0.0;
    return f64(Offset::kPersistentMixerControls + static_cast<std::size_t>(index) * sizeof(double));
}

void SettingsRecord::setPersistentMixerControl(int index, double value)
{
    assert(index >= 0 && index < kPersistentMixerControlCount);
    if (index < 0 || index >= kPersistentMixerControlCount)
        return;
    setF64(Offset::kPersistentMixerControls + static_cast<std::size_t>(index) * sizeof(double), value);
}

std::string SettingsRecord::languageFileName() const
{
    // last is 5 for the six files, so an out-of-range byte such as 9 gives "es.mo". The byte is
    // unsigned, so it can never be negative.
    const std::size_t last = sizeof kLanguageFiles / sizeof kLanguageFiles[0] - 1;
    const std::size_t index = languageIndex();
    return kLanguageFiles[index > last ? last : index];
}

std::string SettingsRecord::text(std::size_t offset) const
{
    // A corrupt file may leave a field without its zero byte: stop at the
    // field's end instead of running into the next one.
    const auto* begin = reinterpret_cast<const char*>(bytes_.data() + offset);
    const void* zero = std::memchr(begin, 0, kTextFieldSize);
    // If there is no zero byte, all 1024 bytes become the string.
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                               : kTextFieldSize;
    return std::string(begin, length);
}

void SettingsRecord::setText(std::size_t offset, const std::string& value)
{
    std::size_t length = value.size();
    if (length > kMaxTextLength)
    {
        // Cut before the character that would straddle the limit, so a path
        // with non-ASCII names stays valid UTF-8.
        length = kMaxTextLength;
        // value[length] is the first byte that would be dropped. While it continues a character,
        // the cut moves back until the whole character is dropped. For example, a two-byte
        // character at 1022..1023 has its continuation at value[1023], so length becomes 1022 and
        // that character is dropped.
        while (length > 0 && isUtf8Continuation(value[length]))
            --length;
    }
    std::uint8_t* field = bytes_.data() + offset;
    std::memcpy(field, value.data(), length);
    // Zeroing the tail removes any bytes of an older, longer value. Because at most 1023 bytes are
    // copied, the field always keeps at least one zero terminator.
    std::memset(field + length, 0, kTextFieldSize - length);
}

std::int32_t SettingsRecord::i32(std::size_t offset) const
{
    // Two's-complement bits pass through the unsigned type unchanged, so -1 is stored as FF FF FF
    // FF.
    return loadScalar<std::int32_t, std::uint32_t>(bytes_.data() + offset);
}

void SettingsRecord::setI32(std::size_t offset, std::int32_t v)
{
    storeScalar<std::int32_t, std::uint32_t>(bytes_.data() + offset, v);
}

float SettingsRecord::f32(std::size_t offset) const
{
    return loadScalar<float, std::uint32_t>(bytes_.data() + offset);
}

void SettingsRecord::setF32(std::size_t offset, float v)
{
    storeScalar<float, std::uint32_t>(bytes_.data() + offset, v);
}

double SettingsRecord::f64(std::size_t offset) const
{
    return loadScalar<double, std::uint64_t>(bytes_.data() + offset);
}

void SettingsRecord::setF64(std::size_t offset, double v)
{
    storeScalar<double, std::uint64_t>(bytes_.data() + offset, v);
}

} // namespace pt
