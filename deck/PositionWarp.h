#pragma once
// A tool that takes over a playing deck's position and level frame by frame (the
// Gatewarp pads). The playback core calls it on the audio thread; the tool keeps its own
// state there and takes its triggers through requests, so the core needs no lock.

namespace pt
{

class PositionWarp
{
public:
    virtual ~PositionWarp() = default;

    struct Context
    {
        double position = 0.0;    // the deck's position as the core starts
        double fileRate = 44100.0;
        double tempo = 120.0;
        bool quantise = false;
        bool playing = false;
    };

    /** Once per core call, before its frames: takes pending triggers. False when the tool
        neither plays nor waits for a beat, so the core can skip it. */
    virtual bool begin (const Context& context) noexcept = 0;

    /** Once per frame after the deck moved by `step`: may replace the position and gives
        the level. `wholeBeat` is set when the frame crossed a whole beat of the grid. */
    virtual void frame (double& position, double& gain, double step, bool wholeBeat) noexcept = 0;

    /** After the last frame of a call that `begin` let in. */
    virtual void end() noexcept = 0;
};

} // namespace pt
