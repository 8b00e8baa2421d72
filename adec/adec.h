/* adec: the audio decoder library, a C interface over FFmpeg.
 *
 * The program loads libadec.so at run time from the plug-in's folder and looks these
 * entry points up by name; a missing library or export makes loads produce no samples.
 * Records carry their own size in their first field, set by the caller before a call, so
 * that the library can refuse a record of another layout.
 *
 * Typical use: adec_init, adec_open_filename, adec_file_info, adec_stream_info for each
 * stream, adec_open_stream on the audio stream, then adec_read packets and hand those of
 * that stream to adec_decode_audio, which writes interleaved samples in the stream's
 * sample format; adec_decode_audio (stream, NULL, 0, ...) drains what the decoder still
 * holds at the end. Handles are not shared between threads.
 */
#ifndef ADEC_H
#define ADEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADEC_VERSION 100

#define ADEC_FILE_INFO_SIZE 2624
#define ADEC_STREAM_INFO_SIZE 32
#define ADEC_PACKET_SIZE 32

/* Stream types (the values FFmpeg's media types have, plus one). */
#define ADEC_STREAM_UNKNOWN 0
#define ADEC_STREAM_VIDEO 1
#define ADEC_STREAM_AUDIO 2
#define ADEC_STREAM_OTHER 3

/* Sample formats of decoded audio, always interleaved. */
#define ADEC_SAMPLE_U8 0   /* unsigned 8-bit */
#define ADEC_SAMPLE_S16 1  /* signed 16-bit */
#define ADEC_SAMPLE_S32 2  /* signed 32-bit (24-bit sources are left-aligned) */
#define ADEC_SAMPLE_FLT 3  /* 32-bit float, nominal range -1..1 */
#define ADEC_SAMPLE_DBL 4  /* 64-bit float */

/* The two information records are used by their struct tags only: a typedef of the same
   name would collide with the function that fills the record. */
struct adec_file_info
{
    int32_t size;            /* in: ADEC_FILE_INFO_SIZE */
    int32_t num_streams;
    int64_t duration_us;     /* 0 when unknown */
    int64_t bit_rate;        /* bits per second, 0 when unknown */
    char format_name[64];    /* the container, e.g. "mp3", "mov,mp4,m4a,3gp,3g2,mj2" */
    char title[512];         /* tags as the container reports them, UTF-8, may be empty */
    char artist[512];
    char album[512];
    char genre[256];
    char comment[744];
};

struct adec_stream_info
{
    int32_t size;            /* in: ADEC_STREAM_INFO_SIZE */
    int32_t type;            /* ADEC_STREAM_* */
    uint32_t sample_rate;
    int32_t channels;
    int32_t bits_per_sample; /* of the decoded samples: 8, 16, 32 or 64 */
    int32_t sample_format;   /* ADEC_SAMPLE_*, -1 when not audio */
    int32_t codec_id;        /* FFmpeg's codec id, for information */
    int32_t reserved;
};

typedef struct adec_packet
{
    int32_t size;            /* in: ADEC_PACKET_SIZE */
    int32_t stream_index;
    const uint8_t* data;     /* valid until the next adec_read or adec_close_file */
    int32_t data_size;
    int32_t flags;
    int64_t pts;
} adec_packet;

int adec_get_version (void);
const char* adec_get_ffmpeg_revision (void);
/* Bytes of output buffer that adec_decode_audio may need for one packet. */
int adec_get_audio_buffer_size (void);
int adec_init (void);

void* adec_open_filename (const char* path_utf8);            /* NULL on failure */
void adec_close_file (void* file);
int adec_file_info (void* file, struct adec_file_info* info);       /* 0, or -1 on failure */
int adec_stream_info (void* file, int stream, struct adec_stream_info* info); /* 0 on success */
void* adec_open_stream (void* file, int stream);             /* NULL on failure */
void adec_close_stream (void* stream);
int adec_read (void* file, adec_packet* packet);             /* 0, or non-zero at the end or on error */
/* Decodes `size` bytes; *out_size holds the space at `out` on entry and the bytes written
   on return (whole interleaved frames only). Returns the input bytes used, or a negative
   value on error. A packet is taken whole; when earlier output still fills `out`, the call
   writes that and returns 0, and the caller calls again with the same bytes. At the end,
   call with data NULL and size 0 until *out_size comes back 0. */
int adec_decode_audio (void* stream, const uint8_t* data, int size, void* out, int* out_size);

void* av_malloc (size_t size);
void* av_mallocz (size_t size);
void av_free (void* ptr);
void av_freep (void* ptr_to_ptr);
void* av_fast_realloc (void* ptr, unsigned int* size, size_t min_size);

#ifdef __cplusplus
}
#endif

#endif
