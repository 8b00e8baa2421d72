#pragma once
// Reads a whole track through the decoder library: opens the file, picks its audio stream
// (the last one found, as the deck always has), reads every packet of that stream, decodes
// it and hands the decoded bytes on, then drains what the decoder still holds. The loader
// stores what it gets; `platterama info` only counts it.
//
// Threads: whichever thread owns the reader; a decoder handle is never shared.

#include "deck/AdecSharedLibrary.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pt
{

class AdecTrackReader
{
public:
    struct StreamFormat
    {
        std::uint32_t sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        int sampleFormat = -1;   // the decoder's sample-format code
        std::string container;
    };

    /** Decoded interleaved bytes in the stream's sample format. */
    using Sink = std::function<void (const std::uint8_t* bytes, int numBytes)>;
    /** Asked once per packet; true stops reading (a cancelled load, a full store). */
    using StopCheck = std::function<bool()>;

    explicit AdecTrackReader (AdecSharedLibrary& decoder) noexcept : decoder (decoder) {}

    /** Opens the file and its audio stream; false when the file cannot be opened, has no
        audio stream or the stream cannot be opened. */
    bool open (const std::string& path);
    const StreamFormat& format() const noexcept { return streamFormat; }

    /** Reads and decodes every packet; `afterPacket` runs after each packet of the audio
        stream (yields, notices). False when there was nothing to decode with. */
    bool decodeAll (const Sink& sink, const StopCheck& stop, const std::function<void()>& afterPacket = {});

    void close();
    ~AdecTrackReader() { close(); }

    AdecTrackReader (const AdecTrackReader&) = delete;
    AdecTrackReader& operator= (const AdecTrackReader&) = delete;

private:
    void decodeBytes (const std::uint8_t* data, int size, const Sink& sink);

    AdecSharedLibrary& decoder;
    void* file = nullptr;
    void* stream = nullptr;
    int streamIndex = -1;
    StreamFormat streamFormat;
    std::uint8_t* output = nullptr;
    int outputSize = 0;
};

} // namespace pt
