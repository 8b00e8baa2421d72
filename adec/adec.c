/* adec: the decoder library over FFmpeg (see adec.h for the interface).
 *
 * A file handle owns the demuxer and the packet that adec_read hands out; a stream handle
 * owns a decoder, its frame and the resampler that only re-lays samples (planar to
 * interleaved, or an odd format to one of the five codes), never changing rate or channels.
 * Output that does not fit the caller's buffer waits inside the stream handle and leads the
 * next call's output, so nothing is lost and nothing overflows.
 *
 * The five av_* memory functions are exported for the caller's output buffer. They are our
 * own, carry the version node ADEC_1.0 (exports.map) and therefore never satisfy FFmpeg's
 * own versioned references, which keep binding to libavutil.
 */
#define _POSIX_C_SOURCE 200809L /* posix_memalign, stat */

#include "adec/adec.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Enough for one packet of any supported kind: a FLAC block of 65535 frames with eight
   32-bit channels needs 2 MiB. Larger output is kept for the next call, not lost. */
#define ADEC_AUDIO_BUFFER_SIZE (4 * 1024 * 1024)
#define ADEC_ALIGNMENT 64

typedef struct adec_stream_handle adec_stream_handle;

typedef struct adec_file_handle
{
    AVFormatContext* format;
    AVPacket* packet;              /* the packet of the last adec_read */
    adec_stream_handle* streams;   /* open streams, detached when the file closes first */
} adec_file_handle;

struct adec_stream_handle
{
    adec_file_handle* file;
    adec_stream_handle* next;
    int index;
    AVCodecContext* codec;
    AVFrame* frame;
    AVPacket* packet;              /* what is sent to the decoder */
    int draining;                  /* a flush packet was sent */

    enum AVSampleFormat out_format; /* packed */
    int out_bytes_per_sample;
    int out_channels;              /* the stream's reported channel count; 0 if unknown */
    AVChannelLayout out_layout;

    SwrContext* swr;
    enum AVSampleFormat swr_in_format;
    AVChannelLayout swr_in_layout;
    AVChannelLayout swr_out_layout;
    int swr_rate;

    uint8_t* pending;              /* converted output waiting for room at the caller */
    size_t pending_start, pending_end, pending_capacity;
    int pending_frame_bytes;       /* bytes of one interleaved frame of the pending data */
};

/* ---------------------------------------------------------------- memory exports */

static void* adec_aligned_alloc (size_t size)
{
    void* p = NULL;
    if (posix_memalign (&p, ADEC_ALIGNMENT, size > 0 ? size : 1) != 0)
        return NULL;
    return p;
}

void* av_malloc (size_t size)
{
    return adec_aligned_alloc (size);
}

void* av_mallocz (size_t size)
{
    void* p = adec_aligned_alloc (size);
    if (p != NULL)
        memset (p, 0, size);
    return p;
}

void av_free (void* ptr)
{
    free (ptr);
}

void av_freep (void* ptr_to_ptr)
{
    void* p;
    void* const none = NULL;
    if (ptr_to_ptr == NULL)
        return;
    /* memcpy: the argument points at a pointer of any type, not necessarily void*. */
    memcpy (&p, ptr_to_ptr, sizeof p);
    memcpy (ptr_to_ptr, &none, sizeof p);
    free (p);
}

void* av_fast_realloc (void* ptr, unsigned int* size, size_t min_size)
{
    size_t grown;
    void* bigger;
    if (size == NULL)
        return NULL;
    if (min_size <= *size)
        return ptr;
    /* Grow by a sixteenth more than asked so that a slowly growing buffer is not
       reallocated on every call. */
    grown = min_size + min_size / 16 + 32;
    if (grown > UINT_MAX || grown < min_size)
        grown = min_size;
    if (grown > UINT_MAX)
    {
        *size = 0;
        return NULL;
    }
    bigger = adec_aligned_alloc (grown);
    if (bigger == NULL)
    {
        *size = 0; /* the old block stays the caller's, as with realloc */
        return NULL;
    }
    if (ptr != NULL && *size > 0)
        memcpy (bigger, ptr, *size);
    free (ptr);
    *size = (unsigned int) grown;
    return bigger;
}

/* ---------------------------------------------------------------- helpers */

static void copy_text (char* dst, size_t capacity, const char* src)
{
    size_t n;
    if (capacity == 0)
        return;
    if (src == NULL)
    {
        dst[0] = '\0';
        return;
    }
    n = strlen (src);
    if (n >= capacity)
    {
        n = capacity - 1;
        /* Never end inside a UTF-8 sequence: back off over continuation bytes to the lead
           byte, and drop that too (its sequence is incomplete). */
        if (((unsigned char) src[n] & 0xC0) == 0x80)
        {
            while (n > 0 && ((unsigned char) src[n] & 0xC0) == 0x80)
                --n;
        }
    }
    memcpy (dst, src, n);
    dst[n] = '\0';
}

static const char* find_tag (const AVFormatContext* format, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get (format->metadata, key, NULL, 0);
    unsigned i;
    if (e != NULL && e->value != NULL && e->value[0] != '\0')
        return e->value;
    /* Ogg keeps its comments on the stream, not on the container. */
    for (i = 0; i < format->nb_streams; ++i)
    {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        e = av_dict_get (s->metadata, key, NULL, 0);
        if (e != NULL && e->value != NULL && e->value[0] != '\0')
            return e->value;
    }
    return NULL;
}

static int code_of_format (enum AVSampleFormat f)
{
    switch (av_get_packed_sample_fmt (f))
    {
        case AV_SAMPLE_FMT_U8: return ADEC_SAMPLE_U8;
        case AV_SAMPLE_FMT_S16: return ADEC_SAMPLE_S16;
        case AV_SAMPLE_FMT_S32: return ADEC_SAMPLE_S32;
        case AV_SAMPLE_FMT_S64: return ADEC_SAMPLE_S32; /* keeps integers; the top bits are what matters */
        case AV_SAMPLE_FMT_FLT: return ADEC_SAMPLE_FLT;
        case AV_SAMPLE_FMT_DBL: return ADEC_SAMPLE_DBL;
        default: return ADEC_SAMPLE_FLT;
    }
}

static enum AVSampleFormat format_of_code (int code)
{
    switch (code)
    {
        case ADEC_SAMPLE_U8: return AV_SAMPLE_FMT_U8;
        case ADEC_SAMPLE_S16: return AV_SAMPLE_FMT_S16;
        case ADEC_SAMPLE_S32: return AV_SAMPLE_FMT_S32;
        case ADEC_SAMPLE_DBL: return AV_SAMPLE_FMT_DBL;
        default: return AV_SAMPLE_FMT_FLT;
    }
}

/* The format the stream's decoder will produce, as far as the demuxer and probe know it. */
static enum AVSampleFormat expected_decoder_format (const AVCodecParameters* par)
{
    const AVCodec* codec;
    if (par->format >= 0 && par->format < AV_SAMPLE_FMT_NB)
        return (enum AVSampleFormat) par->format;
    codec = avcodec_find_decoder (par->codec_id);
    if (codec != NULL && codec->sample_fmts != NULL && codec->sample_fmts[0] != AV_SAMPLE_FMT_NONE)
        return codec->sample_fmts[0];
    return AV_SAMPLE_FMT_FLT;
}

static int stream_type_of (enum AVMediaType t)
{
    switch (t)
    {
        case AVMEDIA_TYPE_UNKNOWN: return ADEC_STREAM_UNKNOWN;
        case AVMEDIA_TYPE_VIDEO: return ADEC_STREAM_VIDEO;
        case AVMEDIA_TYPE_AUDIO: return ADEC_STREAM_AUDIO;
        default: return ADEC_STREAM_OTHER;
    }
}

/* An audio stream whose rate and channels the probe found, with a decoder for it. A file
   that only matched by its name (random bytes called .flac) fails here. */
static int is_decodable_audio (const AVStream* s)
{
    return s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
        && s->codecpar->sample_rate > 0
        && s->codecpar->ch_layout.nb_channels > 0
        && avcodec_find_decoder (s->codecpar->codec_id) != NULL;
}

/* ---------------------------------------------------------------- library */

int adec_get_version (void)
{
    return ADEC_VERSION;
}

const char* adec_get_ffmpeg_revision (void)
{
    return av_version_info();
}

int adec_get_audio_buffer_size (void)
{
    return ADEC_AUDIO_BUFFER_SIZE;
}

int adec_init (void)
{
    /* The loader runs inside a host: FFmpeg must never write to its console. */
    av_log_set_level (AV_LOG_QUIET);
    return 0;
}

/* ---------------------------------------------------------------- files */

void* adec_open_filename (const char* path_utf8)
{
    struct stat st;
    AVFormatContext* format = NULL;
    AVDictionary* options = NULL;
    adec_file_handle* file;
    char* url;
    size_t n;
    unsigned i;
    int has_audio = 0;

    if (path_utf8 == NULL || path_utf8[0] == '\0')
        return NULL;
    /* Regular files only: a FIFO or device would block the loader or never end. */
    if (stat (path_utf8, &st) != 0 || !S_ISREG (st.st_mode))
        return NULL;

    /* "file:" keeps a name with a colon from being taken as a protocol, and the whitelist
       keeps a crafted playlist-like file from opening anything but local files. */
    n = strlen (path_utf8);
    url = (char*) malloc (n + 6);
    if (url == NULL)
        return NULL;
    memcpy (url, "file:", 5);
    memcpy (url + 5, path_utf8, n + 1);
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    if (avformat_open_input (&format, url, NULL, &options) < 0)
    {
        av_dict_free (&options);
        free (url);
        return NULL;
    }
    av_dict_free (&options);
    free (url);

    if (avformat_find_stream_info (format, NULL) < 0)
    {
        avformat_close_input (&format);
        return NULL;
    }
    for (i = 0; i < format->nb_streams; ++i)
        if (is_decodable_audio (format->streams[i]))
            has_audio = 1;
    if (!has_audio)
    {
        avformat_close_input (&format);
        return NULL;
    }

    file = (adec_file_handle*) calloc (1, sizeof *file);
    if (file == NULL)
    {
        avformat_close_input (&format);
        return NULL;
    }
    file->format = format;
    file->packet = av_packet_alloc();
    if (file->packet == NULL)
    {
        avformat_close_input (&format);
        free (file);
        return NULL;
    }
    return file;
}

void adec_close_file (void* handle)
{
    adec_file_handle* file = (adec_file_handle*) handle;
    adec_stream_handle* s;
    if (file == NULL)
        return;
    for (s = file->streams; s != NULL; s = s->next)
        s->file = NULL;
    av_packet_free (&file->packet);
    avformat_close_input (&file->format);
    free (file);
}

int adec_file_info (void* handle, struct adec_file_info* info)
{
    adec_file_handle* file = (adec_file_handle*) handle;
    const AVFormatContext* f;
    if (info == NULL || info->size != ADEC_FILE_INFO_SIZE || file == NULL)
        return -1;
    f = file->format;
    memset (info, 0, sizeof *info);
    info->size = ADEC_FILE_INFO_SIZE;
    info->num_streams = (int32_t) f->nb_streams;
    info->duration_us = (f->duration != AV_NOPTS_VALUE && f->duration > 0) ? f->duration : 0;
    info->bit_rate = f->bit_rate > 0 ? f->bit_rate : 0;
    copy_text (info->format_name, sizeof info->format_name, f->iformat != NULL ? f->iformat->name : NULL);
    copy_text (info->title, sizeof info->title, find_tag (f, "title"));
    copy_text (info->artist, sizeof info->artist, find_tag (f, "artist"));
    copy_text (info->album, sizeof info->album, find_tag (f, "album"));
    copy_text (info->genre, sizeof info->genre, find_tag (f, "genre"));
    copy_text (info->comment, sizeof info->comment, find_tag (f, "comment"));
    return 0;
}

int adec_stream_info (void* handle, int stream, struct adec_stream_info* info)
{
    adec_file_handle* file = (adec_file_handle*) handle;
    const AVCodecParameters* par;
    if (info == NULL || info->size != ADEC_STREAM_INFO_SIZE || file == NULL)
        return -1;
    if (stream < 0 || (unsigned) stream >= file->format->nb_streams)
        return -1;
    par = file->format->streams[stream]->codecpar;
    memset (info, 0, sizeof *info);
    info->size = ADEC_STREAM_INFO_SIZE;
    info->type = stream_type_of (par->codec_type);
    info->codec_id = (int32_t) par->codec_id;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        int code = code_of_format (expected_decoder_format (par));
        info->sample_rate = par->sample_rate > 0 ? (uint32_t) par->sample_rate : 0;
        info->channels = par->ch_layout.nb_channels;
        info->sample_format = code;
        info->bits_per_sample = 8 * av_get_bytes_per_sample (format_of_code (code));
    }
    else
    {
        info->sample_format = -1;
    }
    return 0;
}

int adec_read (void* handle, adec_packet* packet)
{
    adec_file_handle* file = (adec_file_handle*) handle;
    if (packet == NULL || packet->size != ADEC_PACKET_SIZE || file == NULL)
        return -1;
    av_packet_unref (file->packet);
    if (av_read_frame (file->format, file->packet) < 0)
    {
        packet->stream_index = -1;
        packet->data = NULL;
        packet->data_size = 0;
        packet->flags = 0;
        packet->pts = 0;
        return 1;
    }
    packet->stream_index = file->packet->stream_index;
    packet->data = file->packet->data;
    packet->data_size = file->packet->size;
    packet->flags = file->packet->flags;
    packet->pts = file->packet->pts;
    return 0;
}

/* ---------------------------------------------------------------- streams */

void* adec_open_stream (void* handle, int stream)
{
    adec_file_handle* file = (adec_file_handle*) handle;
    const AVStream* st;
    const AVCodec* codec;
    adec_stream_handle* s;
    int code;

    if (file == NULL || stream < 0 || (unsigned) stream >= file->format->nb_streams)
        return NULL;
    st = file->format->streams[stream];
    if (!is_decodable_audio (st))
        return NULL;
    codec = avcodec_find_decoder (st->codecpar->codec_id);

    s = (adec_stream_handle*) calloc (1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->index = stream;
    s->swr_in_format = AV_SAMPLE_FMT_NONE;
    s->codec = avcodec_alloc_context3 (codec);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->codec == NULL || s->frame == NULL || s->packet == NULL
        || avcodec_parameters_to_context (s->codec, st->codecpar) < 0)
        goto fail;
    s->codec->pkt_timebase = st->time_base;
    if (avcodec_open2 (s->codec, codec, NULL) < 0)
        goto fail;

    /* Fixed for the stream's life, and the same as adec_stream_info reports. */
    code = code_of_format (expected_decoder_format (st->codecpar));
    s->out_format = format_of_code (code);
    s->out_bytes_per_sample = av_get_bytes_per_sample (s->out_format);
    s->out_channels = st->codecpar->ch_layout.nb_channels;
    if (s->out_channels > 0)
    {
        if (st->codecpar->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default (&s->out_layout, s->out_channels);
        else if (av_channel_layout_copy (&s->out_layout, &st->codecpar->ch_layout) < 0)
            goto fail;
    }

    s->file = file;
    s->next = file->streams;
    file->streams = s;
    return s;

fail:
    avcodec_free_context (&s->codec);
    av_frame_free (&s->frame);
    av_packet_free (&s->packet);
    av_channel_layout_uninit (&s->out_layout);
    free (s);
    return NULL;
}

void adec_close_stream (void* handle)
{
    adec_stream_handle* s = (adec_stream_handle*) handle;
    if (s == NULL)
        return;
    if (s->file != NULL)
    {
        adec_stream_handle** link = &s->file->streams;
        while (*link != NULL && *link != s)
            link = &(*link)->next;
        if (*link == s)
            *link = s->next;
    }
    swr_free (&s->swr);
    av_channel_layout_uninit (&s->swr_in_layout);
    av_channel_layout_uninit (&s->swr_out_layout);
    av_channel_layout_uninit (&s->out_layout);
    avcodec_free_context (&s->codec);
    av_frame_free (&s->frame);
    av_packet_free (&s->packet);
    free (s->pending);
    free (s);
}

/* Makes the resampler turn frames like this one into the stream's output format. */
static int prepare_swr (adec_stream_handle* s, const AVFrame* frame, const AVChannelLayout* out_layout)
{
    int rate = frame->sample_rate > 0 ? frame->sample_rate : 44100;
    if (s->swr != NULL && s->swr_in_format == (enum AVSampleFormat) frame->format && s->swr_rate == rate
        && av_channel_layout_compare (&s->swr_in_layout, &frame->ch_layout) == 0
        && av_channel_layout_compare (&s->swr_out_layout, out_layout) == 0)
        return 0;
    swr_free (&s->swr);
    av_channel_layout_uninit (&s->swr_in_layout);
    av_channel_layout_uninit (&s->swr_out_layout);
    s->swr_in_format = AV_SAMPLE_FMT_NONE;
    /* FFmpeg 5.1 declares the layouts non-const but only reads them. */
    if (swr_alloc_set_opts2 (&s->swr, (AVChannelLayout*) out_layout, s->out_format, rate,
                             (AVChannelLayout*) &frame->ch_layout, (enum AVSampleFormat) frame->format,
                             rate, 0, NULL) < 0
        || swr_init (s->swr) < 0)
    {
        swr_free (&s->swr);
        return -1;
    }
    if (av_channel_layout_copy (&s->swr_in_layout, &frame->ch_layout) < 0
        || av_channel_layout_copy (&s->swr_out_layout, out_layout) < 0)
    {
        swr_free (&s->swr);
        return -1;
    }
    s->swr_in_format = (enum AVSampleFormat) frame->format;
    s->swr_rate = rate;
    return 0;
}

/* Writes the frame's samples, interleaved in the output format, to `dst`, which holds
   frame->nb_samples * frame_bytes bytes. Returns 0, or -1 if the frame cannot be converted. */
static int convert_frame (adec_stream_handle* s, const AVFrame* frame, int channels, uint8_t* dst)
{
    enum AVSampleFormat in = (enum AVSampleFormat) frame->format;
    const AVChannelLayout* out_layout;
    int done;

    if (channels == frame->ch_layout.nb_channels && in == s->out_format)
    {
        memcpy (dst, frame->extended_data[0], (size_t) frame->nb_samples * channels * s->out_bytes_per_sample);
        return 0;
    }
    if (channels == 1 && frame->ch_layout.nb_channels == 1 && av_get_packed_sample_fmt (in) == s->out_format)
    {
        memcpy (dst, frame->extended_data[0], (size_t) frame->nb_samples * s->out_bytes_per_sample);
        return 0;
    }
    /* Same channel count: only the layout in memory changes. A decoder that changes its
       channel count mid-stream is mixed to the count the stream reported, so the caller's
       frame size stays right. */
    out_layout = channels == frame->ch_layout.nb_channels ? &frame->ch_layout : &s->out_layout;
    if (prepare_swr (s, frame, out_layout) < 0)
        return -1;
    done = swr_convert (s->swr, &dst, frame->nb_samples,
                        (const uint8_t**) frame->extended_data, frame->nb_samples);
    if (done < 0)
        return -1;
    if (done < frame->nb_samples) /* cannot happen without a rate change; keep the frame whole */
        memset (dst + (size_t) done * channels * s->out_bytes_per_sample, 0,
                (size_t) (frame->nb_samples - done) * channels * s->out_bytes_per_sample);
    return 0;
}

static size_t pending_bytes (const adec_stream_handle* s)
{
    return s->pending_end - s->pending_start;
}

static int reserve_pending (adec_stream_handle* s, size_t extra)
{
    size_t used = pending_bytes (s);
    if (s->pending_start > 0)
    {
        memmove (s->pending, s->pending + s->pending_start, used);
        s->pending_start = 0;
        s->pending_end = used;
    }
    if (used + extra > s->pending_capacity)
    {
        size_t capacity = (used + extra) * 2;
        uint8_t* p = (uint8_t*) realloc (s->pending, capacity);
        if (p == NULL)
            return -1;
        s->pending = p;
        s->pending_capacity = capacity;
    }
    return 0;
}

/* Moves whole frames of pending output to the caller while they fit. */
static void deliver_pending (adec_stream_handle* s, uint8_t* out, int capacity, int* written)
{
    size_t frame_bytes = (size_t) (s->pending_frame_bytes > 0 ? s->pending_frame_bytes : 1);
    size_t room = (size_t) (capacity - *written);
    size_t n = pending_bytes (s);
    if (n > room)
        n = room / frame_bytes * frame_bytes;
    if (n == 0)
        return;
    memcpy (out + *written, s->pending + s->pending_start, n);
    *written += (int) n;
    s->pending_start += n;
    if (s->pending_start == s->pending_end)
        s->pending_start = s->pending_end = 0;
}

/* Takes every frame the decoder has ready. Returns the number of frames taken, or a
   negative AVERROR if the decoder failed before giving any. */
static int receive_frames (adec_stream_handle* s, uint8_t* out, int capacity, int* written)
{
    int frames = 0;
    for (;;)
    {
        int channels, frame_bytes;
        size_t bytes;
        int r = avcodec_receive_frame (s->codec, s->frame);
        if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
            return frames;
        if (r < 0)
            return frames > 0 ? frames : r;

        channels = s->out_channels > 0 ? s->out_channels : s->frame->ch_layout.nb_channels;
        frame_bytes = channels * s->out_bytes_per_sample;
        bytes = (size_t) s->frame->nb_samples * (size_t) frame_bytes;
        if (channels <= 0 || s->frame->nb_samples <= 0)
        {
            av_frame_unref (s->frame);
            continue;
        }
        /* Straight into the caller's buffer while nothing is queued ahead of it. */
        if (pending_bytes (s) == 0 && bytes <= (size_t) (capacity - *written))
        {
            if (convert_frame (s, s->frame, channels, out + *written) == 0)
            {
                *written += (int) bytes;
                ++frames;
            }
        }
        else if (reserve_pending (s, bytes) == 0)
        {
            if (convert_frame (s, s->frame, channels, s->pending + s->pending_end) == 0)
            {
                s->pending_end += bytes;
                s->pending_frame_bytes = frame_bytes;
                ++frames;
            }
        }
        av_frame_unref (s->frame);
    }
}

int adec_decode_audio (void* handle, const uint8_t* data, int size, void* out, int* out_size)
{
    adec_stream_handle* s = (adec_stream_handle*) handle;
    uint8_t* dst = (uint8_t*) out;
    int capacity, written = 0, r;

    if (out_size == NULL)
        return -1;
    capacity = (dst != NULL && *out_size > 0) ? *out_size : 0;
    *out_size = 0;
    if (s == NULL || size < 0 || (data == NULL && size > 0))
        return -1;

    deliver_pending (s, dst, capacity, &written);
    if (pending_bytes (s) > 0)
    {
        /* Still full of earlier output: take none of this input yet, the caller calls again.
           A buffer too small for even one frame would make that loop endless: refuse it. */
        *out_size = written;
        return written > 0 ? 0 : AVERROR (ENOBUFS);
    }

    if (data == NULL)
    {
        /* Flush: the decoder gives up the frames it held back. */
        if (!s->draining)
        {
            avcodec_send_packet (s->codec, NULL);
            s->draining = 1;
        }
        receive_frames (s, dst, capacity, &written);
        *out_size = written;
        return 0;
    }
    if (size == 0)
    {
        *out_size = written;
        return 0;
    }
    if (s->draining)
    {
        /* New input after a flush starts the decoder afresh. */
        avcodec_flush_buffers (s->codec);
        s->draining = 0;
    }

    /* The whole packet of the last adec_read goes in as it is, so that its side data (the
       encoder delay and padding to skip) reaches the decoder; other bytes are copied. */
    av_packet_unref (s->packet);
    if (s->file != NULL && s->file->packet->data == data && s->file->packet->size == size)
        r = av_packet_ref (s->packet, s->file->packet);
    else
    {
        r = av_new_packet (s->packet, size);
        if (r == 0)
            memcpy (s->packet->data, data, (size_t) size);
    }
    if (r < 0)
    {
        *out_size = written;
        return -1;
    }

    r = avcodec_send_packet (s->codec, s->packet);
    if (r == AVERROR (EAGAIN))
    {
        /* Cannot happen while every call empties the decoder; if it does, empty it now. */
        receive_frames (s, dst, capacity, &written);
        r = avcodec_send_packet (s->codec, s->packet);
    }
    av_packet_unref (s->packet);
    if (r < 0)
    {
        *out_size = written;
        return r;
    }
    r = receive_frames (s, dst, capacity, &written);
    *out_size = written;
    if (r < 0 && written == 0 && pending_bytes (s) == 0)
        return r;
    return size;
}
