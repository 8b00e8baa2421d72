#include "deck/DeckRenderer.h"

#include "deck/BeatGrid.h"
#include "deck/Deck.h"
#include "deck/HostPhaseLock.h"

#include <algorithm>
#include <cmath>

namespace pt
{

DeckRenderer::DeckRenderer (double sampleRate)
{
    for (auto& ch : coreOut)    ch.assign (kMaxCoreFrames, 0.0f);
    for (auto& ch : stretchOut) ch.assign (kStretchBlock, 0.0f);
    prepare (sampleRate);
}

DeckRenderer::~DeckRenderer() = default;

void DeckRenderer::prepare (double sampleRate)
{
    if (stretcher != nullptr && stretcher->sampleRate() == sampleRate)
        return;
    auto made = CreateStretcher (kStretchBlock, 2, sampleRate, kClassicMode);
    if (made == nullptr)   // a rate the stretcher refuses: keep the 44.1 kHz one
        made = CreateStretcher (kStretchBlock, 2, 44100.0, kClassicMode);
    stretcher = std::move (made);
    ring.reset();
}

void DeckRenderer::resetStretch() noexcept
{
    ring.reset();
    if (stretcher != nullptr)
        stretcher->reset();
    inputFed = inputHeard = 0.0;
}

void DeckRenderer::switchPath (Deck& deck, bool toStretcher) noexcept
{
    if (toStretcher)
    {
        // Primed with what was just heard, the stretcher carries on at full level from
        // the very frame the plain path reached.
        float* history[2] = { coreOut[0].data(), coreOut[1].data() };
        ring.copyHeard (history[0], history[1], kHistoryFrames);
        stretcher->resetWithHistory (history, kHistoryFrames);
    }
    else
    {
        // The core ran ahead of the ear by what the stretcher still held; step back to
        // where the music was heard, so switching key lock off never skips.
        const double ahead = std::max (0.0, inputFed - inputHeard) * deck.speed.load();
        deck.position = std::clamp (deck.position.load() - ahead, 0.0, double (deck.frames()));
    }
    ring.discardUnread();
    inputFed = inputHeard = 0.0;
}

bool DeckRenderer::alignToHost (Deck& deck, const BeatGrid& grid, const HostBeat& host,
                                bool stretcherInUse, double startLag) noexcept
{
    if (deck.playing.load() <= 0 || ! host.valid || ! host.playing || ! (host.tempo > 0.0))
        return false;

    const double position = deck.position.load();
    const auto place = grid.beatAt (position);
    if (! place)
        return false;

    if (stretcherInUse)
        resetStretch();

    double target = place->beat + HostPhaseLock::hostPhase (host.beats) * place->length + startLag;
    while (target < 0.0)
        target += place->length;

    // A deck starting from rest was silent where it stood: a declick would play that
    // spot (the beat it was cued on) off the host's beat.
    if (deck.speed.load() != 0.0)
    {
        deck.declickPosition = position;
        deck.declickGain = 1.0;
    }
    deck.position = target;
    return true;
}

void DeckRenderer::holdHostPhase (Deck& deck, const BeatGrid& grid, const HostPhaseLock::Host& host, Block& block) noexcept
{
    if (deck.playing.load() <= 0 || ! deck.holdsFrames() || block.tempo.timecode || block.tempo.held
        || deck.pitchBend.load() != 0 || deck.temporaryPitchOffset.load() != 0.0 || deck.loopMode.load() != 0)
        return;

    const auto tempo = computeTempo (block.tempo);
    const bool stretching = stretches (block.tempo) && stretcher != nullptr;
    const double perHostFrame = block.fileToHost * tempo.ratio;
    const double settled = stretching ? block.fileToHost : perHostFrame;
    if (! (settled > 0.0) || std::abs (deck.speed.load() - settled) > 0.02 * settled)
        return;   // starting or stopping: the start's own alignment has placed it

    const auto c = phaseLock.follow (grid, heardPosition (deck), host, block.core.hostRate, perHostFrame);
    if (c.jump)
        shiftHeard (deck, c.shiftFrames, stretching);
    else
        block.tempo.phaseTrim = c.trim;
}

double DeckRenderer::heardPosition (const Deck& deck) const noexcept
{
    const double position = deck.position.load();
    if (! wasStretching)
        return position - ring.size() * deck.speed.load();
    return position - std::max (0.0, inputFed - inputHeard) * deck.speed.load();
}

void DeckRenderer::shiftHeard (Deck& deck, double frames, bool stretcherInUse) noexcept
{
    const double heard = heardPosition (deck);
    if (stretcherInUse)
        resetStretch();
    else
        ring.discardUnread();
    deck.declickPosition = deck.position.load();
    deck.declickGain = 1.0;
    deck.position = std::clamp (heard + frames, 0.0, double (deck.frames()));
}

TempoResult DeckRenderer::render (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                                  float* left, float* right, int n) noexcept
{
    const auto tempo = computeTempo (block.tempo);
    const bool stretching = stretches (block.tempo) && stretcher != nullptr;
    if (stretching != wasStretching && stretcher != nullptr)
        switchPath (deck, stretching);
    wasStretching = stretching;

    // Blocks longer than the ring can hold are rendered in parts.
    const int part = std::min (n, ring.capacity() / 2);
    for (int done = 0; done < n; done += part)
    {
        const int count = std::min (part, n - done);
        if (stretching)
        {
            stretcher->setFactors (tempo.stretch, tempo.pitch, 0);
            auto b = block;
            b.core.baseSpeed = block.fileToHost;
            fillThroughStretcher (deck, b, antiDenormal, count);
            inputHeard += count * tempo.ratio;
        }
        else
        {
            // Without the stretcher the key follows the speed, at any ratio.
            auto b = block;
            b.core.baseSpeed = block.fileToHost * tempo.ratio;
            if (b.core.timecodeSpeed != nullptr)
                b.core.timecodeSpeed += done;
            fillDirect (deck, b, antiDenormal, count);
        }
        ring.read (left + done, right + done, count);
    }
    return tempo;
}

void DeckRenderer::fillThroughStretcher (Deck& deck, const Block& block, AntiDenormalTable& ad, int n) noexcept
{
    float* in[2] = { coreOut[0].data(), coreOut[1].data() };
    float* out[2] = { stretchOut[0].data(), stretchOut[1].data() };

    // The stretcher yields a block within a few rounds; the bound only guards the audio
    // thread against a stretcher that stopped answering.
    for (int round = 0; ring.size() < n; ++round)
    {
        if (round > 512)
        {
            std::fill_n (out[0], kStretchBlock, 0.0f);
            std::fill_n (out[1], kStretchBlock, 0.0f);
            while (ring.size() < n)
                ring.write (out[0], out[1], kStretchBlock);
            return;
        }
        const int need = std::min (stretcher->inputFramesNeeded(), kMaxCoreFrames);
        if (need > 0)
        {
            PlaybackCore::produce (deck, block.core, ad, in[0], in[1], need);
            inputFed += need;
        }
        const int got = stretcher->process (in, need, out);
        if (got > 0)
            ring.write (out[0], out[1], got);
    }
}

void DeckRenderer::fillDirect (Deck& deck, const Block& block, AntiDenormalTable& ad, int n) noexcept
{
    const int need = n - ring.size();
    if (need <= 0)
        return;
    // Frames still in the ring play first: the timecode speeds of the rest are the block's last.
    auto core = block.core;
    if (core.timecodeSpeed != nullptr)
        core.timecodeSpeed += n - need;
    PlaybackCore::produce (deck, core, ad, coreOut[0].data(), coreOut[1].data(), need);
    ring.write (coreOut[0].data(), coreOut[1].data(), need);
}

} // namespace pt
