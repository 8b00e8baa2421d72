/*
 * Parses the timecode-cd arguments and turns --seconds into a whole number of signal frames,
 * capped at the full CD length. It then drives CDControlGenerator::write with a callback that
 * redraws one progress line in place. Exit codes are 2 for usage errors, 1 when writing fails and
 * 0 on success.
 */
#include "cli/TimecodeCdCommand.h"

#include "timecode/CDControlGenerator.h"

#include <cmath>

namespace pt::cli
{

int runTimecodeCd (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::File target;
    int frames = ControlCDSignal::kFullLengthFrames;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--seconds" && i + 1 < args.size())
        {
            const auto text = args[++i];
            const double seconds = text.getDoubleValue();
            // containsOnly rejects signs and exponents, and the negated comparison also rejects
            // zero and NaN, so "0" and "." both fail.
            if (! text.containsOnly ("0123456789.") || ! (seconds > 0.0))
            {
                err << "platterama: --seconds needs a number above 0\n";
                return 2;
            }
            const double perFrame = double (ControlCDSignal::kFrameSamples) / ControlCDSignal::kSampleRate;
            // Frames are ceil(seconds / (kFrameSamples / kSampleRate)), so a partial frame counts
            // as a whole one and the file is never shorter than asked, then capped at
            // kFullLengthFrames.
            frames = int (std::min (std::ceil (seconds / perFrame), double (ControlCDSignal::kFullLengthFrames)));
        }
        else if (target == juce::File() && ! args[i].startsWith ("--"))
        {
            target = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
        }
        else
        {
            err << "platterama: unexpected argument " << args[i] << "\n";
            return 2;
        }
    }
    if (target == juce::File())
    {
        err << "platterama: timecode-cd needs OUT.wav\n";
        return 2;
    }

    int lastPercent = -1;
    const auto result = CDControlGenerator::write (target, frames, [&] (int frame, int total)
    {
        // The line is redrawn only when the whole percentage changes, not on every frame; "\r"
        // returns to the start of the same line.
        const int percent = total > 0 ? frame * 100 / total : 100;
        if (percent != lastPercent)
        {
            lastPercent = percent;
            out << "\r" << CDControlGenerator::statusText (frame, total) << " (" << percent << " %)" << std::flush;
        }
        return true;
    });
    // Ends the progress line before the result or error is printed.
    out << "\n";
    if (! result.ok)
    {
        err << "platterama: " << result.error << "\n";
        return 1;
    }
    out << "wrote " << result.frames << " frames (" << juce::String (double (result.frames) * ControlCDSignal::kFrameSamples / ControlCDSignal::kSampleRate, 1)
        << " s) to " << target.getFullPathName() << "\n";
    return 0;
}

} // namespace pt::cli
