#include "cli/InfoCommand.h"

#include "analysis/TrackAnalysisFile.h"
#include "deck/AdecSharedLibrary.h"
#include "deck/SampleConverter.h"
#include "deck/TagReader.h"
#include "engine/DataFolder.h"

#include <iostream>
#include <vector>

namespace pt::cli
{
namespace
{
    struct StreamSummary
    {
        juce::String container;
        struct adec_stream_info stream {};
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

        void* file = adec.openFilename (track.getFullPathName().toRawUTF8());
        if (file == nullptr)
            return summary;

        struct adec_file_info fileInfo {};
        fileInfo.size = ADEC_FILE_INFO_SIZE;
        void* stream = nullptr;
        int streamIndex = -1;

        if (adec.fileInfo (file, &fileInfo) != -1)
        {
            summary.container = juce::String::fromUTF8 (fileInfo.format_name);
            for (int i = 0; i < fileInfo.num_streams; ++i)
            {
                struct adec_stream_info info {};
                info.size = ADEC_STREAM_INFO_SIZE;
                if (adec.streamInfo (file, i, &info) == 0 && info.type == ADEC_STREAM_AUDIO)
                {
                    summary.stream = info;
                    streamIndex = i;
                }
            }
        }

        if (streamIndex >= 0)
            stream = adec.openStream (file, streamIndex);

        const int bufferSize = adec.getAudioBufferSize();
        std::vector<std::uint8_t> buffer (size_t (std::max (bufferSize, 0)));
        const int frameBytes = SampleConverter::bytesPerSample (summary.stream.sample_format) * summary.stream.channels;

        auto count = [&] (const std::uint8_t* data, int size)
        {
            for (int guard = 0; guard < 1 << 16; ++guard)
            {
                int produced = bufferSize;
                const int used = adec.decodeAudio (stream, data, size, buffer.data(), &produced);
                if (used < 0)
                    return;
                if (produced > 0 && frameBytes > 0)
                    summary.frames += produced / frameBytes;
                if (data == nullptr ? produced <= 0 : (used == 0 && produced <= 0))
                    return;
                if (data != nullptr)
                {
                    data += used;
                    size -= used;
                    if (size <= 0)
                        return;
                }
            }
        };

        if (stream != nullptr && bufferSize > 0)
        {
            adec_packet packet {};
            packet.size = ADEC_PACKET_SIZE;
            while (adec.read (file, &packet) == 0)
            {
                if (packet.stream_index == streamIndex && packet.data_size > 0)
                    count (packet.data, packet.data_size);
                packet.size = ADEC_PACKET_SIZE;
            }
            count (nullptr, 0);
            summary.ok = true;
        }

        if (stream != nullptr)
            adec.closeStream (stream);
        adec.closeFile (file);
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
    const DataFolder folders = dataRoot.isEmpty() ? DataFolder() : DataFolder (dataRoot.toStdString());
    const auto analysis = analysisFileFor (juce::File (juce::String (folders.beatmarks())), track.getFullPathName());

    std::cout << "file: " << track.getFullPathName() << "\n"
              << "title: " << tags.title << "\n"
              << "artist: " << tags.artist << "\n"
              << "album: " << tags.album << "\n";

    if (! summary.ok)
    {
        std::cout << "format: not decodable\n";
        std::cout << "analysis file: " << (analysis.existsAsFile() ? "yes" : "no") << "\n";
        return 1;
    }

    const double rate = summary.stream.sample_rate;
    std::cout << "format: " << summary.container << "\n"
              << "sample rate: " << summary.stream.sample_rate << "\n"
              << "channels: " << summary.stream.channels << "\n"
              << "frames: " << summary.frames << "\n"
              << "seconds: " << juce::String (rate > 0 ? double (summary.frames) / rate : 0.0, 3) << "\n"
              << "analysis file: " << (analysis.existsAsFile() ? analysis.getFullPathName() : juce::String ("no")) << "\n";
    return 0;
}

} // namespace pt::cli
