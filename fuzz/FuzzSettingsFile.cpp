// The settings file, as bytes: whatever "platterama_mini.set" holds, an engine started
// over it plays finite audio within full scale, every number it adopted is within the
// range the engine itself produces, and the user's other files stay as they were.

#include "engine/DataFolder.h"
#include "engine/LiveSettings.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace pt;
using namespace pt::fuzz;

namespace
{

// A four-byte version header followed by the record's kSize raw bytes, so the file is always 4 +
// kSize bytes long.
std::string settingsFileText (const SettingsRecord& record)
{
    std::string text ("\xfc\x08\x00\x00", 4);   // version 2300, little-endian
    text.append (reinterpret_cast<const char*> (record.data()), SettingsRecord::kSize);
    return text;
}

// Runs after the engine has started over the fuzzed file; it checks both the record it kept and
// the live values derived from it.
void checkAdopted (Engine& engine)
{
    const auto& r = engine.settingsRecord();
    const auto& live = engine.live();
    // Zero is rejected here, so a record giving zero must not be adopted as it stands.
    require (r.masterVolume() > 0.0, "master volume in the record is not above 0");   // any positive one is kept
    requireWithin (r.masterVolume(), 0.0, 1.0, "master volume in the record");
    requireWithin (engine.master().volume(), 0.0, 1.0, "master volume");
    requireWithin (live.crossfaderPosition.load(), 0.0, 1.0, "crossfader");
    requireWithin (live.crossfaderCurve.load(), 0.0, 1.0, "crossfader curve");
    requireWithin (live.monitorMix.load(), 0.0, 1.0, "monitor mix");
    requireWithin (live.monitorVolume.load(), 0.0, 1.0, "monitor volume");
    requireWithin (live.masterDeck.load(), 0, 3, "master deck");
    requireWithin (live.tempoRangeIndex.load(), 0, 12, "tempo range index");
    requireWithin (live.bpmThresholdIndex.load(), 0, 5, "BPM threshold index");
    for (const auto* flag : { &live.monitorPhoneSplit, &live.monitorOverdrive, &live.automixActive,
                              &live.timeStretcherDisabled, &live.lockPlayingDeck, &live.slowDecoder })
        requireWithin (flag->load(), 0, 1, "a flag");
    // Only deck A's flags and gains are checked.
    const auto& deck = live.decks[0];
    for (const auto* flag : { &deck.sync, &deck.quantise, &deck.hotCueQuantise, &deck.timecodeActive, &deck.inputThrough })
        requireWithin (flag->load(), 0, 1, "a deck flag");
    requireWithin (deck.inputThroughGain.load(), 0.0, 4.0, "input-through gain");
    requireWithin (deck.timecodeGain.load(), 0.0, 4.0, "timecode gain");
    // Only deck A's stored fader is held to 0..1; the other stored mixer controls need only be
    // finite.
    requireWithin (live.persistentMixerControls[0].load(), 0.0, 1.0, "deck A's fader in the record");
    for (const auto& control : live.persistentMixerControls)
        require (std::isfinite (control.load()), "a mixer control is not finite");
    requireWithin (engine.mixStage (0)->controls().volume.load(), 0.0, 1.0, "deck A's fader");
    requireWithin (r.libraryFontSize(), 12, 22, "library font size");
    requireWithin (r.languageIndex(), 0, 5, "language index");
    requireWithin (r.leftUtilityPanels(), 0, 4, "left panels");
    requireWithin (r.rightUtilityPanels(), 0, 4, "right panels");
    requireWithin (r.automixCrossfadeSeconds(), 0, 100, "automix seconds");
    requireWithin (r.deckTimecodeRumble(), 0.0, 1.0, "timecode rumble");
    // The calibration has no range to keep, only finiteness.
    require (std::isfinite (r.deckTimecodeCalibration()), "timecode calibration is not finite");
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    SettingsRecord defaults;
    // Set to the tops of their ranges (tempo range 12 of 0..12, input-through gain 4.0 of 0..4),
    // so one seed sits right at the edges the checks allow.
    SettingsRecord tuned;
    tuned.setMasterVolume (0.5);
    tuned.setCrossfaderCurve (0.25);
    tuned.setTempoRangeIndex (12);
    tuned.setDeckQuantise (1);
    tuned.setDeckInputThroughGain (4.0);
    tuned.setPersistentMixerControl (0, 0.75);
    const auto full = settingsFileText (tuned);
    // Four seeds: the defaults, the tuned record, a prefix of it, and the tuned record with a
    // different four-byte header.
    writeSeedsIfAsked ({ { "defaults.set", settingsFileText (defaults) },
                         { "tuned.set", full },
                         { "truncated.set", full.substr (0, 11264 + 4 + 40) },
                         { "foreign-version.set", std::string ("\xfd\x08\x00\x00", 4) + full.substr (4) } });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    // Each input gets a fresh deck, unlike the harnesses that keep a static one, because the
    // settings file has to be in the root before the engine starts and reads it.
    PlayingDeck deck ([&] (const std::string& root)
    {
        const DataFolder folder (root);
        // A fresh root may lack the setup folder; without creating it the write would fail quietly
        // and the engine would start with no settings file.
        std::filesystem::create_directories (folder.setup());
        std::ofstream (folder.settingsFile(), std::ios::binary | std::ios::trunc) << bytes;
    });

    checkAdopted (deck.engine());
    deck.renderAndCheck (2048);
    deck.rig().close();   // saves the settings, the mapping and the rest as a host's close does
    // Checked after close, so the files saved on close must not touch the user's files either.
    deck.userFiles().checkUntouched();
    return 0;
}
