/*
 * Turns the first audio track of a media file into 16 kHz, 16-bit interleaved samples, mono or
 * stereo, handed to a callback block by block. The FFmpeg reader opens container, decoder and
 * resampler in turn, then feeds each packet through TrackDecoder, which passes decoded frames to
 * the resampler and its output to the callback. Only after the last sample does it check whether
 * the file was cut short, so a caller can receive samples and still get an error. The scripted
 * reader delivers prepared samples in the same shape and can fail at a chosen point.
 */
#include "platform/audio/MediaFileReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lumora::audio {

// The base class copies the text before the last initializer moves it away. It gets a fallback so
// that what() is not blank, while detail_ stays empty.
MediaReadError::MediaReadError(Kind kind, std::string detail)
    : std::runtime_error(detail.empty() ? "media read error" : detail)
    , kind_(kind)
    , detail_(std::move(detail))
{
}

namespace {

// Frames per second of the output; the lengths compared at the end of read() are counted at this
// rate too.
constexpr int outputRate = 16000;

std::string ffmpegMessage(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

[[noreturn]] void cannotOpen(std::string detail) { throw MediaReadError(MediaReadError::Kind::cannotOpen, detail); }
[[noreturn]] void readFailed(int code) { throw MediaReadError(MediaReadError::Kind::readFailed, ffmpegMessage(code)); }

// FFmpeg's free functions take the address of a pointer in order to null it. Here that is the
// deleter's own copy, which is enough because the unique_ptr gives up its pointer anyway.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

void checkReadableFile(std::filesystem::path const& file)
{
    // The error_code overload reports a missing or inaccessible path as false instead of throwing
    // a filesystem_error, so callers see only MediaReadError.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        cannotOpen("not a regular file");
    }
}

std::unique_ptr<AVFormatContext, FormatCloser> openContainer(std::filesystem::path const& file)
{
    AVFormatContext* raw = nullptr;
    if (int const code = avformat_open_input(&raw, file.c_str(), nullptr, nullptr); code < 0) {
        cannotOpen(ffmpegMessage(code));
    }
    // Ownership starts here because avformat_open_input frees the context itself when it fails.
    // From now on a throw closes the file.
    std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    if (int const code = avformat_find_stream_info(context.get(), nullptr); code < 0) {
        cannotOpen(ffmpegMessage(code));
    }
    return context;
}

// Takes the first audio stream in container order, with no regard to language or quality. The
// container owns the stream, so the pointer is valid only while the container is open.
AVStream* firstAudioStream(AVFormatContext& context)
{
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return context.streams[i];
        }
    }
    throw MediaReadError(MediaReadError::Kind::noAudioTrack, {});
}

std::unique_ptr<AVCodecContext, CodecCloser> openDecoder(AVStream const& stream)
{
    auto const* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        cannotOpen("no decoder for the audio track");
    }
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        cannotOpen("out of memory");
    }
    // The parameters carry the rate, layout and codec setup data from the container, and many
    // decoders need them before they are opened.
    if (int const code = avcodec_parameters_to_context(decoder.get(), stream.codecpar); code < 0) {
        cannotOpen(ffmpegMessage(code));
    }
    // Tells the decoder which unit the packet timestamps are in.
    decoder->pkt_timebase = stream.time_base;
    if (int const code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
        cannotOpen(ffmpegMessage(code));
    }
    return decoder;
}

// The mixing is ours where the sound is meant as is: the mean for mono, the sides kept (or a mono source on both) for
// stereo; beyond two channels into stereo, FFmpeg's own downmix.
std::unique_ptr<SwrContext, ResamplerCloser> openResampler(AVCodecContext const& decoder, int channelCount)
{
    AVChannelLayout input {};
    // Some files give only a channel count, or not even that. The resampler needs a real layout,
    // so the usual one for the count is assumed, with at least one channel.
    if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder.ch_layout.nb_channels < 1) {
        av_channel_layout_default(&input, std::max(1, decoder.ch_layout.nb_channels));
    } else if (av_channel_layout_copy(&input, &decoder.ch_layout) < 0) {
        cannotOpen("out of memory");
    }
    AVChannelLayout output {};
    av_channel_layout_default(&output, channelCount);
    SwrContext* raw = nullptr;
    int const code = swr_alloc_set_opts2(
        &raw, &output, AV_SAMPLE_FMT_S16, outputRate, &input, decoder.sample_fmt, decoder.sample_rate, 0, nullptr);
    // The count is read before the uninit calls, which reset the layouts. The resampler keeps its
    // own copies, so both are released here before the error check can throw.
    int const inputs = input.nb_channels;
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (code < 0 || !raw) {
        cannotOpen(ffmpegMessage(code));
    }
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(raw);
    // One row per output channel, one weight per input channel. Mono from four channels uses 0.25
    // for each, so the sum cannot exceed full scale. For stereo from more than two inputs the
    // matrix stays empty and FFmpeg picks the weights.
    std::vector<double> matrix;
    if (channelCount == 1) {
        matrix.assign(static_cast<std::size_t>(inputs), 1.0 / inputs);
    } else if (inputs == 1) {
        matrix = { 1.0, 1.0 };
    } else if (inputs == 2) {
        matrix = { 1.0, 0.0, 0.0, 1.0 };
    }
    // A custom matrix has to be set before swr_init, which builds the mixing from it.
    if (!matrix.empty()) {
        if (int const set = swr_set_matrix(resampler.get(), matrix.data(), inputs); set < 0) {
            cannotOpen(ffmpegMessage(set));
        }
    }
    if (int const init = swr_init(resampler.get()); init < 0) {
        cannotOpen(ffmpegMessage(init));
    }
    return resampler;
}

// The frames the container says the track holds at 16 kHz; none when it does not say, or only guesses from the bit
// rate.
std::optional<std::int64_t> declaredFrames(AVFormatContext const& context, AVStream const& stream)
{
    if (context.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || stream.duration == AV_NOPTS_VALUE
        || stream.duration <= 0) {
        return std::nullopt;
    }
    // Converts from the stream's time unit to output frames: 441000 ticks of 1/44100 second are 10
    // seconds, hence 160000 frames.
    return av_rescale_q(stream.duration, stream.time_base, AVRational { 1, outputRate });
}

std::uint32_t littleEndian32(unsigned char const* bytes)
{
    // Each byte is widened before the shift, as a high byte shifted by 24 would not fit a signed
    // int. The bytes 10 00 01 00 (hex) give 65552.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// FFmpeg reads a WAV file's data only as far as the file goes, so the length its header declares is checked here:
// true when the "data" chunk claims more bytes than follow it. Sizes of 0 and 0xFFFFFFFF are what streaming writers
// leave, and declare nothing.
bool wavDataCutShort(std::filesystem::path const& file)
{
    std::FILE* raw = std::fopen(file.c_str(), "rb");
    // A file that cannot be examined counts as not cut short, and so does one without the RIFF and
    // WAVE marks.
    if (!raw) {
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(raw, &std::fclose);
    unsigned char header[12];
    if (std::fread(header, 1, sizeof header, raw) != sizeof header || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return false;
    }
    std::error_code error;
    auto const fileSize = static_cast<std::uint64_t>(std::filesystem::file_size(file, error));
    std::uint64_t offset = sizeof header;
    unsigned char chunk[8];
    while (std::fread(chunk, 1, sizeof chunk, raw) == sizeof chunk) {
        offset += sizeof chunk;
        std::uint64_t const size = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            // offset is now the first data byte. With a 44-byte header, 1000 declared bytes and a
            // file of 1000 bytes, 1044 is past the end, so the data is cut short. A failed size
            // query declares nothing.
            return size != 0 && size != 0xFFFFFFFFU && !error && offset + size > fileSize;
        }
        // RIFF chunks are padded to an even length: a chunk of 5 bytes takes up 6. Seeking past
        // the end succeeds, but the next fread then comes up short and ends the loop.
        offset += size + (size & 1);
        if (std::fseek(raw, static_cast<long>(offset), SEEK_SET) != 0) {
            return false;
        }
    }
    return false;
}

// Carries packets through decoder and resampler to the callback, counting the frames delivered.
// Call send() for each packet in order, then finish() once. It holds references only, so decoder,
// resampler and callback must outlive it.
class TrackDecoder {
public:
    TrackDecoder(AVCodecContext& decoder, SwrContext& resampler, int channelCount,
        MediaFileReader::SampleHandler const& onSamples)
        : decoder_(decoder)
        , resampler_(resampler)
        , channelCount_(channelCount)
        , onSamples_(onSamples)
    {
    }

    // A damaged packet is skipped, as players do; a file of nothing but damage fails with the decoder's reason.
    void send(AVPacket const* packet)
    {
        // The decoder has room for this packet because receive() emptied it after the previous
        // one; a "try again" code here would count as a failure.
        int const code = avcodec_send_packet(&decoder_, packet);
        if (code == AVERROR_INVALIDDATA) {
            damagedPackets_ = code;
        } else if (code < 0 && code != AVERROR_EOF) {
            readFailed(code);
        }
        receive();
    }

    void finish()
    {
        // The null packet makes the decoder release frames it was holding back. These still pass
        // through the resampler, so the resampler is flushed second; the other way round would
        // lose the end of the sound.
        send(nullptr);
        convert(nullptr, 0);
        // Damage matters only when no frame at all came out.
        if (frames_ == 0 && damagedPackets_ != 0) {
            readFailed(damagedPackets_);
        }
    }

    std::int64_t frames() const { return frames_; }

private:
    void receive()
    {
        while (true) {
            int const code = avcodec_receive_frame(&decoder_, frame_.get());
            // Either the decoder wants another packet or it is fully drained; both end this round
            // normally.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return;
            }
            if (code == AVERROR_INVALIDDATA) {
                damagedPackets_ = code;
                continue;
            }
            if (code < 0) {
                readFailed(code);
            }
            // extended_data is used because planar audio with more than eight channels does not
            // fit in the frame's data array.
            convert(const_cast<std::uint8_t const**>(frame_->extended_data), frame_->nb_samples);
            av_frame_unref(frame_.get());
        }
    }

    void convert(std::uint8_t const** input, int inputFrames)
    {
        while (true) {
            // An upper bound that includes samples the resampler still holds from earlier calls,
            // so the conversion below always has room for its output.
            int const room = swr_get_out_samples(&resampler_, inputFrames);
            if (room <= 0) {
                return;
            }
            // Two bytes per sample: room for 1024 stereo frames takes 4096 bytes.
            buffer_.resize(static_cast<std::size_t>(room) * 2 * static_cast<std::size_t>(channelCount_));
            std::uint8_t* out = buffer_.data();
            int const made = swr_convert(&resampler_, &out, room, input, inputFrames);
            if (made < 0) {
                readFailed(made);
            }
            if (made > 0) {
                frames_ += made;
                // The span points into buffer_, which the next conversion overwrites, so the
                // callback must copy what it wants to keep. It is not called for an empty result.
                onSamples_(std::span<std::uint8_t const>(
                    buffer_.data(), static_cast<std::size_t>(made) * 2 * static_cast<std::size_t>(channelCount_)));
            }
            // Flushing drains until the resampler has nothing left; feeding converts the frame in one call.
            if (input || made == 0) {
                return;
            }
        }
    }

    AVCodecContext& decoder_;
    SwrContext& resampler_;
    int const channelCount_;
    MediaFileReader::SampleHandler const& onSamples_;
    std::unique_ptr<AVFrame, FrameCloser> frame_ { av_frame_alloc() };
    std::vector<std::uint8_t> buffer_;
    std::int64_t frames_ = 0;
    // The last error code for damaged data, not a count; 0 when there was none.
    int damagedPackets_ = 0;
};

} // namespace

void FFmpegMediaFileReader::read(std::filesystem::path const& file, int channelCount, SampleHandler const& onSamples)
{
    // The reasons come back as errors; FFmpeg's own log would only reach the terminal.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // Anything below 2 becomes mono and anything above becomes stereo, so 0 gives 1 and 6 gives 2.
    channelCount = channelCount >= 2 ? 2 : 1;
    checkReadableFile(file);
    auto const container = openContainer(file);
    auto* const stream = firstAudioStream(*container);
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        if (container->streams[i] != stream) {
            // Lets the demuxer skip the other tracks, such as video, instead of reading packets
            // that would be thrown away.
            container->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    auto const decoder = openDecoder(*stream);
    auto const resampler = openResampler(*decoder, channelCount);
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    // Declared after the objects it refers to, so it is destroyed before them.
    TrackDecoder track(*decoder, *resampler, channelCount, onSamples);
    while (true) {
        int const code = av_read_frame(container.get(), packet.get());
        if (code == AVERROR_EOF) {
            break;
        }
        if (code < 0) {
            readFailed(code);
        }
        // Keeps packets of other tracks away from the decoder should a demuxer return them all the
        // same.
        if (packet->stream_index == stream->index) {
            track.send(packet.get());
        }
        // The one packet is reused, so its data is released before the next read, whether or not
        // it was decoded.
        av_packet_unref(packet.get());
    }
    track.finish();
    if (std::string_view(container->iformat->name) == "wav" && wavDataCutShort(file)) {
        readFailed(AVERROR_EOF);
    }
    // A few frames of codec delay or padding either way are normal; a missing tenth of a second is not.
    if (auto const declared = declaredFrames(*container, *stream);
        declared && track.frames() + outputRate / 10 < *declared) {
        // The tolerance is 1600 frames. With 160000 declared, 158400 decoded frames pass and
        // 158399 fail.
        readFailed(AVERROR_EOF);
    }
}

std::vector<std::string> FFmpegMediaFileReader::readableExtensions() const
{
    // Built on the first call and kept; each caller gets a copy. The set drops extensions shared
    // by several demuxers and leaves the list sorted.
    static std::vector<std::string> const extensions = [] {
        std::set<std::string> found;
        void* state = nullptr;
        while (auto const* demuxer = av_demuxer_iterate(&state)) {
            if (!demuxer->extensions) {
                continue;
            }
            // A demuxer names its extensions in one comma-separated string, so "mp4,m4a" becomes
            // two entries.
            std::istringstream list(demuxer->extensions);
            for (std::string extension; std::getline(list, extension, ',');) {
                if (!extension.empty()) {
                    found.insert(extension);
                }
            }
        }
        // The wave demuxer recognises its files by their content and names no extension.
        if (av_find_input_format("wav")) {
            found.insert("wav");
        }
        return std::vector<std::string>(found.begin(), found.end());
    }();
    return extensions;
}

void ScriptedMediaFileReader::read(std::filesystem::path const& file, int channelCount, SampleHandler const& onSamples)
{
    // The path must equal the scripted one; the file system is not consulted.
    auto const found = files_.find(file);
    if (found == files_.end()) {
        throw MediaReadError(MediaReadError::Kind::cannotOpen, "not a scripted file");
    }
    auto const& source = found->second;
    if (source.channels < 1) {
        throw MediaReadError(MediaReadError::Kind::noAudioTrack, {});
    }
    channelCount = channelCount >= 2 ? 2 : 1;
    auto const sourceChannels = static_cast<std::size_t>(source.channels);
    // Samples that do not fill a whole frame at the end are dropped: 7 samples in 2 channels make
    // 3 frames.
    auto const frames = static_cast<std::int64_t>(source.samples.size() / sourceChannels);
    std::vector<std::uint8_t> block;
    for (std::int64_t first = 0; first < frames; first += static_cast<std::int64_t>(blockFrames_)) {
        auto const last = std::min(frames, first + static_cast<std::int64_t>(blockFrames_));
        // Fails before a block that would cross the limit, not in the middle of it. With blocks of
        // 100 frames and a limit of 250, 200 frames are delivered and then the error comes.
        if (source.failAfterFrames && last > *source.failAfterFrames) {
            throw MediaReadError(MediaReadError::Kind::readFailed, source.failure);
        }
        block.clear();
        for (auto at = first; at < last; ++at) {
            auto const* frame = &source.samples[static_cast<std::size_t>(at) * sourceChannels];
            auto put = [&block](long value) {
                // Low byte first, whatever the machine's byte order: -2 becomes FE FF.
                auto const sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
                block.push_back(static_cast<std::uint8_t>(sample & 0xFF));
                block.push_back(static_cast<std::uint8_t>(sample >> 8));
            };
            if (channelCount == 1) {
                long sum = 0;
                for (std::size_t c = 0; c < sourceChannels; ++c) {
                    sum += frame[c];
                }
                // Halves round away from zero, so the mean of 1 and 2 is 2 and that of -1 and -2
                // is -2.
                put(std::lround(static_cast<double>(sum) / static_cast<double>(sourceChannels)));
            } else {
                put(frame[0]);
                // A mono source goes to both sides; channels after the second are ignored rather
                // than mixed in.
                put(sourceChannels > 1 ? frame[1] : frame[0]);
            }
        }
        onSamples(block);
    }
    // A limit at or beyond the end still fails, after all frames were delivered, so a script with
    // a limit never finishes normally.
    if (source.failAfterFrames) {
        throw MediaReadError(MediaReadError::Kind::readFailed, source.failure);
    }
}

} // namespace lumora::audio
