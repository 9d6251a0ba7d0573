// The film encoder on FFmpeg's libraries: H.264 (libx264, 4:2:0) on a time base of
// the frame rate, each picture lasting until the next, and AAC stereo, in an MP4 or
// QuickTime file. Built only when the headers were found, and it runs only where the
// libraries can be opened (render/FfmpegLibrary.h); otherwise createFilmEncoder gives
// null and films fail.

#include "render/FfmpegLibrary.h"
#include "render/FilmEncoder.h"
#include "render/FilmFileName.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
#endif

namespace kavo
{

int filmAudioRate (double processingRate) noexcept
{
    // The rates of the AAC sampling-frequency table.
    static constexpr int aacRates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };
    for (int rate : aacRates)
        if (processingRate == (double) rate)
            return rate;
    return 48000;
}

#if KAVO_HAS_FFMPEG

// FFmpeg's functions below are the pointers to the opened libraries' functions.
using namespace ffmpeg;

namespace
{
constexpr int audioBitRate = 256000;
// Visually lossless for thin bright lines on dark backgrounds.
constexpr const char* videoQuality = "18";

class FfmpegFilmEncoder final : public FilmEncoder
{
public:
    ~FfmpegFilmEncoder() override { abandon(); }

    bool open (const FilmFormat& f) override
    {
        format = f;
        file = juce::File::isAbsolutePath (f.path) ? juce::File (f.path) : juce::File();
        // Never write over a file that exists, whoever made it, but for the empty one
        // that reserveFilmFile claimed for this film: that one is the film's from here
        // on, and goes again when the film fails.
        if (file == juce::File() || (file.exists() && ! isUnwrittenFilmFile (f.path)))
            return false;
        ownsFile = file.exists();
        if (f.width < 2 || f.height < 2 || f.framesPerSecond < 1)
            return failOpen();

        packet = av_packet_alloc();
        if (packet == nullptr
            || avformat_alloc_output_context2 (&output, nullptr, f.mp4 ? "mp4" : "mov", f.path.toRawUTF8()) < 0
            || output == nullptr)
            return failOpen();

        if (! openVideo() || ! openAudio())
            return failOpen();

        if (avio_open (&output->pb, f.path.toRawUTF8(), AVIO_FLAG_WRITE) < 0)
            return failOpen();
        ownsFile = true;

        // The video track counts in frames of the film's rate, so every frame's
        // time in the file is a whole tick.
        AVDictionary* muxerOptions = nullptr;
        av_dict_set (&muxerOptions, "video_track_timescale", juce::String (f.framesPerSecond).toRawUTF8(), 0);
        const int written = avformat_write_header (output, &muxerOptions);
        av_dict_free (&muxerOptions);
        if (written < 0)
            return failOpen();
        headerWritten = true;
        return true;
    }

    bool setPicture (const uint8_t* bgraBottomUp) override
    {
        if (picture == nullptr || av_frame_make_writable (picture) < 0)
            return false;
        // The rows come bottom first: start at the last one and step backwards, so
        // the film is upright.
        const int rowBytes = format.width * 4;
        const uint8_t* source[1] = { bgraBottomUp + (size_t) (format.height - 1) * (size_t) rowBytes };
        const int sourceStride[1] = { -rowBytes };
        return sws_scale (scaler, source, sourceStride, 0, format.height, picture->data, picture->linesize)
               == format.height;
    }

    bool encodeFrame (int64_t tick) override
    {
        if (picture == nullptr)
            return false;
        picture->pts = tick;
        return send (video, videoStream, picture);
    }

    bool writeAudio (const float* interleaved, int frames) override
    {
        if (resampler == nullptr || frames < 0)
            return false;
        const uint8_t* source[1] = { reinterpret_cast<const uint8_t*> (interleaved) };
        return resample (source, frames) && emitAudio (false);
    }

    bool close() override
    {
        if (! headerWritten)
        {
            abandon();
            return false;
        }

        bool ok = resample (nullptr, 0) && emitAudio (true);
        ok = ok && send (video, videoStream, nullptr) && send (audio, audioStream, nullptr);
        ok = ok && av_write_trailer (output) == 0;
        ok = avio_closep (&output->pb) == 0 && ok;
        if (! ok)
        {
            abandon();
            return false;
        }
        ownsFile = false;  // complete: stays
        release();
        return true;
    }

    void abandon() override
    {
        if (output != nullptr && output->pb != nullptr)
            avio_closep (&output->pb);
        release();
        if (ownsFile)
            file.deleteFile();
        ownsFile = false;
    }

private:
    bool openVideo()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name ("libx264");
        if (codec == nullptr || (video = avcodec_alloc_context3 (codec)) == nullptr)
            return false;

        video->width = format.width;
        video->height = format.height;
        video->time_base = { 1, format.framesPerSecond };
        video->framerate = { format.framesPerSecond, 1 };
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->gop_size = format.framesPerSecond * 2;
        // Frames are decoded in the order they are shown: the container then gives
        // each one the time up to the next as its duration, however far apart they lie
        // (reordered frames would have durations of the decode order, so a film with
        // gaps would end early).
        video->max_b_frames = 0;
        // HD video is BT.709 with studio range; tagged so players decode the
        // colours that the scaler wrote.
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_range = AVCOL_RANGE_MPEG;
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        av_dict_set (&options, "preset", format.speedPreset.isNotEmpty() ? format.speedPreset.toRawUTF8()
                                                                    : FilmFormat::defaultSpeedPreset,
                     0);
        av_dict_set (&options, "crf", videoQuality, 0);
        const int opened = avcodec_open2 (video, codec, &options);
        av_dict_free (&options);
        if (opened < 0)
            return false;

        videoStream = avformat_new_stream (output, nullptr);
        if (videoStream == nullptr || avcodec_parameters_from_context (videoStream->codecpar, video) < 0)
            return false;
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;

        scaler = sws_getContext (format.width, format.height, AV_PIX_FMT_BGRA, format.width, format.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return false;
        const int* bt709 = sws_getCoefficients (SWS_CS_ITU709);
        sws_setColorspaceDetails (scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

        picture = av_frame_alloc();
        if (picture == nullptr)
            return false;
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = format.width;
        picture->height = format.height;
        return av_frame_get_buffer (picture, 0) == 0;
    }

    bool openAudio()
    {
        const AVCodec* codec = avcodec_find_encoder (AV_CODEC_ID_AAC);
        if (codec == nullptr || (audio = avcodec_alloc_context3 (codec)) == nullptr)
            return false;

        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int rate = filmAudioRate (format.sampleRate);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = rate;
        audio->bit_rate = audioBitRate;
        audio->time_base = { 1, rate };
        if (av_channel_layout_copy (&audio->ch_layout, &stereo) < 0)
            return false;
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2 (audio, codec, nullptr) < 0)
            return false;

        audioStream = avformat_new_stream (output, nullptr);
        if (audioStream == nullptr || avcodec_parameters_from_context (audioStream->codecpar, audio) < 0)
            return false;
        audioStream->time_base = audio->time_base;

        // Interleaved float at the processing rate in, planar float at the AAC rate out.
        const int inputRate = (int) std::lround (format.sampleRate > 0.0 ? format.sampleRate : 48000.0);
        if (swr_alloc_set_opts2 (&resampler, &stereo, AV_SAMPLE_FMT_FLTP, rate, &stereo, AV_SAMPLE_FMT_FLT,
                                 inputRate, 0, nullptr) < 0
            || swr_init (resampler) < 0)
            return false;

        frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        audioFrame = av_frame_alloc();
        if (audioFrame == nullptr)
            return false;
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = rate;
        audioFrame->nb_samples = frameSize;
        if (av_channel_layout_copy (&audioFrame->ch_layout, &stereo) < 0)
            return false;
        return av_frame_get_buffer (audioFrame, 0) == 0;
    }

    bool failOpen()
    {
        abandon();
        return false;
    }

    // Converts frames of interleaved input (null: flushes the resampler) and keeps
    // the planar result until whole encoder frames are ready.
    bool resample (const uint8_t** source, int frames)
    {
        const int capacity = swr_get_out_samples (resampler, frames);
        if (capacity < 0)
            return false;
        converted[0].resize ((size_t) capacity + 1);
        converted[1].resize ((size_t) capacity + 1);
        uint8_t* out[2] = { reinterpret_cast<uint8_t*> (converted[0].data()),
                            reinterpret_cast<uint8_t*> (converted[1].data()) };
        const int got = swr_convert (resampler, out, capacity, source, frames);
        if (got < 0)
            return false;
        for (int c = 0; c < 2; ++c)
            pending[c].insert (pending[c].end(), converted[c].begin(), converted[c].begin() + got);
        return true;
    }

    // Encodes the kept audio in encoder frames; the last, shorter one only at the end.
    bool emitAudio (bool final)
    {
        size_t used = 0;
        const size_t available = pending[0].size();
        while (available - used >= (size_t) frameSize || (final && available > used))
        {
            const int n = (int) std::min (available - used, (size_t) frameSize);
            if (av_frame_make_writable (audioFrame) < 0)
                return false;
            audioFrame->nb_samples = n;
            for (int c = 0; c < 2; ++c)
                std::copy_n (pending[c].data() + used, n, reinterpret_cast<float*> (audioFrame->data[c]));
            audioFrame->pts = audioPts;
            audioPts += n;
            used += (size_t) n;
            if (! send (audio, audioStream, audioFrame))
                return false;
        }
        for (auto& channel : pending)
            channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) used);
        return true;
    }

    // Sends a frame (null: the end of the stream) and writes every packet it gives.
    bool send (AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
    {
        if (codec == nullptr || stream == nullptr || avcodec_send_frame (codec, frame) < 0)
            return false;
        for (;;)
        {
            const int received = avcodec_receive_packet (codec, packet);
            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame (output, packet) < 0)
                return false;
        }
    }

    void release()
    {
        av_packet_free (&packet);
        av_frame_free (&picture);
        av_frame_free (&audioFrame);
        avcodec_free_context (&video);
        avcodec_free_context (&audio);
        sws_freeContext (scaler);
        scaler = nullptr;
        swr_free (&resampler);
        avformat_free_context (output);
        output = nullptr;
        videoStream = audioStream = nullptr;
        headerWritten = false;
    }

    FilmFormat format;
    juce::File file;
    bool ownsFile = false, headerWritten = false;
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    int frameSize = 1024;
    int64_t audioPts = 0;
    std::vector<float> converted[2], pending[2];
};
} // namespace

std::unique_ptr<FilmEncoder> createFilmEncoder()
{
    // The film writer's thread opens the libraries with the first film.
    if (! ffmpeg::load())
        return nullptr;
    // The libraries would otherwise report on the standard error stream.
    av_log_set_level (AV_LOG_QUIET);
    return std::make_unique<FfmpegFilmEncoder>();
}

#else

std::unique_ptr<FilmEncoder> createFilmEncoder()
{
    return nullptr;
}

#endif

} // namespace kavo
