#pragma once

// FFmpeg's libraries, opened when the first film starts rather than linked: the
// plug-in and the program load and run where they are missing or of another
// version, and only films fail there. Their headers are used as usual (types,
// macros, inline helpers); each function called is reached through a pointer of
// the same name, filled from the opened libraries.

#if KAVO_HAS_FFMPEG

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <array>

namespace kavo::ffmpeg
{

// The libraries, in the order they are opened: each after those it needs.
enum Library
{
    avutil,
    swresample,
    swscale,
    avcodec,
    avformat,
    libraryCount
};

// A name for each library that the system's loader finds it by (its soname on Linux).
using LibraryNames = std::array<const char*, libraryCount>;

// The names of the libraries this build was compiled against.
extern const LibraryNames builtLibraryNames;

// Every function KAVO calls, with the library that holds it.
#define KAVO_FFMPEG_FUNCTIONS(X)                   \
    X (avutil, av_channel_layout_copy)             \
    X (avutil, av_dict_free)                       \
    X (avutil, av_dict_set)                        \
    X (avutil, av_frame_alloc)                     \
    X (avutil, av_frame_free)                      \
    X (avutil, av_frame_get_buffer)                \
    X (avutil, av_frame_make_writable)             \
    X (avutil, av_log_set_level)                   \
    X (swresample, swr_alloc_set_opts2)            \
    X (swresample, swr_convert)                    \
    X (swresample, swr_free)                       \
    X (swresample, swr_get_out_samples)            \
    X (swresample, swr_init)                       \
    X (swscale, sws_freeContext)                   \
    X (swscale, sws_getCoefficients)               \
    X (swscale, sws_getContext)                    \
    X (swscale, sws_scale)                         \
    X (swscale, sws_setColorspaceDetails)          \
    X (avcodec, av_packet_alloc)                   \
    X (avcodec, av_packet_free)                    \
    X (avcodec, av_packet_rescale_ts)              \
    X (avcodec, avcodec_alloc_context3)            \
    X (avcodec, avcodec_find_encoder)              \
    X (avcodec, avcodec_find_encoder_by_name)      \
    X (avcodec, avcodec_free_context)              \
    X (avcodec, avcodec_open2)                     \
    X (avcodec, avcodec_parameters_from_context)   \
    X (avcodec, avcodec_receive_packet)            \
    X (avcodec, avcodec_send_frame)                \
    X (avformat, av_interleaved_write_frame)       \
    X (avformat, av_write_trailer)                 \
    X (avformat, avformat_alloc_output_context2)   \
    X (avformat, avformat_free_context)            \
    X (avformat, avformat_new_stream)              \
    X (avformat, avformat_write_header)            \
    X (avformat, avio_closep)                      \
    X (avformat, avio_open)

// The pointers, named as FFmpeg names the functions: code inside namespace kavo
// that says "using namespace ffmpeg" calls them exactly as it would call the
// linked functions. Null until load() has succeeded.
#define KAVO_FFMPEG_DECLARE_POINTER(library, name) extern decltype (&::name) name;
KAVO_FFMPEG_FUNCTIONS (KAVO_FFMPEG_DECLARE_POINTER)
#undef KAVO_FFMPEG_DECLARE_POINTER

#define KAVO_FFMPEG_COUNT_ONE(library, name) +1
constexpr int functionCount = 0 KAVO_FFMPEG_FUNCTIONS (KAVO_FFMPEG_COUNT_ONE);
#undef KAVO_FFMPEG_COUNT_ONE

// The functions' addresses, in the order of KAVO_FFMPEG_FUNCTIONS.
using FunctionAddresses = std::array<void*, functionCount>;

// Opens the named libraries and finds every function in its library; false when a
// library cannot be opened or lacks a function, and addresses is left as it was.
// What was opened stays open for the process's life, whatever the answer: the
// libraries FFmpeg's pull in (the codecs') are not made to be unloaded, and keep
// memory from their start-up that closing them would orphan.
bool findFunctions (const LibraryNames& names, FunctionAddresses& addresses);

// Opens the built libraries and sets the pointers, the first time it is called in
// the process (later calls give the same answer); true when every function was
// found. Safe from any thread; it opens libraries, so it belongs on a thread that
// may wait (the film writer's), never the audio or the GL thread.
bool load();

} // namespace kavo::ffmpeg

#endif
