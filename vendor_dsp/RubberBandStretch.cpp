#include "vendor_dsp/RubberBandStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
    using RB = RubberBand::RubberBandStretcher;

    // The largest input the deck hands over at once: one block of its work buffer.
    constexpr int kMaxProcessFrames = 16384;
    constexpr int kWarmFrames = 4096;

    // The library's default logger writes to stderr, from whichever thread it runs on: the
    // audio thread must not, and the deck has no one to tell. Its notices are dropped.
    struct SilentLogger final : RB::Logger
    {
        void log (const char*) override {}
        void log (const char*, double) override {}
        void log (const char*, double, double) override {}
    };

    RB::Options optionsFor (CStretchRubberBand::Engine engine)
    {
        // Consistency mode keeps the pitch path the same at every factor, so moving the
        // key or switching key lock never switches algorithms under the music. Channels
        // are processed together: a DJ's stereo image must not smear.
        RB::Options o = RB::OptionProcessRealTime | RB::OptionPitchHighConsistency
                      | RB::OptionChannelsTogether | RB::OptionThreadingNever;
        switch (engine)
        {
            case CStretchRubberBand::Engine::Faster:
                o |= RB::OptionEngineFaster | RB::OptionTransientsMixed | RB::OptionWindowShort;
                break;
            case CStretchRubberBand::Engine::Finer:
                o |= RB::OptionEngineFiner;
                break;
            case CStretchRubberBand::Engine::FinerShortWindow:
                o |= RB::OptionEngineFiner | RB::OptionWindowShort;
                break;
        }
        return o;
    }
} // namespace

CStretchRubberBand::CStretchRubberBand (Engine engine, int blockSize, int numChannels, double sampleRate)
    : stretcher (std::make_unique<RB> (size_t (std::lround (sampleRate)), size_t (numChannels),
                                       std::make_shared<SilentLogger>(), optionsFor (engine))),
      block (blockSize), channels (numChannels), rate (sampleRate)
{
    stretcher->setMaxProcessSize (kMaxProcessFrames);

    fifo.assign (size_t (channels), std::vector<float> (kFifoFrames, 0.0f));
    silence.assign (size_t (kMaxProcessFrames), 0.0f);
    silencePtrs.assign (size_t (channels), silence.data());
    retrievePtrs.assign (size_t (channels), nullptr);

    growBuffersForEveryFactor();
    padStart();
}

void CStretchRubberBand::growBuffersForEveryFactor()
{
    // The library sizes its buffers for the factors it has seen, and grows them (on the
    // caller's thread) the first time a new extreme arrives: a pitch fader swept by a host
    // would allocate on the audio thread. Visiting the extreme tempo ratios here, while the
    // stretcher is made, leaves no growth for later.
    std::vector<float> out (size_t (kMaxProcessFrames) * size_t (channels));
    std::vector<float*> outPtrs;
    for (int c = 0; c < channels; ++c)
        outPtrs.push_back (out.data() + size_t (c) * size_t (kMaxProcessFrames));

    for (double stretch : { kWarmStretchMin, kWarmStretchMax, 1.0 })
    {
        stretcher->setTimeRatio (stretch);
        for (int pass = 0; pass < 2; ++pass)
        {
            stretcher->process (silencePtrs.data(), size_t (kWarmFrames), false);
            while (stretcher->available() > 0)
                stretcher->retrieve (outPtrs.data(), size_t (std::min (stretcher->available(), kMaxProcessFrames)));
        }
    }
    stretcher->reset();
}

CStretchRubberBand::~CStretchRubberBand() = default;

int CStretchRubberBand::startDelay() const noexcept
{
    return int (stretcher->getStartDelay());
}

void CStretchRubberBand::padStart (const float* const* history, int historyFrames) noexcept
{
    fifoRead = fifoWrite = 0;
    toRepeat = 0;

    // The pad is silence, or the end of the audio heard before (whatever of it there is).
    auto pad = int (stretcher->getPreferredStartPad());
    const int fromHistory = history != nullptr ? std::min (pad, historyFrames) : 0;
    while (pad > fromHistory)
    {
        const int n = std::min (pad - fromHistory, kMaxProcessFrames);
        stretcher->process (silencePtrs.data(), size_t (n), false);
        pad -= n;
    }
    if (fromHistory > 0)
    {
        const float* ptrs[64];
        for (int c = 0; c < channels && c < 64; ++c)
            ptrs[c] = history[c] + (historyFrames - fromHistory);
        stretcher->process (ptrs, size_t (fromHistory), false);
    }
    currentDelay = startDelay();
    toDrop = currentDelay;
}

void CStretchRubberBand::reset() noexcept
{
    stretcher->reset();
    padStart();
}

void CStretchRubberBand::resetWithHistory (const float* const* history, int numFrames) noexcept
{
    stretcher->reset();
    padStart (history, numFrames);
}

void CStretchRubberBand::setFactors (double stretch, double pitch, int) noexcept
{
    if (! (stretch > 0.0) || ! std::isfinite (stretch)) stretch = 1.0;
    if (! (pitch > 0.0) || ! std::isfinite (pitch))     pitch = 1.0;

    if (stretch != currentStretch)
    {
        stretcher->setTimeRatio (stretch);
        currentStretch = stretch;
    }

    if (pitch != currentPitch)
    {
        stretcher->setPitchScale (pitch);
        currentPitch = pitch;

        // The library's delay follows the pitch factor. Frames that now arrive later
        // are skipped, frames that arrive earlier are bridged by repeating, so the deck
        // keeps sounding where its position is.
        const int delay = startDelay();
        const int change = delay - currentDelay;
        currentDelay = delay;
        if (change > 0)
        {
            const int cancel = std::min (change, toRepeat);
            toRepeat -= cancel;
            toDrop += change - cancel;
        }
        else if (change < 0)
        {
            const int cancel = std::min (-change, toDrop);
            toDrop -= cancel;
            toRepeat += -change - cancel;
        }
    }
}

void CStretchRubberBand::compactFifo() noexcept
{
    if (fifoRead == 0)
        return;
    const int n = fifoFrames();
    for (auto& ch : fifo)
        std::memmove (ch.data(), ch.data() + fifoRead, sizeof (float) * size_t (n));
    fifoRead = 0;
    fifoWrite = n;
}

void CStretchRubberBand::drainLibrary() noexcept
{
    for (;;)
    {
        const int available = int (stretcher->available());
        if (available <= 0)
            return;

        if (kFifoFrames - fifoWrite < available)
            compactFifo();
        const int room = kFifoFrames - fifoWrite;
        if (room <= 0)
            return;

        const int n = std::min (available, room);
        for (int c = 0; c < channels; ++c)
            retrievePtrs[size_t (c)] = fifo[size_t (c)].data() + fifoWrite;
        const int got = int (stretcher->retrieve (retrievePtrs.data(), size_t (n)));
        if (got <= 0)
            return;

        // Dropping happens on arrival: those frames belong before the aligned start.
        const int dropped = std::min (got, toDrop);
        toDrop -= dropped;
        if (dropped > 0 && got > dropped)
            for (auto& ch : fifo)
                std::memmove (ch.data() + fifoWrite, ch.data() + fifoWrite + dropped,
                              sizeof (float) * size_t (got - dropped));
        fifoWrite += got - dropped;
    }
}

int CStretchRubberBand::inputFramesNeeded() noexcept
{
    drainLibrary();
    if (fifoFrames() + toRepeat >= block)
        return 0;

    const int required = int (stretcher->getSamplesRequired());
    // The library can ask for nothing while holding less than a block: one hop more
    // moves it on.
    return std::clamp (required > 0 ? required : block, 1, kMaxProcessFrames);
}

int CStretchRubberBand::process (const float* const* input, int numFrames, float* const* output) noexcept
{
    if (numFrames > 0 && input != nullptr)
    {
        int offset = 0;
        const float* ptrs[64];
        while (offset < numFrames)
        {
            const int n = std::min (numFrames - offset, kMaxProcessFrames);
            for (int c = 0; c < channels && c < 64; ++c)
                ptrs[c] = input[c] + offset;
            stretcher->process (ptrs, size_t (n), false);
            offset += n;
        }
    }

    drainLibrary();
    if (fifoFrames() + toRepeat < block)
        return 0;

    // A shorter delay after a pitch change: the first frames of this block are said
    // again (at most a few milliseconds once), which sounds far smoother than a gap.
    const int repeat = std::min (toRepeat, block);
    toRepeat -= repeat;
    const int fresh = block - repeat;

    for (int c = 0; c < channels; ++c)
    {
        const float* src = fifo[size_t (c)].data() + fifoRead;
        float* dst = output[c];
        for (int i = 0; i < repeat; ++i)
            dst[i] = src[std::min (i, std::max (fresh - 1, 0))];
        std::memcpy (dst + repeat, src, sizeof (float) * size_t (fresh));
    }
    fifoRead += fresh;
    if (fifoRead == fifoWrite)
        fifoRead = fifoWrite = 0;
    return block;
}

} // namespace pt
