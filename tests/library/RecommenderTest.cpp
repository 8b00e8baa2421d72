// The recommendation library through the program's client: which songs it offers after
// the playing one, its session file, and a missing library.

#include "library/Recommender.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

/** A fingerprint whose pitch classes are those of the key's I, IV and V chords. */
audiogen::TrackFingerprint print (double bpm, int tonic, bool minor, float loudness = -8.0f)
{
    audiogen::TrackFingerprint f;
    f.bpm = bpm;
    const int third = minor ? 3 : 4;
    for (int root : { 0, 5, 7 })
        for (int interval : { 0, third, 7 })
            f.pitchClass[(tonic + root + interval) % 12] += 1.0f;
    f.pitchClass[tonic] += 1.0f;   // the tonic is heard most
    f.loudnessDb = loudness;
    f.bandShare[0] = 0.5f;
    f.bandShare[1] = 0.4f;
    f.bandShare[2] = 0.1f;
    return f;
}

TEST (Recommender, OffersTracksInPitchRangeAndCompatibleKeyFirst)
{
    TempFolder data ("platterama-recommender");
    const juce::File root (juce::String (data.path()));
    std::vector<std::pair<int, juce::String>> candidates;
    {
        Recommender r (PT_RECOMMENDER_PATH);
        ASSERT_TRUE (r.openStore (root));
        ASSERT_TRUE (r.isAvailable());
        const struct { int id; double bpm; int tonic; bool minor; } tracks[] = {
            { 1, 128.0, 0, false },   // playing: C major
            { 2, 126.0, 0, false },   // same key, near tempo
            { 3, 131.0, 7, false },   // G major: a fifth up
            { 4, 127.0, 6, false },   // F# major: clashes
            { 5, 100.0, 0, false },   // C major, out of range (+-16 % of 128 is 107.5 .. 148.5)
            { 6, 160.0, 9, true },    // A minor, out of range
            { 7, 118.0, 9, true },    // A minor: the relative minor, in range
            { 8, 129.0, 0, false },   // no fingerprint at all
        };
        for (const auto& t : tracks)
        {
            const juce::String path = "/music/" + juce::String (t.id) + ".mp3";
            candidates.emplace_back (t.id, path);
            if (t.id != 8)
                EXPECT_TRUE (r.extract (path, print (t.bpm, t.tonic, t.minor)));
        }
        EXPECT_EQ (r.keyOf ("/music/1.mp3"), 0);
        EXPECT_EQ (r.keyOf ("/music/3.mp3"), 7);
        EXPECT_EQ (r.keyOf ("/music/7.mp3"), 12 + 9);

        const auto ids = r.recommend ("/music/1.mp3", 0.32, candidates);
        ASSERT_EQ (ids.size(), 4u);
        EXPECT_THAT (std::vector<int> (ids.begin(), ids.begin() + 3), testing::UnorderedElementsAre (2, 3, 7));
        EXPECT_EQ (ids[0], 2);   // same key and nearest tempo
        EXPECT_EQ (ids[3], 4);   // in range, but its key clashes: last
        // A narrower slider leaves out what it cannot reach: 118 needs +8.5 %.
        EXPECT_THAT (r.recommend ("/music/1.mp3", 0.16, candidates), ElementsAre (2, 3, 4));
        EXPECT_TRUE (r.recommend ("/music/unknown.mp3", 0.32, candidates).empty());
    }

    // The store is a session file in the data folder's "recommender" folder.
    EXPECT_TRUE (root.getChildFile ("recommender/pt_recommender.ses").existsAsFile());
    Recommender again (PT_RECOMMENDER_PATH);
    ASSERT_TRUE (again.openStore (root));
    EXPECT_EQ (again.recommend ("/music/1.mp3", 0.32, candidates).size(), 4u);
}

// The analysis's own key wins over what the pitch classes alone suggest, and it is kept in
// the store; sessions written before keys were detected still read.
TEST (Recommender, UsesTheDetectedKeyAndKeepsIt)
{
    TempFolder data ("platterama-recommender-key");
    const juce::File root (juce::String (data.path()));
    {
        Recommender r (PT_RECOMMENDER_PATH);
        ASSERT_TRUE (r.openStore (root));
        auto f = print (128.0, 0, false);   // pitch classes of C major...
        f.key = 12 + 9;                     // ...but the analysis heard A minor
        EXPECT_TRUE (r.extract ("/music/a.mp3", f));
        EXPECT_EQ (r.keyOf ("/music/a.mp3"), 12 + 9);
        EXPECT_TRUE (r.extract ("/music/b.mp3", print (128.0, 7, false)));   // no key: from the profile
        EXPECT_EQ (r.keyOf ("/music/b.mp3"), 7);
    }
    Recommender again (PT_RECOMMENDER_PATH);
    ASSERT_TRUE (again.openStore (root));
    EXPECT_EQ (again.keyOf ("/music/a.mp3"), 12 + 9);

    // A line without the key (an older session) falls back to the pitch classes.
    const auto session = root.getChildFile ("recommender/pt_recommender.ses");
    ASSERT_TRUE (session.replaceWithText ("pt_recommender 1\n/music/old.mp3\t120 2 0 1 0 1 1 0 2 0 1 0 1 -8 0.5 0.4 0.1\n", false, false, "\n"));
    Recommender old (PT_RECOMMENDER_PATH);
    ASSERT_TRUE (old.openStore (root));
    EXPECT_EQ (old.keyOf ("/music/old.mp3"), 0);
}

// Two instances share the session file: each one's save keeps what the other stored.
TEST (Recommender, InstancesSharingASessionKeepEachOthersFingerprints)
{
    TempFolder data ("platterama-recommender");
    const juce::File root (juce::String (data.path()));
    {
        Recommender one (PT_RECOMMENDER_PATH), two (PT_RECOMMENDER_PATH);
        ASSERT_TRUE (one.openStore (root));
        ASSERT_TRUE (two.openStore (root));
        one.extract ("/music/a.mp3", print (128.0, 0, false));
        two.extract ("/music/b.mp3", print (127.0, 0, false));
        one.save();
        two.save();
    }
    Recommender later (PT_RECOMMENDER_PATH);
    ASSERT_TRUE (later.openStore (root));
    EXPECT_THAT (later.recommend ("/music/a.mp3", 0.32, { { 2, "/music/b.mp3" } }), ElementsAre (2));
    EXPECT_THAT (later.recommend ("/music/b.mp3", 0.32, { { 1, "/music/a.mp3" } }), ElementsAre (1));
}

TEST (Recommender, AMissingLibraryRecommendsNothing)
{
    TempFolder data ("platterama-recommender");
    Recommender r (data / "libAudioGenSDK.so");
    EXPECT_FALSE (r.openStore (juce::File (juce::String (data.path()))));
    EXPECT_FALSE (r.isAvailable());
    EXPECT_FALSE (r.extract ("/music/1.mp3", print (128.0, 0, false)));
    EXPECT_TRUE (r.recommend ("/music/1.mp3", 0.32, { { 2, "/music/2.mp3" } }).empty());
    EXPECT_EQ (r.keyOf ("/music/1.mp3"), -1);
}

} // namespace
} // namespace pt::test
