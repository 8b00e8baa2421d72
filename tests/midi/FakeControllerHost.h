#pragma once
// A controller host for profile tests: `set` is recorded, `get` and the deck states answer
// what a test stores, and every message sent to the outputs is kept.

#include "midi/ControllerHost.h"

#include <map>
#include <utility>
#include <vector>

namespace pt
{

struct FakeControllerHost final : ControllerHost
{
    struct Call
    {
        int index;
        float value, param2, param3;
    };

    std::vector<Call> calls;
    std::map<int, float> values { { 21, 0.5f } };   // Pitch A rests at its centre
    std::map<std::pair<int, int>, float> states;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<int> pauses;
    bool automix = false;
    int lockedNotices = 0;
    int timedTouches = 0;

    void set (int index, float value, float param2, float param3) override { calls.push_back ({ index, value, param2, param3 }); }
    float get (int index) const override
    {
        const auto it = values.find (index);
        return it != values.end() ? it->second : 0.0f;
    }
    bool automixActive() const override { return automix; }
    void playLockedNotice() override { ++lockedNotices; }
    void timedJogTouch() override { ++timedTouches; }
    float deckState (DeckState which, int number) const override
    {
        const auto it = states.find ({ int (which), number });
        return it != states.end() ? it->second : 0.0f;
    }
    void send (const std::uint8_t* bytes, int numBytes) override { sent.emplace_back (bytes, bytes + numBytes); }
    void pauseBetweenMessages (int milliseconds) override { pauses.push_back (milliseconds); }

    void setState (DeckState which, int number, float value) { states[{ int (which), number }] = value; }
};

} // namespace pt
