/*
 * Drives the decoder library for one track. `open` picks the file's audio stream and records its
 * format. `decodeAll` allocates one output buffer from the library and feeds each packet of that
 * stream to `decodeBytes`. `close` frees the buffer, then the stream, then the file. `decodeAll`
 * refuses to run when `open` left no stream or an incomplete format, so `open` must come first.
 */
#include "deck/AdecTrackReader.h"

#include <cstring>

namespace pt
{

bool AdecTrackReader::open (const std::string& path)
{
    // Reopening releases the previous file first, so one reader holds at most one file at a time.
    close();

    file = decoder.openFilename (path.c_str());
    if (file == nullptr)
        return false;

    struct adec_file_info fileInfo {};
    fileInfo.size = ADEC_FILE_INFO_SIZE;
    if (decoder.fileInfo (file, &fileInfo) == -1)
        return true; // opened, but nothing to decode: decodeAll reports it

    // format_name is a fixed array that may lack a terminator, so strnlen bounds the copy to the
    // array's size.
    streamFormat.container = std::string (fileInfo.format_name, strnlen (fileInfo.format_name, sizeof (fileInfo.format_name)));

    for (int i = 0; i < fileInfo.num_streams; ++i)
    {
        struct adec_stream_info info {};
        info.size = ADEC_STREAM_INFO_SIZE;
        if (decoder.streamInfo (file, i, &info) != 0 || info.type != ADEC_STREAM_AUDIO)
            continue;

        // The last audio stream found is the one decoded.
        if (stream != nullptr)
            decoder.closeStream (stream);

        stream = decoder.openStream (file, i);
        if (stream == nullptr)
        {
            // A failing stream open discards the whole file, including a stream opened for an
            // earlier audio stream, because close resets every field.
            close();
            return false;
        }
        streamIndex = i;
        streamFormat.sampleRate = info.sample_rate;
        streamFormat.channels = info.channels;
        streamFormat.bitsPerSample = info.bits_per_sample;
        streamFormat.sampleFormat = info.sample_format;
    }
    return true;
}

void AdecTrackReader::close()
{
    // The output buffer came from the library's avMalloc, so it goes back through avFree, before
    // the stream and file it served.
    if (output != nullptr)
        decoder.avFree (output);
    if (stream != nullptr)
        decoder.closeStream (stream);
    if (file != nullptr)
        decoder.closeFile (file);
    output = nullptr;
    stream = nullptr;
    file = nullptr;
    streamIndex = -1;
    streamFormat = {};
}

void AdecTrackReader::decodeBytes (const std::uint8_t* data, int size, const Sink& sink)
{
    // Each call consumes some input and appends decoded bytes; a negative result drops the
    // rest of the packet. A call with no input drains what the decoder holds.
    const bool draining = data == nullptr;
    // The guard caps one packet at 65,536 decoder calls, so a decoder that keeps consuming without
    // finishing cannot loop forever.
    for (int guard = 0; guard < 1 << 16; ++guard)
    {
        // produced goes in as the buffer's capacity and comes back as the number of bytes written.
        int produced = outputSize;
        const int used = decoder.decodeAudio (stream, data, size, output, &produced);
        if (used < 0)
            return;
        if (produced > 0)
            sink (output, produced);
        // While draining, stop once a call yields nothing; with input, stop when a call neither
        // consumed nor produced anything, which would otherwise repeat the same call forever.
        if (draining ? produced <= 0 : (used == 0 && produced <= 0))
            return;
        if (! draining)
        {
            // Example: a 4,000-byte packet of which the call used 1,500 leaves 2,500 bytes,
            // starting at offset 1,500, for the next call.
            data += used;
            size -= used;
            if (size <= 0)
                return;
        }
    }
}

bool AdecTrackReader::decodeAll (const Sink& sink, const StopCheck& stop, const std::function<void()>& afterPacket)
{
    const auto& f = streamFormat;
    if (file == nullptr || stream == nullptr || f.channels <= 0 || f.bitsPerSample <= 0 || f.sampleRate == 0)
        return false;

    if (output == nullptr)
    {
        // The buffer is allocated once and kept across decodeAll calls until close; a non-positive
        // size leaves it null, and the decode returns false.
        outputSize = decoder.getAudioBufferSize();
        if (outputSize > 0)
            output = static_cast<std::uint8_t*> (decoder.avMalloc (size_t (outputSize)));
    }
    if (output == nullptr)
        return false;

    adec_packet packet {};
    packet.size = ADEC_PACKET_SIZE;

    while (! stop() && decoder.read (file, &packet) == 0)
    {
        if (packet.stream_index == streamIndex && packet.data != nullptr && packet.data_size > 0)
        {
            decodeBytes (packet.data, packet.data_size, sink);
            if (afterPacket)
                afterPacket();
        }
        // The struct's size field is set afresh before every read, as it was before the first.
        packet.size = ADEC_PACKET_SIZE;
    }

    // Draining happens only when reading ended on its own; a stopped load skips it but still
    // returns true.
    if (! stop())
        decodeBytes (nullptr, 0, sink);
    return true;
}

} // namespace pt
