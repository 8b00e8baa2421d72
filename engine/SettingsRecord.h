#pragma once

// SettingsRecord owns the engine's persisted settings as the raw 11,584-byte
// image that is stored in the settings file. The image keeps the layout of the
// original 32-bit structure byte for byte, so every field is read and written
// at its fixed offset as a little-endian scalar; bytes that no accessor names
// are carried through a load/save round trip untouched. The record itself is
// not synchronised: the message thread (commands, preferences, load/save)
// owns it, and the audio thread must not call into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pt
{

class SettingsRecord
{
public:
    static constexpr std::size_t kSize = 11584;
    static constexpr std::size_t kTextFieldSize = 1024;   // includes the terminating zero
    static constexpr std::size_t kMaxTextLength = kTextFieldSize - 1;
    static constexpr int kPersistentMixerControlCount = 17;

    // Every offset of the image, in one place. A layout change needs a new file version.
    struct Offset
    {
        // Text fields: 1024 bytes each, zero-terminated UTF-8.
        static constexpr std::size_t kMusicFolder = 0;              // default music ("audio") folder
        static constexpr std::size_t kSamplesFolder = 1024;         // sample folder
        static constexpr std::size_t kMidiFilesFolder = 2048;       // user MIDI mappings and scripts
        static constexpr std::size_t kVstPluginPath = 3072;         // where hosted plug-ins are scanned
        static constexpr std::size_t kPlaylistsFolder = 4096;       // exported playlists
        static constexpr std::size_t kLibrarySearchText = 5120;     // text shown in the library search box
        static constexpr std::size_t kRecordingPath = 6144;         // disk recorder output file
        static constexpr std::size_t kGatewarpFolder = 7168;        // Gatewarp presets
        static constexpr std::size_t kZezezevavFolder = 8192;       // ZezezEvav presets
        static constexpr std::size_t kItunesLibraryFile = 9216;     // external music library XML
        static constexpr std::size_t kControlCdFile = 10240;        // control CD generator output
        // Numeric settings.
        static constexpr std::size_t kMasterVolume = 11264;         // double, 0 < v <= 1
        static constexpr std::size_t kMasterDeck = 11272;           // int8, master deck index
        static constexpr std::size_t kCrossfaderPosition = 11280;   // double, centred at shutdown
        static constexpr std::size_t kCrossfaderCurve = 11288;      // double 0..1
        static constexpr std::size_t kMonitorMix = 11296;           // double
        static constexpr std::size_t kMonitorVolume = 11304;        // double
        // Byte settings.
        static constexpr std::size_t kAutomixCrossfadeSeconds = 11312;  // whole seconds 0..100
        static constexpr std::size_t kCrossfaderCurvatureOff = 11313;   // inverse of "curvature on"
        static constexpr std::size_t kCrossfaderReverse = 11314;        // flag
        static constexpr std::size_t kAutomixActive = 11315;            // flag, cleared at shutdown
        static constexpr std::size_t kSessionEndMark = 11316;           // 2 once closed cleanly
        static constexpr std::size_t kDjStyleAutomix = 11317;           // flag
        static constexpr std::size_t kAutomixBassCrossfade = 11318;     // flag
        static constexpr std::size_t kMonitorPhoneSplit = 11322;        // flag
        static constexpr std::size_t kMonitorOverdrive = 11323;         // flag
        static constexpr std::size_t kSpectralWaveform = 11332;         // flag, colour waveform
        static constexpr std::size_t kLibraryFontSize = 11333;          // points 12..22
        static constexpr std::size_t kShowTooltips = 11335;             // flag
        static constexpr std::size_t kLanguageIndex = 11336;            // 0..5
        static constexpr std::size_t kShowCoverArt = 11337;             // flag
        static constexpr std::size_t kShowItunesLibrary = 11338;        // flag
        static constexpr std::size_t kLeftUtilityPanels = 11341;        // count 0..4
        static constexpr std::size_t kRightUtilityPanels = 11342;       // count 0..4
        static constexpr std::size_t kFloatingCrossfader = 11343;       // flag
        static constexpr std::size_t kMixerOrderAbcd = 11344;           // flag
        static constexpr std::size_t kBpmThresholdIndex = 11345;        // 0..5
        static constexpr std::size_t kTempoRangeIndex = 11347;          // 0..12
        static constexpr std::size_t kSlowDecoder = 11351;              // flag, slow decode/analysis
        static constexpr std::size_t kLockPlayingDeck = 11352;          // flag
        static constexpr std::size_t kTimeStretcherDisabled = 11353;    // flag
        static constexpr std::size_t kSelectedController = 11348;      // int8, built-in profile 0..49
        static constexpr std::size_t kControllerDeck = 11349;          // the controller's deck 0..3 driving this instance
        // Persistent mixer controls: 17 doubles.
        static constexpr std::size_t kPersistentMixerControls = 11360;  // double[17]
        // Deck A settings block (88 bytes, runs to the end of the record).
        static constexpr std::size_t kDeckA = 11496;                    // start of the block
        static constexpr std::size_t kDeckBlockSize = 88;               // size of the block
        static constexpr std::size_t kDeckSync = kDeckA + 0;            // uint8 flag
        static constexpr std::size_t kDeckQuantise = kDeckA + 1;        // uint8 flag
        static constexpr std::size_t kDeckHotCueQuantise = kDeckA + 2;  // uint8 flag
        static constexpr std::size_t kDeckTimecodeActive = kDeckA + 3;  // uint8 flag
        static constexpr std::size_t kDeckTimecodeMode = kDeckA + 4;    // uint8 0 absolute, 1 relative
        static constexpr std::size_t kDeckTimecodeInputPair = kDeckA + 5;   // uint8 0..3 (Input A..D)
        static constexpr std::size_t kDeckTimecodeInvertPhase = kDeckA + 6; // uint8 flag
        static constexpr std::size_t kDeckTimecodeGain = kDeckA + 8;    // double 0..4
        static constexpr std::size_t kDeckInputThroughGain = kDeckA + 16;   // double 0..4
        static constexpr std::size_t kDeckTimecodeRumble = kDeckA + 24;     // float 0..1
        static constexpr std::size_t kDeckTimecodeCalibration = kDeckA + 28; // float
        static constexpr std::size_t kDeckTimecodeType = kDeckA + 32;   // int32
        static constexpr std::size_t kDeckInputThrough = kDeckA + 36;   // uint8 flag
        static constexpr std::size_t kDeckTimecodeLearned = kDeckA + 40;    // float, 0 = factory (1.0)
    };

    static_assert(Offset::kControlCdFile + kTextFieldSize == Offset::kMasterVolume);
    static_assert(Offset::kPersistentMixerControls + kPersistentMixerControlCount * 8 == Offset::kDeckA);
    static_assert(Offset::kDeckA + Offset::kDeckBlockSize == kSize);

    // One named setting as a span of the image: the unit a writer that merges instances'
    // changes copies whole (a double is never half one instance's and half another's). The
    // spans do not overlap; bytes outside every span are no setting of ours.
    struct Field
    {
        std::size_t offset;
        std::size_t size;
    };
    static const std::vector<Field>& fields();

    // Whether `field` holds the same bytes in both records.
    static bool sameField(const SettingsRecord& a, const SettingsRecord& b, const Field& field);

    SettingsRecord();   // starts at the defaults

    // Clears all bytes, unnamed ones included, then sets the defaults.
    void reset();

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }

    // Text fields. Setters cut to 1023 bytes at a UTF-8 character boundary
    // and zero the rest of the field.
    std::string musicFolder() const { return text(Offset::kMusicFolder); }
    void setMusicFolder(const std::string& s) { setText(Offset::kMusicFolder, s); }
    std::string samplesFolder() const { return text(Offset::kSamplesFolder); }
    void setSamplesFolder(const std::string& s) { setText(Offset::kSamplesFolder, s); }
    std::string midiFilesFolder() const { return text(Offset::kMidiFilesFolder); }
    void setMidiFilesFolder(const std::string& s) { setText(Offset::kMidiFilesFolder, s); }
    std::string vstPluginPath() const { return text(Offset::kVstPluginPath); }
    void setVstPluginPath(const std::string& s) { setText(Offset::kVstPluginPath, s); }
    std::string playlistsFolder() const { return text(Offset::kPlaylistsFolder); }
    void setPlaylistsFolder(const std::string& s) { setText(Offset::kPlaylistsFolder, s); }
    std::string librarySearchText() const { return text(Offset::kLibrarySearchText); }
    void setLibrarySearchText(const std::string& s) { setText(Offset::kLibrarySearchText, s); }
    std::string recordingPath() const { return text(Offset::kRecordingPath); }
    void setRecordingPath(const std::string& s) { setText(Offset::kRecordingPath, s); }
    std::string gatewarpFolder() const { return text(Offset::kGatewarpFolder); }
    void setGatewarpFolder(const std::string& s) { setText(Offset::kGatewarpFolder, s); }
    std::string zezezevavFolder() const { return text(Offset::kZezezevavFolder); }
    void setZezezevavFolder(const std::string& s) { setText(Offset::kZezezevavFolder, s); }
    std::string itunesLibraryFile() const { return text(Offset::kItunesLibraryFile); }
    void setItunesLibraryFile(const std::string& s) { setText(Offset::kItunesLibraryFile, s); }
    std::string controlCdFile() const { return text(Offset::kControlCdFile); }
    void setControlCdFile(const std::string& s) { setText(Offset::kControlCdFile, s); }

    // Numeric settings.
    double masterVolume() const { return f64(Offset::kMasterVolume); }
    void setMasterVolume(double v) { setF64(Offset::kMasterVolume, v); }
    std::int8_t masterDeck() const { return static_cast<std::int8_t>(u8(Offset::kMasterDeck)); }
    void setMasterDeck(std::int8_t v) { setU8(Offset::kMasterDeck, static_cast<std::uint8_t>(v)); }
    double crossfaderPosition() const { return f64(Offset::kCrossfaderPosition); }
    void setCrossfaderPosition(double v) { setF64(Offset::kCrossfaderPosition, v); }
    double crossfaderCurve() const { return f64(Offset::kCrossfaderCurve); }
    void setCrossfaderCurve(double v) { setF64(Offset::kCrossfaderCurve, v); }
    double monitorMix() const { return f64(Offset::kMonitorMix); }
    void setMonitorMix(double v) { setF64(Offset::kMonitorMix, v); }
    double monitorVolume() const { return f64(Offset::kMonitorVolume); }
    void setMonitorVolume(double v) { setF64(Offset::kMonitorVolume, v); }

    // Byte settings: kept as raw bytes (flags are 0 or 1 when written by us,
    // but a file may hold other values and they must survive).
#define PT_BYTE_SETTING(getter, setter, offset) \
    std::uint8_t getter() const { return u8(offset); } \
    void setter(std::uint8_t v) { setU8(offset, v); }
    PT_BYTE_SETTING(automixCrossfadeSeconds, setAutomixCrossfadeSeconds, Offset::kAutomixCrossfadeSeconds)
    PT_BYTE_SETTING(crossfaderCurvatureOff, setCrossfaderCurvatureOff, Offset::kCrossfaderCurvatureOff)
    PT_BYTE_SETTING(crossfaderReverse, setCrossfaderReverse, Offset::kCrossfaderReverse)
    PT_BYTE_SETTING(automixActive, setAutomixActive, Offset::kAutomixActive)
    PT_BYTE_SETTING(sessionEndMark, setSessionEndMark, Offset::kSessionEndMark)
    PT_BYTE_SETTING(djStyleAutomix, setDjStyleAutomix, Offset::kDjStyleAutomix)
    PT_BYTE_SETTING(automixBassCrossfade, setAutomixBassCrossfade, Offset::kAutomixBassCrossfade)
    PT_BYTE_SETTING(monitorPhoneSplit, setMonitorPhoneSplit, Offset::kMonitorPhoneSplit)
    PT_BYTE_SETTING(monitorOverdrive, setMonitorOverdrive, Offset::kMonitorOverdrive)
    PT_BYTE_SETTING(spectralWaveform, setSpectralWaveform, Offset::kSpectralWaveform)
    PT_BYTE_SETTING(libraryFontSize, setLibraryFontSize, Offset::kLibraryFontSize)
    PT_BYTE_SETTING(showTooltips, setShowTooltips, Offset::kShowTooltips)
    PT_BYTE_SETTING(languageIndex, setLanguageIndex, Offset::kLanguageIndex)
    PT_BYTE_SETTING(showCoverArt, setShowCoverArt, Offset::kShowCoverArt)
    PT_BYTE_SETTING(showItunesLibrary, setShowItunesLibrary, Offset::kShowItunesLibrary)
    PT_BYTE_SETTING(leftUtilityPanels, setLeftUtilityPanels, Offset::kLeftUtilityPanels)
    PT_BYTE_SETTING(rightUtilityPanels, setRightUtilityPanels, Offset::kRightUtilityPanels)
    PT_BYTE_SETTING(floatingCrossfader, setFloatingCrossfader, Offset::kFloatingCrossfader)
    PT_BYTE_SETTING(mixerOrderAbcd, setMixerOrderAbcd, Offset::kMixerOrderAbcd)
    PT_BYTE_SETTING(bpmThresholdIndex, setBpmThresholdIndex, Offset::kBpmThresholdIndex)
    PT_BYTE_SETTING(tempoRangeIndex, setTempoRangeIndex, Offset::kTempoRangeIndex)
    PT_BYTE_SETTING(slowDecoder, setSlowDecoder, Offset::kSlowDecoder)
    PT_BYTE_SETTING(lockPlayingDeck, setLockPlayingDeck, Offset::kLockPlayingDeck)
    PT_BYTE_SETTING(timeStretcherDisabled, setTimeStretcherDisabled, Offset::kTimeStretcherDisabled)
    PT_BYTE_SETTING(selectedController, setSelectedController, Offset::kSelectedController)
    PT_BYTE_SETTING(controllerDeck, setControllerDeck, Offset::kControllerDeck)

    // Deck A's settings block. Decks B to D keep their settings elsewhere;
    // only deck A's block is part of the persisted image.
    PT_BYTE_SETTING(deckSync, setDeckSync, Offset::kDeckSync)
    PT_BYTE_SETTING(deckQuantise, setDeckQuantise, Offset::kDeckQuantise)
    PT_BYTE_SETTING(deckHotCueQuantise, setDeckHotCueQuantise, Offset::kDeckHotCueQuantise)
    PT_BYTE_SETTING(deckTimecodeActive, setDeckTimecodeActive, Offset::kDeckTimecodeActive)
    PT_BYTE_SETTING(deckInputThrough, setDeckInputThrough, Offset::kDeckInputThrough)
    PT_BYTE_SETTING(deckTimecodeMode, setDeckTimecodeMode, Offset::kDeckTimecodeMode)
    PT_BYTE_SETTING(deckTimecodeInputPair, setDeckTimecodeInputPair, Offset::kDeckTimecodeInputPair)
    PT_BYTE_SETTING(deckTimecodeInvertPhase, setDeckTimecodeInvertPhase, Offset::kDeckTimecodeInvertPhase)
#undef PT_BYTE_SETTING
    double deckTimecodeGain() const { return f64(Offset::kDeckTimecodeGain); }
    void setDeckTimecodeGain(double v) { setF64(Offset::kDeckTimecodeGain, v); }
    double deckInputThroughGain() const { return f64(Offset::kDeckInputThroughGain); }
    void setDeckInputThroughGain(double v) { setF64(Offset::kDeckInputThroughGain, v); }
    float deckTimecodeRumble() const { return f32(Offset::kDeckTimecodeRumble); }
    void setDeckTimecodeRumble(float v) { setF32(Offset::kDeckTimecodeRumble, v); }
    float deckTimecodeCalibration() const { return f32(Offset::kDeckTimecodeCalibration); }
    void setDeckTimecodeCalibration(float v) { setF32(Offset::kDeckTimecodeCalibration, v); }
    // The timecode float that defaults to 2.0 is the record's lead-in in seconds.
    float deckTimecodeLeadIn() const { return deckTimecodeCalibration(); }
    void setDeckTimecodeLeadIn(float v) { setDeckTimecodeCalibration(v); }
    // The speed factor "Learn" measured; 0 (an older file) means the factory value 1.0.
    float deckTimecodeLearned() const { return f32(Offset::kDeckTimecodeLearned); }
    void setDeckTimecodeLearned(float v) { setF32(Offset::kDeckTimecodeLearned, v); }
    std::int32_t deckTimecodeType() const { return i32(Offset::kDeckTimecodeType); }
    void setDeckTimecodeType(std::int32_t v) { setI32(Offset::kDeckTimecodeType, v); }

    // Persistent mixer controls, index 0..16. An index out of range asserts
    // in debug builds; in release the getter returns 0 and the setter does nothing.
    double persistentMixerControl(int index) const;
    void setPersistentMixerControl(int index, double value);

    // Translation file of the language index (clamped to 0..5), e.g. "fr.mo".
    std::string languageFileName() const;

private:
    std::string text(std::size_t offset) const;
    void setText(std::size_t offset, const std::string& value);

    std::uint8_t u8(std::size_t offset) const { return bytes_[offset]; }
    void setU8(std::size_t offset, std::uint8_t v) { bytes_[offset] = v; }
    std::int32_t i32(std::size_t offset) const;
    void setI32(std::size_t offset, std::int32_t v);
    float f32(std::size_t offset) const;
    void setF32(std::size_t offset, float v);
    double f64(std::size_t offset) const;
    void setF64(std::size_t offset, double v);

    std::array<std::uint8_t, kSize> bytes_{};
};

} // namespace pt
