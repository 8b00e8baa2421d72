#pragma once

// A selected profile with its input handler and output refresher around a fake engine:
// what the controller tests that look at the unit's output start from.

#include "FakeControllerHost.h"

#include "midi/ControllerInputHandler.h"
#include "midi/ControllerOutputRefresher.h"

namespace pt
{

struct ControllerRig
{
    FakeControllerHost host;
    RelaxedAtomic<std::int8_t> profile { 0 };
    RelaxedAtomic<std::uint8_t> deck { 0 };
    ControllerInputHandler input { host, profile, deck };
    ControllerOutputRefresher output { host, input, profile, deck };

    explicit ControllerRig (int p, int d = 0)
    {
        profile = std::int8_t (p);
        deck = std::uint8_t (d);
    }
};

} // namespace pt
