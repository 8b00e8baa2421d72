#pragma once
// An engine with a track placed straight into deck A's sample store, rendered block by
// block as a host would drive it. The track's frames, tempo and beat grid are the test's
// own, so every expected position and beat time can be computed by hand.
//
// Test thread only (the audio "thread" is the test calling render()).

#include "TempDataRoot.h"
#include "deck/BeatList.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/HostPosition.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pt
{

struct Rendered
{
    std::vector<float> left, right;
    int size() const { return int (left.size()); }
};

class DeckRig
{
public:
    static constexpr double kRate = 44100.0;

    DeckRig() : engine (std::make_unique<Engine> (root.options())) {}

    /** An engine whose data root `prepareRoot` fills first (a settings file, say). */
    explicit DeckRig (const std::function<void (const std::string& dataRoot)>& prepareRoot)
    {
        prepareRoot (root.path());
        engine = std::make_unique<Engine> (root.options());
    }

    /** Ends the engine as a host closing the plug-in would (it saves its files); the
        data root stays until the rig goes. */
    void close() { engine.reset(); }
    const std::string& dataRoot() const { return root.path(); }

    Deck& deck() { return *engine->deck (0); }
    Engine& eng() { return *engine; }

    /** Places a mono signal (both channels) of `frames` frames, with a whole-beat grid at
        `bpm` starting at `firstBeat` (marker mode: two points per beat). */
    void install (const std::function<double (int frame)>& signal, int frames, double bpm = 120.0,
                  double firstBeat = 0.0, double fileRate = kRate)
    {
        installTrack (deck(), signal, frames, bpm, firstBeat, fileRate);
    }

    static void installTrack (Deck& d, const std::function<double (int frame)>& signal, int frames,
                              double bpm = 120.0, double firstBeat = 0.0, double fileRate = kRate)
    {
        auto* store = d.samples().frames();
        for (int i = 0; i < frames; ++i)
        {
            const auto s = std::int16_t (std::lround (std::clamp (signal (i), -1.0, 32767.0 / 32768.0) * 32768.0));
            store[2 * i] = s;
            store[2 * i + 1] = s;
        }
        d.fileSampleRate = fileRate;
        d.tempo = bpm;
        d.analysedTempo = bpm;

        auto list = std::make_unique<BeatList>();
        const double half = 30.0 * fileRate / bpm;
        for (double p = firstBeat; p < frames; p += half)
            list->markers.push_back ({ std::int32_t (std::lround (p)), bpm });
        d.gridPointCount = list->count();
        d.downbeatIndex = 0;
        d.downbeatPosition = std::int32_t (firstBeat);
        d.beatGrid.publish (std::move (list));

        d.publishFrames (frames);
        d.loaded = 1;
    }

    void set (int index, float value, float p2 = 1.0f, float p3 = 1.0f) { engine->commands().set (index, value, p2, p3); }
    void press (int index) { set (index, 1.0f); }
    void release (int index) { set (index, 0.0f); }

    /** The host's sample rate; a change goes through prepareToPlay as a host does it. */
    void setHostRate (double rate) { hostRate = rate; engine->prepareToPlay (rate); }
    double hostRate = kRate;

    /** Host state for the next blocks; its time advances with every rendered block. */
    HostPosition host = HostPosition::none();

    /** Renders `frames` frames in blocks of `block`; `perBlock` runs before each block. */
    Rendered render (int frames, int block = 256, const std::function<void (int done)>& perBlock = {})
    {
        Rendered out;
        std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            if (perBlock)
                perBlock (done);
            float* ch[2] = { l.data(), r.data() };
            engine->processBlock (ch, 2, n, hostRate, host);
            out.left.insert (out.left.end(), l.begin(), l.begin() + n);
            out.right.insert (out.right.end(), r.begin(), r.begin() + n);
            if (host.valid && host.isPlaying)
            {
                host.timeInSeconds += n / hostRate;
                host.ppqPosition = host.timeInSeconds * host.tempo / 60.0;
            }
        }
        return out;
    }

    void disableStretcher (bool disabled = true) { engine->live().timeStretcherDisabled = std::uint8_t (disabled ? 1 : 0); }

private:
    TempDataRoot root;
    std::unique_ptr<Engine> engine;
};

inline double sine (int frame, double hz, double amplitude = 0.5, double rate = DeckRig::kRate)
{
    return amplitude * std::sin (2.0 * M_PI * hz * frame / rate);
}

/** Largest step between neighbouring samples in [from, to). */
inline double largestStep (const std::vector<float>& x, int from = 1, int to = -1)
{
    if (to < 0) to = int (x.size());
    double worst = 0.0;
    for (int i = std::max (from, 1); i < to; ++i)
        worst = std::max (worst, double (std::abs (x[size_t (i)] - x[size_t (i - 1)])));
    return worst;
}

} // namespace pt
