#include "deck/PlaybackCore.h"

#include "deck/Deck.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    /** The cubic read of both channels, written out so that the frame loop inlines it. */
    inline void cubicFrame (const std::int16_t* frames, int length, double position,
                            double& left, double& right) noexcept
    {
        left = right = 0.0;
        if (! (position > 0.0))
            return;
        const auto i = static_cast<std::int64_t> (position);
        if (i <= 0 || i >= std::int64_t (length) - 2)
            return;

        const double t = position - double (i);
        const std::int16_t* p = frames + 2 * (i - 1);
        auto channel = [t] (double xm1, double x0, double x1, double x2)
        {
            const double a = 1.5 * (x0 - x1) + 0.5 * (x2 - xm1);
            const double b = 2.0 * x1 + xm1 - 2.5 * x0 - 0.5 * x2;
            const double c = 0.5 * (x1 - xm1);
            return ((a * t + b) * t + c) * t + x0;
        };
        left = channel (p[0], p[2], p[4], p[6]);
        right = channel (p[1], p[3], p[5], p[7]);
    }
} // namespace

void PlaybackCore::readFrame (const std::int16_t* frames, int length, double position,
                              double& left, double& right) noexcept
{
    cubicFrame (frames, length, position, left, right);
}

double PlaybackCore::beatLoopLength (int index, double fileRate, double tempo) noexcept
{
    return tempo > 0.0 ? std::ldexp (1.0, index) * fileRate * 1.875 / tempo : 0.0;
}

namespace
{
    /** The jog wheel adds to these while the core decays them: keep both. */
    void keepAddedMeanwhile (RelaxedAtomic<double>& field, double loaded, double decayed) noexcept
    {
        double current = field.load();
        while (! field.compareExchange (current, decayed + (current - loaded))) {}
    }
} // namespace

void PlaybackCore::produce (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                            float* left, float* right, int n) noexcept
{
    // The frame loop is built twice, so that a deck under no timecode control pays
    // nothing for the timecode's terms in every frame.
    if (block.timecodeSpeed != nullptr)
        produceFrames<true> (deck, block, antiDenormal, left, right, n);
    else
        produceFrames<false> (deck, block, antiDenormal, left, right, n);
}

template <bool timecode>
void PlaybackCore::produceFrames (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                                  float* left, float* right, int n) noexcept
{
    constexpr double kScale = 1.0 / 32768.0;

    const std::int16_t* frames = deck.samples().frames();
    const int length = deck.frames();
    const double lengthD = double (length);

    // Fields the core moves, read once.
    const double startPosition = deck.position.load();
    double position = startPosition;
    double played = deck.playedPosition.load();
    double speed = deck.speed.load();
    double drift = deck.nudgeDrift.load();
    double owed = deck.timecodeOwed.load();
    double declickPos = deck.declickPosition.load();
    double declickGain = deck.declickGain.load();
    const double jogLoaded = deck.jogVelocity.load();
    const double pitchOffsetLoaded = deck.temporaryPitchOffset.load();
    double jog = jogLoaded;
    double pitchOffset = pitchOffsetLoaded;
    double shadow = deck.shadowPosition.load();
    int nextPoint = deck.nextGridPoint.load();
    int currentBeat = deck.currentBeatIndex.load();
    std::int64_t frameCounter = deck.frameCounter.load();

    // Fields the core only reads.
    const bool playing = deck.playing.load() > 0;
    const bool held = deck.scratchHold.load() != 0;
    const bool reverse = deck.reverse.load() != 0;
    const int bend = deck.pitchBend.load();
    const int loopMode = deck.loopMode.load();
    const bool leap = deck.leap.load() != 0;
    const double loopStart = deck.beatLoopStart.load();
    const double loopIn = deck.loopIn.load(), loopOut = deck.loopOut.load();
    const double loopLength = beatLoopLength (deck.loopLengthIndex.load(), deck.fileSampleRate.load(), deck.tempo.load());
    const bool startPointOn = deck.startPointOn.load() != 0;
    const double startPoint = deck.startPoint.load();
    const BeatGrid* grid = block.grid;
    PositionWarp::Context warpContext;
    warpContext.position = position;
    warpContext.fileRate = deck.fileSampleRate.load();
    warpContext.tempo = deck.tempo.load();
    warpContext.quantise = block.quantise;
    warpContext.playing = playing;
    PositionWarp* const warp = block.warp != nullptr && block.warp->begin (warpContext) ? block.warp : nullptr;
    const double warpDeclickFrames = kWarpDeclickSeconds * block.hostRate;
    double lastMoving = speed;   // what moved the position in the previous frame
    double fadeMoving = lastMoving, fade = 10.0 * lastMoving / std::sqrt (100.0 * lastMoving * lastMoving + 1.0);

    // The glide smooths the speed (a timecode's speed steps at every carrier crossing and
    // wobbles with noise), but a one-pole glide also loses motion: a deck that speeds up
    // by dv ends dv * tau behind, 10 ms for a scratch at twice the speed. Under timecode
    // the deck must travel exactly as far as the record, so what the glide holds back is
    // counted and fed back into the target. With this gain, a quarter of the glide's rate,
    // the speed settles without ringing (critical damping of the two-state loop).
    const double owedGain = timecode ? 0.25 * (1.0 - block.speedGlide) : 0.0;

    auto startDeclick = [&] (double from)
    {
        declickPos = from;
        declickGain = 1.0;
    };

    for (int f = 0; f < n; ++f)
    {
        const double offset = antiDenormal.next();

        // Read, crossfading out of the last jump.
        double l, r;
        cubicFrame (frames, length, position, l, r);
        const double dry = (1.0 - declickGain) * kScale;
        l = l * dry + offset;
        r = r * dry + offset;

        if (declickGain > kDeclickFloor)
        {
            double dl, dr;
            cubicFrame (frames, length, declickPos, dl, dr);
            l += dl * declickGain * kScale;
            r += dr * declickGain * kScale;
            declickPos += lastMoving;
            declickGain *= kDeclickFactor;
        }
        else
        {
            declickGain = 0.0;
        }

        // A slowing deck fades out instead of rumbling down to a stop. At a steady speed
        // the fade is the last frame's: the root and the division only when it moves.
        if (lastMoving != fadeMoving)
        {
            fadeMoving = lastMoving;
            fade = 10.0 * lastMoving / std::sqrt (100.0 * lastMoving * lastMoving + 1.0);
        }
        left[f]  = float (l * std::abs (fade) * block.balanceLeft);
        right[f] = float (r * std::abs (fade) * block.balanceRight);

        // Target speed: the record under timecode control; else the platter (jog) and the
        // motor (base).
        double target = jog;
        double record = 0.0;
        if constexpr (timecode)
        {
            record = (double (block.timecodeSpeed[f]) + block.timecodePull) * block.baseSpeed;
            target = record + owed * owedGain;
        }
        else
        {
            if (playing && ! held)
                target += block.baseSpeed;
            if (reverse)
                target = -target;
        }
        jog *= block.decay;
        if (std::abs (jog) < 0.01)
            jog = 0.0;
        pitchOffset *= block.decay;
        if (std::abs (pitchOffset) < 0.001)
            pitchOffset = 0.0;

        speed = (speed - target) * block.speedGlide + target;
        if (std::abs (speed) < kStopSpeed)
            speed = 0.0;
        if constexpr (timecode)
            owed += record - speed;

        // The nudge creep of a stopped or held deck moves it directly, past the glide
        // and the stop threshold (both would swallow a creep this slow), and ends the
        // moment the button is let go.
        double moving = speed;
        if ((! playing || held) && bend != 0 && ! timecode)
        {
            drift += bend * kNudgeCreepPerFrame;
            moving += drift;
        }
        lastMoving = moving;

        position = std::clamp (position + moving, 0.0, lengthD);
        played += moving;

        if (playing || timecode)
        {
            if (loopMode == 1 && loopLength > 0.0)
            {
                if (speed >= 0.0 && loopStart + loopLength <= position)
                {
                    startDeclick (position);
                    position -= loopLength;
                }
                else if (speed < 0.0 && position <= loopStart)
                {
                    startDeclick (position);
                    position += loopLength;
                }
                if (leap)
                    shadow = std::clamp (shadow + speed, 0.0, lengthD);
            }
            else if (loopMode == 2)
            {
                if (speed >= 0.0 && loopOut <= position)
                {
                    startDeclick (position);
                    position = loopIn;
                }
                else if (speed < 0.0 && position <= loopIn)
                {
                    startDeclick (position);
                    position = loopOut;
                }
            }
        }

        if (startPointOn && position < startPoint)
            position = startPoint;
        else if (position < 0.0)
            position = 0.0;

        // Grid crossing: the beat counter follows the play position.
        bool wholeBeat = false;
        if (grid != nullptr)
            while (nextPoint < grid->count() && grid->point (nextPoint) < std::floor (position))
            {
                wholeBeat = wholeBeat || grid->isWholeBeat (nextPoint);
                currentBeat = nextPoint;
                ++nextPoint;
            }

        // Gatewarp maps the position within its cycle and gates the level.
        if (warp != nullptr && playing)
        {
            double mapped = position, gain = 1.0;
            warp->frame (mapped, gain, moving, wholeBeat);
            if (mapped != position)
            {
                if (std::abs (mapped - position) > warpDeclickFrames)
                    startDeclick (position);
                position = std::clamp (mapped, 0.0, lengthD);
            }
            left[f] = float (left[f] * gain);
            right[f] = float (right[f] * gain);
        }

        ++frameCounter;
    }

    if (warp != nullptr)
        warp->end();

    // A command that moved the position meanwhile keeps its jump and its declick.
    double expected = startPosition;
    if (deck.position.compareExchange (expected, position))
    {
        deck.declickPosition = declickPos;
        deck.declickGain = declickGain;
    }
    deck.playedPosition = played;
    deck.speed = speed;
    deck.nudgeDrift = bend != 0 ? drift : 0.0;
    deck.timecodeOwed = timecode ? owed : 0.0;
    keepAddedMeanwhile (deck.jogVelocity, jogLoaded, jog);
    keepAddedMeanwhile (deck.temporaryPitchOffset, pitchOffsetLoaded, pitchOffset);
    deck.shadowPosition = shadow;
    deck.nextGridPoint = nextPoint;
    deck.currentBeatIndex = currentBeat;
    deck.frameCounter = frameCounter;
}

} // namespace pt
