// The audio thread's promises, checked while real blocks run: no heap allocation or
// release inside a block (a playing deck with key lock, Gatewarp, the full strip and every
// effect type, host block sizes and sample-rate changes), and no wait on the engine lock.
//
// This executable replaces the global operator new and delete with counting versions, and
// is linked with malloc, calloc, realloc and free wrapped, so that direct C allocations in
// the statically linked code (ours, JUCE's, the vendored DSP) are counted as well. They
// count only on a thread that has armed them, and only around the processing calls, so
// setting up decks, pads and knobs (which may allocate) stays outside the count.

#include "DeckRig.h"
#include "engine/Automix.h"
#include "engine/DeckMixStage.h"
#include "plugin/CPlatterama.h"
#include "envelopes/GatewarpPad.h"
#include "timecode/ControlCDSignal.h"
#include "vendor_dsp/TimeStretcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <execinfo.h>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace
{
thread_local bool countingHere = false;
std::atomic<int> allocations { 0 }, releases { 0 };

// The call stack of the first allocation seen, printed on failure to show where it is.
void* firstStack[32];
std::atomic<int> firstStackDepth { 0 };

void noteAllocation() noexcept
{
    if (! countingHere)
        return;
    countingHere = false;   // backtrace() must not count itself
    if (allocations.fetch_add (1) == 0)
        firstStackDepth = backtrace (firstStack, 32);
    countingHere = true;
}

void noteRelease (void* p) noexcept
{
    if (countingHere && p != nullptr)
        releases.fetch_add (1);
}

extern "C"
{
void* __real_malloc (std::size_t);
void* __real_calloc (std::size_t, std::size_t);
void* __real_realloc (void*, std::size_t);
void __real_free (void*);

void* __wrap_malloc (std::size_t size)
{
    noteAllocation();
    return __real_malloc (size);
}
void* __wrap_calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __real_calloc (count, size);
}
void* __wrap_realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __real_realloc (p, size);
}
void __wrap_free (void* p)
{
    noteRelease (p);
    __real_free (p);
}
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = __real_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    noteAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), std::size_t (align)), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteRelease (p);
    __real_free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace pt
{
namespace
{

/** Counts heap traffic on this thread while alive. */
struct CountingScope
{
    CountingScope() { countingHere = true; }
    ~CountingScope() { countingHere = false; }
};

class AudioThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // backtrace() loads its unwinder on first use: do it before anything is counted.
        void* warm[2];
        backtrace (warm, 2);
        allocations = 0;
        releases = 0;
        firstStackDepth = 0;
    }

    void TearDown() override
    {
        if (allocations.load() > 0 && firstStackDepth.load() > 0)
        {
            std::fprintf (stderr, "First allocation on the audio path:\n");
            backtrace_symbols_fd (firstStack, firstStackDepth.load(), STDERR_FILENO);
        }
    }

    /** A repeat pad (beats 3-4 replay beats 1-2) with a volume dip: both envelopes work. */
    static GatewarpPad repeatPad()
    {
        GatewarpPad p = GatewarpPad::empty();
        p.name = "Rpt Dip";
        p.time = Env();
        p.time.addPoint (0.0, 1.0, SegmentType::Hold);
        p.time.addPoint (2.0, 0.75, SegmentType::Hold);
        p.time.addPoint (2.0, 0.75, SegmentType::Smooth, 0.5);
        p.time.addPoint (4.0, 1.0, SegmentType::Hold);
        p.volume = Env();
        p.volume.addPoint (0.0, 1.0, SegmentType::Smooth, 0.5);
        p.volume.addPoint (1.0, 0.2, SegmentType::Smooth, 0.5);
        p.volume.addPoint (4.0, 1.0, SegmentType::Hold);
        p.playMode = int (GatewarpPlayMode::OneShot);
        return p;
    }

    /** Deck A playing a busy track faster than recorded (key lock on, so the stretcher
        works), the strip off centre, all three units on, a Gatewarp pad running. */
    static void startBusyDeck (DeckRig& rig)
    {
        rig.install ([] (int i) { return 0.3 * std::sin (0.031 * i) + 0.2 * std::sin (0.0007 * i * (1 + i % 7)); },
                     44100 * 40, 124.0);
        ASSERT_EQ (rig.deck().keyLock.load(), 1);
        rig.set (CommandIndex::Pitch, 0.3f);   // away from the centre: the stretcher has work
        rig.set (CommandIndex::Filter, 0.3f);
        rig.set (CommandIndex::Volume, 0.8f);
        auto& chain = rig.eng().mixStage (0)->effects();
        chain.unit (0).setType (EffectType::Delay);
        chain.unit (1).setType (EffectType::Flanger);
        chain.unit (2).setType (EffectType::Reverb);
        for (int u = 0; u < 3; ++u)
            chain.unit (u).setOn (true);
        chain.setBandOn (BandIsolator::Low, false);
        rig.eng().gatewarp (0)->setPad (0, repeatPad());
        rig.press (CommandIndex::PlayPause);
        rig.press (CommandIndex::gatewarpPadIndex (0, 1));
    }

    /** Runs the engine over `frames` frames in blocks of `block`, counting only the calls. */
    static void runEngine (DeckRig& rig, std::vector<float>& l, std::vector<float>& r, int frames, int block)
    {
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            float* ch[2] = { l.data(), r.data() };
            CountingScope counting;
            rig.eng().processBlock (ch, 2, n, rig.hostRate, rig.host);
        }
    }
};

TEST_F (AudioThreadTest, AnAutomixTransitionAllocatesNothing)
{
    // Deck A at 120 BPM hands over to the second voice at 126 BPM: beat-matched, with the
    // tempo glide, the bass swap and both stretchers at work, over odd block sizes.
    DeckRig rig;
    rig.install ([] (int i) { return 0.3 * std::sin (0.031 * i) + 0.2 * std::sin (0.0007 * i * (1 + i % 7)); },
                 44100 * 20, 120.0);
    auto& automix = *rig.eng().automix();
    Deck& incoming = automix.spareDeck();
    DeckRig::installTrack (incoming, [] (int i) { return 0.3 * std::sin (0.047 * i); }, 44100 * 20, 126.0);
    rig.eng().setTempoRangeIndex (7);
    rig.press (CommandIndex::PlayPause);
    rig.host = HostPosition::none();

    AutomixTransition::Plan plan;
    plan.transition.outStart = 44100.0;
    plan.transition.outEnd = 44100.0 * 5;
    plan.transition.beatMatched = true;
    plan.transition.startBpm = 120.0;
    plan.transition.endBpm = 126.0;
    plan.transition.bassSwap = true;
    plan.outTempo = 120.0;
    plan.inTempo = 126.0;
    ASSERT_TRUE (automix.transitionStage().offer (plan));

    std::vector<float> l (4096), r (4096);
    for (const int block : { 441, 512, 1000, 64 })
        runEngine (rig, l, r, 44100 * 2, block);
    EXPECT_EQ (rig.eng().deck (0), &incoming);   // handed over
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}

TEST_F (AudioThreadTest, TheCounterSeesAllocationsOnItsOwnThreadOnly)
{
    {
        CountingScope counting;
        auto* p = new std::vector<int> (100);
        delete p;
    }
    {
        CountingScope counting;
        void* volatile block = std::malloc (16);   // volatile: the pair is not optimised away
        std::free (block);
    }
    std::thread ([] { delete new int (1); }).join();
    EXPECT_EQ (allocations.exchange (0), 3);   // the vector, its storage, the C block
    EXPECT_EQ (releases.exchange (0), 3);
    firstStackDepth = 0;
}

TEST_F (AudioThreadTest, EngineBlocksAllocateNothingWithEverythingRunning)
{
    DeckRig rig;
    startBusyDeck (rig);
    rig.host = HostPosition::none();

    std::vector<float> l (16384, 0.0f), r (16384, 0.0f);
    auto& chain = rig.eng().mixStage (0)->effects();

    // The first blocks after play included: nothing may be built lazily on the audio thread.
    runEngine (rig, l, r, 44100, 512);
    ASSERT_TRUE (rig.eng().gatewarp (0)->isActive());
    EXPECT_GT (rig.deck().position.load(), 1000.0) << "the deck really played";
    EXPECT_EQ (rig.deck().playing.load(), 1);

    // Every type in every unit, in odd host block sizes, some longer than a strip piece.
    for (int t = 0; t < 10; ++t)
    {
        for (int u = 0; u < 3; ++u)
            chain.unit (u).setType (EffectType ((t + 3 * u) % 10));
        chain.setBandOn (BandIsolator::High, t % 2 == 0);
        for (int block : { 1, 333, 4096, 16384 })
            runEngine (rig, l, r, std::max (block, 8192), block);
    }

    // A host sample-rate change between blocks is followed inside the block.
    rig.hostRate = 48000.0;
    runEngine (rig, l, r, 48000, 512);
    rig.hostRate = 44100.0;
    runEngine (rig, l, r, 44100, 480);

    EXPECT_EQ (allocations.load(), 0) << "operator new inside processBlock";
    EXPECT_EQ (releases.load(), 0) << "operator delete inside processBlock";
    double energy = 0.0;
    for (float v : l) energy += double (v) * v;
    EXPECT_GT (energy, 1.0) << "the last block carried sound";
}

TEST_F (AudioThreadTest, APreviewPlayedToItsEndAllocatesNothing)
{
    // The preview is mixed into the output and runs out of file inside counted blocks;
    // its end is told to a listener, but not from here.
    test::TempFolder files ("pt-preview");
    const juce::File wavFile (juce::String (files / "preview.wav"));
    {
        std::unique_ptr<juce::OutputStream> stream (wavFile.createOutputStream());
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone (2, 44100 / 4);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, float (0.5 * std::sin (0.05 * i)));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    struct Listener final : EngineListener
    {
        void previewFinished() override { ++ends; }
        std::atomic<int> ends { 0 };
    } listener;
    DeckRig rig;
    rig.eng().addListener (&listener);
    ASSERT_TRUE (rig.eng().preview().load (wavFile));
    rig.eng().preview().play();

    std::vector<float> l (512), r (512);
    double peak = 0.0;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (listener.ends.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        runEngine (rig, l, r, 512, 512);
        peak = std::max (peak, double (*std::max_element (l.begin(), l.end())));
        juce::Thread::sleep (2);   // the read-ahead and watcher threads run meanwhile
    }
    rig.eng().removeListener (&listener);

    EXPECT_EQ (listener.ends.load(), 1);
    EXPECT_GT (peak, 0.3) << "the preview was heard";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}

TEST_F (AudioThreadTest, HostAutomationOfAKnobDrivenControlAllocatesNothing)
{
    // Hosts may send parameter changes from their audio callback. Taking a control over
    // from a macro knob must then neither allocate nor free.
    DeckRig rig;
    rig.install ([] (int i) { return 0.4 * std::sin (0.05 * i); }, 44100, 128.0);
    auto& knobs = rig.eng().mixStage (0)->zezezEvav();
    ZezezEvavKnobSlots slots;
    for (auto target : { ZezezEvavSlot::Volume, ZezezEvavSlot::Filter, ZezezEvavSlot::EqLow })
    {
        auto& s = slots.slots[size_t (target)];
        s.envelope.addPoint (0.0, 0.2, SegmentType::SingleCurve, 0.0);
        s.envelope.addPoint (4.0, 0.8, SegmentType::SingleCurve, 0.0);
        s.enabled = true;
    }
    knobs.setSlots (0, slots);
    rig.set (CommandIndex::zezezevavOnIndex (1, 0), 1.0f);
    rig.set (CommandIndex::zezezevavIndex (1, 0), 1.0f);

    std::vector<float> l (512), r (512);
    runEngine (rig, l, r, 2048, 512);
    {
        CountingScope counting;
        rig.set (CommandIndex::Volume, 0.6f);
        rig.set (CommandIndex::Filter, 0.4f);
    }
    runEngine (rig, l, r, 2048, 512);

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
    const auto& controls = rig.eng().mixStage (0)->controls();
    EXPECT_NEAR (controls.volume.load(), 0.6, 1e-6) << "the hand took the fader over";
    EXPECT_NEAR (controls.filter.load(), 0.4, 1e-6);
    EXPECT_NEAR (controls.eqLow.load(), 0.8, 1e-6) << "the knob still drives what nobody touched";
}

TEST_F (AudioThreadTest, ProcessorBlocksWithHostWritesFromTheProcessingThreadAllocateNothing)
{
    // The way a host automates: writes on its processing thread, then the block that
    // applies them (most at once, the transport's through the relay thread).
    TempDataRoot root;
    CPlatterama processor (root.options());
    DeckRig::installTrack (*processor.engine().deck (0), [] (int i) { return 0.4 * std::sin (0.05 * i); }, 44100 * 4);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    using namespace CommandIndex;
    for (int block = 0; block < 64; ++block)
    {
        buffer.clear();
        CountingScope counting;
        for (int index : { Volume, EqHigh, EqMid, EqLow, Filter, Gain, Crossfader, MasterVolume,
                           effectParamIndex (1, 0), Pitch, KeyTuning })
            processor.setHostParameter (index, float (block % 8) / 8.0f);
        if (block % 8 == 0)
            processor.setHostParameter (KeyLock, 1.0f);   // the stretcher in and out of use
        if (block % 16 == 0)
            processor.setHostParameter (PlayPause, 1.0f);   // handed to the relay
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
    ASSERT_TRUE (processor.waitForParameterWrites (5000));
    EXPECT_FLOAT_EQ (processor.engine().commands().get (Volume), 7.0f / 8.0f);
}

TEST_F (AudioThreadTest, TheStripAloneAllocatesNothingAtAnyRate)
{
    DeckRig rig;
    rig.install ([] (int i) { return 0.4 * std::sin (0.05 * i); }, 44100, 128.0);
    DeckMixStage stage (44100.0);
    stage.controls().eqLow = 0.8;
    stage.controls().eqHigh = 0.2;
    stage.controls().killMid = 1;
    stage.controls().filter = 0.7;
    stage.controls().gain = 0.8;
    for (int u = 0; u < 3; ++u)
        stage.effects().unit (u).setOn (true);

    std::vector<float> l (8192), r (8192), inL (8192, 0.1f), inR (8192, -0.1f);
    for (int t = 0; t < 10; ++t)
        for (double rate : { 44100.0, 96000.0, 48000.0 })
        {
            for (int u = 0; u < 3; ++u)
                stage.effects().unit (u).setType (EffectType ((t + u) % 10));
            for (int block : { 64, 1000, 8192 })
            {
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] = r[i] = float (0.5 * std::sin (0.02 * double (i)));
                CountingScope counting;
                stage.process (rig.deck(), rig.eng().live().decks[0], l.data(), r.data(), block,
                               inL.data(), inR.data(), block, rate, 0.08);
            }
        }
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}

TEST_F (AudioThreadTest, BlocksRunWhileAnotherThreadHoldsTheEngineLock)
{
    DeckRig rig;
    startBusyDeck (rig);

    std::mutex m;
    std::condition_variable cv;
    bool held = false, finished = false;

    // A control thread takes the engine lock and keeps it until the blocks are done (or a
    // deadline passes, so that a faulty engine ends in a failure, not a hung test).
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (rig.eng().lock());
        std::unique_lock<std::mutex> lk (m);
        held = true;
        cv.notify_all();
        cv.wait_for (lk, std::chrono::seconds (20), [&] { return finished; });
    });
    {
        std::unique_lock<std::mutex> lk (m);
        cv.wait (lk, [&] { return held; });
    }

    auto audio = std::async (std::launch::async, [&]
    {
        std::vector<float> l (512), r (512);
        runEngine (rig, l, r, 44100 * 2, 512);
        return allocations.load();
    });
    const bool completed = audio.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lk (m);
        finished = true;
    }
    cv.notify_all();
    holder.join();

    EXPECT_TRUE (completed) << "processBlock waited for the engine lock";
    EXPECT_EQ (audio.get(), 0) << "and allocated on its own thread";
}

TEST_F (AudioThreadTest, StretchersTakeEveryFactorADeckCanAskForWithoutAllocating)
{
    // Pitch automation sweeps the tempo ratio across the widest range (0.5..1.5, bent by
    // 4%), and key tuning shifts up to an octave either way: the library must already hold
    // buffers for all of it when the audio thread first asks.
    constexpr int kBlock = 512;
    for (int mode : { 2, 0, 4 })
    {
        auto stretcher = CreateStretcher (kBlock, 2, 44100.0, mode);
        ASSERT_NE (stretcher, nullptr);
        std::vector<float> inL (8192, 0.0f), inR (8192, 0.0f), outL (kBlock), outR (kBlock);
        for (size_t i = 0; i < inL.size(); ++i)
            inL[i] = inR[i] = float (0.3 * std::sin (0.03 * double (i)));
        const float* in[] { inL.data(), inR.data() };
        float* out[] { outL.data(), outR.data() };

        CountingScope counting;
        for (double ratio : { 1.0, 1.56, 0.48, 1.2, 0.7, 1.56 })
            for (double semitones : { 0.0, 12.0, -12.0 })
            {
                const double stretch = 1.0 / ratio;
                stretcher->setFactors (stretch, std::exp2 (semitones / 12.0), 0);
                for (int b = 0; b < 4; ++b)
                {
                    const int need = std::min (stretcher->inputFramesNeeded(), int (inL.size()));
                    stretcher->process (in, need, out);
                }
            }
        EXPECT_EQ (allocations.load(), 0) << "mode " << mode;
        EXPECT_EQ (releases.load(), 0) << "mode " << mode;
    }
}

TEST_F (AudioThreadTest, TimecodeControlAndTheDiskRecorderAllocateNothing)
{
    // The control CD on the input in Absolute mode (its jumps and pulls included), while the
    // disk recorder takes every block.
    DeckRig rig;
    rig.install ([] (int i) { return 0.3 * std::sin (0.031 * i); }, 44100 * 60);
    rig.press (CommandIndex::DvsAbsoluteMode);
    rig.press (CommandIndex::DiskRecorder);
    ASSERT_TRUE (rig.eng().diskRecorder().isRecording());

    const ControlCDSignal signal;
    std::vector<float> cdLeft (size_t (ControlCDSignal::kFrameSamples) * 400), cdRight (cdLeft.size());
    for (int f = 0; f < 400; ++f)
        signal.writeFrame (std::uint32_t (2000 + f), cdLeft.data() + f * 288, cdRight.data() + f * 288);

    std::vector<float> l (4096), r (4096);
    size_t at = 0;
    for (int block : { 512, 333, 64, 4096, 1 })
        for (int k = 0; k < 40; ++k)
        {
            if (at + size_t (block) > cdLeft.size())
                at = 0;   // the CD starts over: a jump back
            std::copy_n (cdLeft.data() + at, block, l.data());
            std::copy_n (cdRight.data() + at, block, r.data());
            at += size_t (block);
            float* ch[2] = { l.data(), r.data() };
            CountingScope counting;
            rig.eng().processBlock (ch, 2, block, rig.hostRate, rig.host);
        }
    EXPECT_EQ (allocations.load(), 0) << "operator new inside processBlock";
    EXPECT_EQ (releases.load(), 0) << "operator delete inside processBlock";
    EXPECT_GT (rig.deck().position.load(), 2000.0 * 288);   // the deck went where the CD is
    rig.press (CommandIndex::DiskRecorder);
}

} // namespace
} // namespace pt
