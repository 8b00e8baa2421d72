/*
 * Prints a track's tags, format and exact length, and whether an analysis file exists under the
 * data folder's beatmarks folder. The length comes from scan, which decodes the whole file through
 * the shared decoder library and adds up the frames in each decoded chunk. A missing or
 * undecodable file gives exit code 1.
 */
#include "cli/InfoCommand.h"

#include "analysis/TrackAnalysisFile.h"
#include "deck/AdecSharedLibrary.h"
#include "deck/AdecTrackReader.h"
#include "deck/SampleConverter.h"
#include "deck/TagReader.h"
#include "engine/DataFolder.h"

#include <iostream>

namespace pt::cli
{
namespace
{
    struct StreamSummary
    {
        AdecTrackReader::StreamFormat format;
        juce::int64 frames = 0;
        bool ok = false;
    };

    /** Decodes the file once to count its frames exactly; a duration from the container
        can be off by the encoder's padding. */
    StreamSummary scan (const juce::File& track)
    {
        StreamSummary summary;
        AdecSharedLibrary adec;
        adec.init();

        AdecTrackReader reader (adec);
        if (! reader.open (track.getFullPathName().toStdString()))
            return summary;

        summary.format = reader.format();
        // Gives the bytes in one frame; for 16-bit stereo that is 2 × 2 = 4, so a 4096-byte chunk
        // adds 1024 frames. When it is 0, no decoding is attempted and ok stays false.
        const int frameBytes = SampleConverter::bytesPerSample (summary.format.sampleFormat) * summary.format.channels;
        summary.ok = frameBytes > 0
                  && reader.decodeAll ([&] (const std::uint8_t*, int numBytes) { summary.frames += numBytes / frameBytes; },
                                       [] { return false; });
        return summary;
    }
} // namespace

int printTrackInfo (const juce::File& track, const juce::String& dataRoot)
{
    if (! track.existsAsFile())
    {
        std::cerr << "platterama: no such file: " << track.getFullPathName() << "\n";
        return 1;
    }

    const auto tags = readTags (track.getFullPathName().toStdString());
    const auto summary = scan (track);
    // An empty root selects the default data folder.
    const DataFolder folders = dataRoot.isEmpty() ? DataFolder() : DataFolder (dataRoot.toStdString());
    // The analysis file is looked up from the beatmarks folder and the track's full path, and its
    // existence is reported in both branches below.
    const auto analysis = analysisFileFor (juce::File (juce::String (folders.beatmarks())), track.getFullPathName());

    std::cout << "file: " << track.getFullPathName() << "\n"
              << "title: " << tags.title << "\n"
              << "artist: " << tags.artist << "\n"
              << "album: " << tags.album << "\n";

    // An undecodable file still prints its tags and whether it has an analysis file, then exits
    // with 1.
    if (! summary.ok)
    {
        std::cout << "format: not decodable\n";
        std::cout << "analysis file: " << (analysis.existsAsFile() ? "yes" : "no") << "\n";
        return 1;
    }

    const double rate = summary.format.sampleRate;
    std::cout << "format: " << summary.format.container << "\n"
              << "sample rate: " << summary.format.sampleRate << "\n"
              << "channels: " << summary.format.channels << "\n"
              << "frames: " << summary.frames << "\n"
              << "seconds: " << juce::String (rate > 0 ? double (summary.frames) / rate : 0.0, 3) << "\n"
              << "analysis file: " << (analysis.existsAsFile() ? analysis.getFullPathName() : juce::String ("no")) << "\n";
    return 0;
}

} // namespace pt::cli
