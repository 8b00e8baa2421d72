#pragma once
// The "Tempo range:" choices: the pitch slider spans plus and minus half the factor
// around the track's own speed ("8%" is the factor 0.16: 0.92 .. 1.08).

#include <array>
#include <cstddef>

namespace pt::TempoRange
{

constexpr int kDefaultIndex = 7;
constexpr double kFallbackFactor = 0.16;

constexpr std::array<const char*, 13> kLabels { "2%", "4%", "6%", "8%", "10%", "12%", "14%",
                                                "16%", "18%", "20%", "25%", "35%", "50%" };
constexpr std::array<double, 13> kFactors { 0.04, 0.08, 0.12, 0.16, 0.2, 0.24, 0.28,
                                            0.32, 0.36, 0.4, 0.5, 0.7, 1.0 };

constexpr double factorForIndex (int index) noexcept
{
    return (index >= 0 && index < int (kFactors.size())) ? kFactors[std::size_t (index)] : kFallbackFactor;
}

} // namespace pt::TempoRange
