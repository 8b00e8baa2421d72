// A settings file with values no engine would write, met by a whole engine: the session
// must play as with the defaults, and what is saved at the end must be sane again.
#include "DeckRig.h"
#include "engine/DataFolder.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <limits>

namespace pt
{
namespace
{

using namespace CommandIndex;

TEST (SettingsOnStart, DamagedNumbersInTheSettingsFileNeitherPoisonTheSessionNorAreSavedBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DeckRig rig ([nan] (const std::string& root)
    {
        SettingsRecord damaged;
        damaged.setPersistentMixerControl (0, nan);   // deck A's volume fader
        damaged.setCrossfaderPosition (nan);
        damaged.setMonitorVolume (std::numeric_limits<double>::infinity());
        damaged.setDeckQuantise (7);
        damaged.setTempoRangeIndex (200);
        ASSERT_TRUE (SettingsFile::save (DataFolder (root), damaged));
    });

    rig.install ([] (int i) { return sine (i, 220.0, 0.25); }, 44100 * 2);
    rig.press (PlayPause);
    const auto out = rig.render (44100);

    float peak = 0.0f;
    for (int i = 0; i < out.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[size_t (i)])) << "frame " << i;
        peak = std::max (peak, std::abs (out.left[size_t (i)]));
    }
    EXPECT_GT (peak, 0.1f) << "the deck plays at its default fader, not silently";

    // Read back as host parameters, the values stay within 0..1.
    auto& commands = rig.eng().commands();
    EXPECT_EQ (commands.get (Snap), 1.0f);
    EXPECT_EQ (commands.get (Crossfader), 0.5f);
    EXPECT_EQ (commands.get (MonitorVolume), 1.0f);

    // The file as written, not as a loader would repair it.
    rig.close();
    std::ifstream in (DataFolder (rig.dataRoot()).settingsFile(), std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    ASSERT_EQ (bytes.size(), 4 + SettingsRecord::kSize);
    SettingsRecord saved;
    std::memcpy (saved.data(), bytes.data() + 4, SettingsRecord::kSize);
    EXPECT_EQ (saved.persistentMixerControl (0), 1.0) << "the saved fader is the default, not NaN";
    EXPECT_EQ (saved.monitorVolume(), 1.0);
    EXPECT_EQ (saved.deckQuantise(), 1);
    EXPECT_EQ (saved.tempoRangeIndex(), 7);
}

} // namespace
} // namespace pt
