/*
 * Turns library numbers into display text: file sizes in steps of 1024, durations as minutes and
 * seconds, tempos with two decimals, and a list's status line. The status line sums every row's
 * size and duration and formats the total time with duration. No state is shared.
 */
#include "library/LibraryText.h"

namespace pt::librarytext
{

juce::String fileSize (std::int64_t bytes)
{
    // Zero is special-cased; it would otherwise give "0.00 B". For example, 1536 bytes is 1536 /
    // 1024 = 1.5, which shows "1.50 KB".
    if (bytes == 0)
        return "0.0 MB";
    const double b = double (bytes);
    constexpr double k = 1024.0;
    if (b < k)         return juce::String (b, 2) + " B";
    if (b < k * k)     return juce::String (b / k, 2) + " KB";
    if (b < k * k * k) return juce::String (b / (k * k), 2) + " MB";
    return juce::String (b / (k * k * k), 2) + " GB";
}

juce::String duration (std::int64_t seconds)
{
    // Negative input shows "0:00". For example, 3725 gives h=1, m=2, s=5, so "1:02:05". Below an
    // hour the minutes are not wrapped, so 3599 gives "59:59".
    seconds = std::max<std::int64_t> (0, seconds);
    const auto h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) + ":" + juce::String (s).paddedLeft ('0', 2);
    return juce::String (seconds / 60) + ":" + juce::String (s).paddedLeft ('0', 2);
}

juce::String tempo (double bpm)
{
    return juce::String (bpm, 2);
}

juce::String status (const std::vector<ListRow>& rows)
{
    if (rows.empty())
        return "empty playlist";
    std::int64_t bytes = 0, seconds = 0;
    for (const auto& r : rows)
    {
        bytes += r.filesize;
        seconds += r.duration;
    }
    // The total size with fewer decimals as it grows: 1 decimal from 100 units on.
    const char* units[] = { "B", "KB", "MB", "GB", "TB" };
    double size = double (bytes);
    int unit = 0;
    // Division stops at TB, so a huge total stays in TB. For example, 150 GB gives size 150.0, so
    // one decimal: "150.0 GB".
    while (size >= 1024.0 && unit < 4)
    {
        size /= 1024.0;
        ++unit;
    }
    const int decimals = size >= 100.0 ? 1 : 2;
    return juce::String (rows.size()) + " songs, " + juce::String (size, decimals) + " " + units[unit] + ", "
           + duration (seconds);
}

} // namespace pt::librarytext
