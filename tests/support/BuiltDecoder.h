#pragma once
// Points the decoder library lookup at the libadec.so built with this tree (the test
// target passes its path as PT_ADEC_PATH), the way a deck or the preview player finds it.

#include <gtest/gtest.h>

#include <cstdlib>

namespace pt::test
{

struct BuiltDecoderEnvironment : ::testing::Environment
{
    void SetUp() override { setenv ("PLATTERAMA_ADEC_PATH", PT_ADEC_PATH, 1); }
};

inline const auto* const builtDecoderEnvironment = ::testing::AddGlobalTestEnvironment (new BuiltDecoderEnvironment);

} // namespace pt::test
