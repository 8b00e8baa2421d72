#pragma once
// A command set for mapping tests: each index has the kind a test gives it, `get` answers
// a fixed level, and every `set` is recorded.

#include "midi/MappedCommands.h"

#include <array>
#include <vector>

namespace pt
{

struct FakeMappedCommands final : MappedCommands
{
    struct Call
    {
        int index;
        float value, param2, param3;
    };

    FakeMappedCommands()
    {
        for (int i = 1; i < int (infos.size()); ++i)
        {
            infos[size_t (i)].kind = MappedKind::Button;
            infos[size_t (i)].constant = "CMD_" + std::to_string (i);
        }
    }

    void define (int index, MappedKind kind, std::string constant)
    {
        infos[size_t (index)] = { kind, std::move (constant), {} };
    }

    const MappedCommandInfo& info (int index) const override { return infos[size_t (index)]; }
    void set (int index, float value, float p2, float p3) override { calls.push_back ({ index, value, p2, p3 }); }
    float get (int) const override { return current; }

    std::array<MappedCommandInfo, 466> infos;
    std::vector<Call> calls;
    float current = 0.5f;
};

} // namespace pt
