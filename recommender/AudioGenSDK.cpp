// libAudioGenSDK.so: fingerprints in a session file and a ranking of mixable tracks.
//
// A track is mixable after the playing one when the pitch slider can bring it to the
// same tempo (its tempo within +- half the pitch range of the playing tempo) and its key
// sits next to the playing key on the circle of fifths (the same key, a fifth up or down,
// or the relative major or minor). Among those, nearer tempo, closer loudness and a
// similar band balance rank higher; tracks in range whose key clashes come after all
// compatible ones. The key is the major or minor profile (Krumhansl's probe-tone ratings)
// that correlates best with the track's pitch-class profile.

#include "recommender/AudioGenSDK.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr std::array<double, 12> kMajorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr std::array<double, 12> kMinorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

double correlation (const float* pcs, const std::array<double, 12>& profile, int tonic)
{
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        mx += pcs[i];
        my += profile[size_t ((i - tonic + 12) % 12)];
    }
    mx /= 12.0;
    my /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double x = pcs[i] - mx, y = profile[size_t ((i - tonic + 12) % 12)] - my;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
}

/** 0..11 major, 12..23 minor; -1 for a flat profile. */
int keyOf (const float* pcs)
{
    int best = -1;
    double bestR = 0.0;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        if (const double r = correlation (pcs, kMajorProfile, tonic); r > bestR) { bestR = r; best = tonic; }
        if (const double r = correlation (pcs, kMinorProfile, tonic); r > bestR) { bestR = r; best = 12 + tonic; }
    }
    return best;
}

/** The analysis's key when it found one; else the best fit of the pitch classes. */
int keyFor (const audiogen::TrackFingerprint& print)
{
    return print.key >= 0 && print.key < 24 ? print.key : keyOf (print.pitchClass);
}

/** Position on the circle of fifths (0..11), a minor key at its relative major's. */
int fifthsPosition (int key)
{
    const int majorTonic = key < 12 ? key : (key - 12 + 3) % 12;
    return (majorTonic * 7) % 12;
}

/** 0 same key, 1 neighbour (fifth or relative), 2 clash; 2 when either is unknown. */
int keyDistance (int a, int b)
{
    if (a < 0 || b < 0)
        return 2;
    if (a == b)
        return 0;
    const int d = std::abs (fifthsPosition (a) - fifthsPosition (b));
    const int steps = std::min (d, 12 - d);
    const bool sameMode = (a < 12) == (b < 12);
    if (! sameMode && steps == 0)
        return 1;   // relative major or minor
    return sameMode && steps == 1 ? 1 : 2;
}

struct Stored
{
    audiogen::TrackFingerprint print;
    int key = -1;
};

class AudioGen final : public audiogen::IAudioGen
{
public:
    int Initialize() override { return 0; }

    int OpenStore (const char* folder, const char* sessionFile) override
    {
        std::lock_guard<std::mutex> g (lock);
        if (folder == nullptr || sessionFile == nullptr)
            return -1;
        mkdir (folder, 0755);
        struct stat info {};
        if (stat (folder, &info) != 0 || ! S_ISDIR (info.st_mode))
            return -1;
        session = std::string (folder) + "/" + sessionFile;
        load();
        return 0;
    }

    int ExtractFeatures (const char* trackPath, const audiogen::TrackFingerprint* fingerprint) override
    {
        if (trackPath == nullptr || fingerprint == nullptr)
            return -1;
        std::lock_guard<std::mutex> g (lock);
        Stored s;
        s.print = *fingerprint;
        s.key = keyFor (s.print);
        tracks[trackPath] = s;
        dirty = true;
        return 0;
    }

    int Recommend (const char* playingPath, double pitchRange, const int* ids, const char* const* paths,
                   int count, int* out, int maxOut) override
    {
        std::lock_guard<std::mutex> g (lock);
        const auto playing = playingPath != nullptr ? tracks.find (playingPath) : tracks.end();
        if (playing == tracks.end() || ! (playing->second.print.bpm > 0.0))
            return -1;
        const auto& p = playing->second;
        const double halfRange = std::max (0.0, pitchRange) / 2.0;

        struct Ranked { int id; int keyClass; double cost; };
        std::vector<Ranked> ranked;
        for (int i = 0; i < count; ++i)
        {
            if (paths == nullptr || paths[i] == nullptr || playingPath == std::string (paths[i]))
                continue;
            const auto found = tracks.find (paths[i]);
            if (found == tracks.end() || ! (found->second.print.bpm > 0.0))
                continue;
            const auto& c = found->second;
            // The slider multiplies the candidate's tempo by 1 - half .. 1 + half.
            const double needed = p.print.bpm / c.print.bpm;
            if (std::abs (needed - 1.0) > halfRange + 1e-9)
                continue;
            double bandDiff = 0.0;
            for (int b = 0; b < 3; ++b)
                bandDiff += std::abs (p.print.bandShare[b] - c.print.bandShare[b]);
            const double cost = std::abs (needed - 1.0) / std::max (halfRange, 0.01)
                                + std::abs (p.print.loudnessDb - c.print.loudnessDb) / 6.0
                                + bandDiff;
            ranked.push_back ({ ids[i], std::min (keyDistance (p.key, c.key), 2), cost });
        }
        std::stable_sort (ranked.begin(), ranked.end(), [] (const Ranked& a, const Ranked& b)
        {
            const bool aFits = a.keyClass < 2, bFits = b.keyClass < 2;
            if (aFits != bFits)
                return aFits;
            return a.keyClass + a.cost < b.keyClass + b.cost;
        });
        const int n = std::min (int (ranked.size()), std::max (0, maxOut));
        for (int i = 0; i < n; ++i)
            out[i] = ranked[size_t (i)].id;
        return n;
    }

    int GetKey (const char* trackPath) override
    {
        std::lock_guard<std::mutex> g (lock);
        const auto found = trackPath != nullptr ? tracks.find (trackPath) : tracks.end();
        return found == tracks.end() ? -1 : found->second.key;
    }

    int SaveSession() override
    {
        std::lock_guard<std::mutex> g (lock);
        return save();
    }

    void Release() override
    {
        {
            std::lock_guard<std::mutex> g (lock);
            if (dirty)
                save();
        }
        delete this;
    }

private:
    // One line per track: the path, a tab, then the numbers (tempo, 12 pitch classes,
    // loudness, 3 band shares) separated by spaces.
    void load()
    {
        for (auto& [path, s] : readSession())
            tracks[path] = s;
    }

    std::map<std::string, Stored> readSession() const
    {
        std::map<std::string, Stored> found;
        std::ifstream in (session);
        std::string line;
        if (! std::getline (in, line) || line != "pt_recommender 1")
            return found;   // none yet, or another version: start afresh (it is rewritten on save)
        while (std::getline (in, line))
        {
            const auto tab = line.find ('\t');
            if (tab == std::string::npos)
                continue;
            std::istringstream numbers (line.substr (tab + 1));
            Stored s;
            numbers >> s.print.bpm;
            for (auto& v : s.print.pitchClass) numbers >> v;
            numbers >> s.print.loudnessDb;
            for (auto& v : s.print.bandShare) numbers >> v;
            if (! numbers.fail())
            {
                // Lines from before the analysis detected keys end here.
                int key = -1;
                if (numbers >> key)
                    s.print.key = key >= 0 && key < 24 ? key : -1;
                s.key = keyFor (s.print);
                found[line.substr (0, tab)] = s;
            }
        }
        return found;
    }

    int save()
    {
        if (session.empty())
            return -1;
        // Other instances share the session: keep what they stored meanwhile, with this
        // object's fingerprints over theirs.
        auto merged = readSession();
        for (const auto& [path, s] : tracks)
            merged[path] = s;
        tracks = std::move (merged);

        const auto temporary = session + ".tmp." + std::to_string (getpid());
        {
            std::ofstream out (temporary, std::ios::trunc);
            out << "pt_recommender 1\n";
            out.precision (9);
            for (const auto& [path, s] : tracks)
            {
                out << path << '\t' << s.print.bpm;
                for (float v : s.print.pitchClass) out << ' ' << v;
                out << ' ' << s.print.loudnessDb;
                for (float v : s.print.bandShare) out << ' ' << v;
                out << ' ' << s.print.key << '\n';
            }
            if (! out)
                return -1;
        }
        if (std::rename (temporary.c_str(), session.c_str()) != 0)
            return -1;
        dirty = false;
        return 0;
    }

    std::mutex lock;
    std::string session;
    std::map<std::string, Stored> tracks;
    bool dirty = false;
};

} // namespace

extern "C" __attribute__ ((visibility ("default"))) audiogen::IAudioGen* GetCPPInterface (int version)
{
    if (version != audiogen::kInterfaceVersion)
        return nullptr;
    return new (std::nothrow) AudioGen();
}
