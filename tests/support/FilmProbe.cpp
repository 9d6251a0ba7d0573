/*
 * Reads film files back through FFmpeg's libavformat and libavcodec. probeFilm takes container and
 * stream parameters and counts video packets without decoding. decodeFilmAudio and
 * decodeFilmPicture open a decoder through the Input helper and pull frames with its decode loop.
 * Input owns the format context, decoder, packet and frame for one call and frees them when it
 * goes out of scope. Without FFmpeg the same functions exist as stubs that report nothing read.
 */
#include "support/FilmProbe.h"

#include <algorithm>
#include <cstring>

#if KAVO_HAS_FFMPEG
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

namespace kavo::test
{

#if KAVO_HAS_FFMPEG

namespace
{
// An opened input with the decoder of one of its streams.
struct Input
{
    explicit Input (const juce::File& file)
    {
        // After either failure format is null, which is the one sign callers test for an unusable
        // input.
        if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
            format = nullptr;
        else if (avformat_find_stream_info (format, nullptr) < 0)
            avformat_close_input (&format);
        // The packet and frame are allocated even when opening failed, so the destructor frees the
        // same set in every case.
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }

    ~Input()
    {
        avcodec_free_context (&decoder);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avformat_close_input (&format);
    }

    bool openDecoder (AVMediaType type)
    {
        if (format == nullptr)
            return false;
        // Gives the chosen stream's index, or a negative error when the file has no stream of that
        // type.
        stream = av_find_best_stream (format, type, -1, -1, nullptr, 0);
        if (stream < 0)
            return false;
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder (parameters->codec_id);
        decoder = codec != nullptr ? avcodec_alloc_context3 (codec) : nullptr;
        return decoder != nullptr && avcodec_parameters_to_context (decoder, parameters) >= 0
               && avcodec_open2 (decoder, codec, nullptr) >= 0;
    }

    // Decodes the stream to its end; onFrame returns false to stop early.
    template <typename OnFrame>
    void decode (OnFrame onFrame)
    {
        bool more = true;
        while (more)
        {
            // Packets of other streams are dropped here and never reach the decoder.
            const bool gotPacket = av_read_frame (format, packet) >= 0;
            if (gotPacket && packet->stream_index != stream)
            {
                av_packet_unref (packet);
                continue;
            }
            // Once reading ends, a null packet puts the decoder into draining, so the inner loop
            // still receives the frames it held back. more then turns false, and the loop ends
            // after that last drain.
            avcodec_send_packet (decoder, gotPacket ? packet : nullptr);
            if (gotPacket)
                av_packet_unref (packet);
            while (avcodec_receive_frame (decoder, frame) >= 0)
            {
                if (! onFrame (*frame))
                    return;
            }
            more = gotPacket;
        }
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
};
} // namespace

bool filmProbeAvailable() { return true; }

FilmProbe probeFilm (const juce::File& file)
{
    FilmProbe probe;
    Input input (file);
    // opened stays false when the container cannot be opened or its stream info cannot be found.
    if (input.format == nullptr)
        return probe;
    probe.opened = true;
    if (const AVDictionaryEntry* brand = av_dict_get (input.format->metadata, "major_brand", nullptr, 0))
        probe.majorBrand = brand->value;
    // The container duration is in AV_TIME_BASE units, so 2500000 gives 2.5 seconds. An unknown or
    // zero duration stays 0.
    probe.durationSeconds = input.format->duration > 0 ? input.format->duration / (double) AV_TIME_BASE : 0.0;

    int videoStream = -1;
    for (unsigned i = 0; i < input.format->nb_streams; ++i)
    {
        const AVStream* stream = input.format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        // Only the first video and the first audio stream are described. An empty codec name marks
        // that one has not been found yet.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && probe.videoCodec.empty())
        {
            videoStream = (int) i;
            probe.videoCodec = avcodec_get_name (p->codec_id);
            probe.width = p->width;
            probe.height = p->height;
            probe.frameRateNum = stream->avg_frame_rate.num;
            probe.frameRateDen = stream->avg_frame_rate.den;
            probe.timeBaseNum = stream->time_base.num;
            probe.timeBaseDen = stream->time_base.den;
            // Stream duration is in the stream's time base: 180000 at 1/90000 gives 2.0 seconds.
            probe.videoSeconds = stream->duration > 0 ? stream->duration * av_q2d (stream->time_base) : 0.0;
        }
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && probe.audioCodec.empty())
        {
            probe.audioCodec = avcodec_get_name (p->codec_id);
            probe.sampleRate = p->sample_rate;
            probe.channels = p->ch_layout.nb_channels;
            probe.audioSeconds = stream->duration > 0 ? stream->duration * av_q2d (stream->time_base) : 0.0;
        }
    }

    // This counts packets, not decoded frames. With no video stream, videoStream stays -1 and
    // matches no packet, so the count stays zero.
    while (av_read_frame (input.format, input.packet) >= 0)
    {
        if (input.packet->stream_index == videoStream)
        {
            ++probe.videoFrames;
            probe.videoTimes.push_back (input.packet->pts);
        }
        av_packet_unref (input.packet);
    }
    // Packets come in stored order, which need not follow their pts, hence the sort.
    std::sort (probe.videoTimes.begin(), probe.videoTimes.end());
    return probe;
}

bool decodeFilmAudio (const juce::File& file, std::vector<float>& left, std::vector<float>& right)
{
    left.clear();
    right.clear();
    Input input (file);
    // Only planar float stereo is accepted, since the copy below reads data[0] and data[1] as
    // whole float channels.
    if (! input.openDecoder (AVMEDIA_TYPE_AUDIO) || input.decoder->sample_fmt != AV_SAMPLE_FMT_FLTP
        || input.decoder->ch_layout.nb_channels != 2)
        return false;

    input.decode ([&] (const AVFrame& frame)
    {
        const auto* l = reinterpret_cast<const float*> (frame.data[0]);
        const auto* r = reinterpret_cast<const float*> (frame.data[1]);
        left.insert (left.end(), l, l + frame.nb_samples);
        right.insert (right.end(), r, r + frame.nb_samples);
        return true;
    });
    // Success means at least one sample was decoded.
    return ! left.empty();
}

bool decodeFilmPicture (const juce::File& file, int index, RgbPicture& picture)
{
    Input input (file);
    if (! input.openDecoder (AVMEDIA_TYPE_VIDEO))
        return false;

    int seen = 0;
    bool found = false;
    input.decode ([&] (const AVFrame& frame)
    {
        // Frames before the wanted one are counted and skipped. When the film has fewer than index
        // + 1 frames, found stays false.
        if (seen++ < index)
            return true;
        picture.width = frame.width;
        picture.height = frame.height;
        picture.rgb.assign ((size_t) frame.width * (size_t) frame.height * 3, 0);
        SwsContext* scaler = sws_getContext (frame.width, frame.height, (AVPixelFormat) frame.format, frame.width,
                                             frame.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return false;
        // The colours as the film's tags say: BT.709 with studio range.
        const int* bt709 = sws_getCoefficients (SWS_CS_ITU709);
        // Source range 0 is studio range and destination range 1 is full range. Brightness 0, and
        // contrast and saturation of 1 << 16, are unity in 16.16 fixed point.
        sws_setColorspaceDetails (scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        // swscale's vector code may write whole vectors past the end of a row, and of
        // the picture: it scales into rows of an aligned stride with room behind them,
        // and the rows are copied out.
        const int rowBytes = frame.width * 3;
        // Rows are rounded up to 64 bytes: a width of 100 gives 300 bytes a row and a stride of
        // 320. The extra 64 bytes of the buffer take the last row's overrun.
        const int stride = (rowBytes + 63) / 64 * 64;
        std::vector<uint8_t> scaled ((size_t) stride * (size_t) frame.height + 64);
        uint8_t* out[1] = { scaled.data() };
        const int outStride[1] = { stride };
        // The picture counts as found only when swscale reports it wrote every row.
        found = sws_scale (scaler, frame.data, frame.linesize, 0, frame.height, out, outStride) == frame.height;
        sws_freeContext (scaler);
        for (int y = 0; found && y < frame.height; ++y)
            std::memcpy (picture.rgb.data() + (size_t) y * (size_t) rowBytes, scaled.data() + (size_t) y * (size_t) stride,
                         (size_t) rowBytes);
        // Returning false stops decoding after the wanted frame, whether or not it converted.
        return false;
    });
    return found;
}

#else

// Without FFmpeg every probe reports nothing opened or decoded.
bool filmProbeAvailable() { return false; }
FilmProbe probeFilm (const juce::File&) { return {}; }
bool decodeFilmAudio (const juce::File&, std::vector<float>&, std::vector<float>&) { return false; }
bool decodeFilmPicture (const juce::File&, int, RgbPicture&) { return false; }

#endif

} // namespace kavo::test
