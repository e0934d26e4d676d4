/*
 * Turns incoming buffers into float frames interleaved in the output's channels, resamples them
 * when the rates differ, and writes them in the output's sample type and layout. convert() stages
 * its input and then drains it, while flush() drains with the end of input signalled. Input that
 * finds no room stays in staged_ and goes first at the next call, so the order of calls is the
 * order of the stream. At most one of the two resamplers exists; with neither, staged frames are
 * copied straight out.
 */
#include "platform/audio/AudioConverter.hpp"

#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace lumora::audio {
namespace {

// Where the best filter's passband ends, as a share of the output's band: libsamplerate's best filter's 97%.
constexpr double bestPassbandEnd = 0.97;
// The best filter works in blocks of at most this many frames in and out: handed a whole recording and room for all
// of its output, it copies the one and clears the other at every call.
constexpr std::size_t bestBlockFrames = 8192;

soxr* makeBest(AudioFormat const& input, AudioFormat const& output)
{
    // Both sides are interleaved floats because stage() has already converted the sample type and
    // mixed the channels, which is also why the output's channel count is passed below.
    soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // Set after the quality recipe has filled the structure, which would otherwise overwrite it.
    quality.passband_end = bestPassbandEnd;
    soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* made = soxr_create(input.sampleRate, output.sampleRate, output.channelCount, &error, &io, &quality, &runtime);
    // An object that comes with an error is deleted here, or it would leak; a null one passes
    // through to create() as the failure.
    if (error != nullptr && made != nullptr) {
        soxr_delete(made);
        return nullptr;
    }
    return made;
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::create(
    AudioFormat const& input, AudioFormat const& output, Resampler resampler)
{
    if (!input.isUsable() || !output.isUsable()) {
        return nullptr;
    }
    // Two channels to one is a down-mix and two to two passes through, but one to two is refused:
    // stage() has no rule for making up channels.
    if (output.channelCount != 1 && output.channelCount != input.channelCount) {
        return nullptr;
    }
    SRC_STATE* state = nullptr;
    soxr* best = nullptr;
    // Equal rates skip both branches and leave both pointers null, which drain() takes as a plain
    // copy.
    if (input.sampleRate != output.sampleRate && resampler == Resampler::sincBest) {
        best = makeBest(input, output);
        if (best == nullptr) {
            return nullptr;
        }
    } else if (input.sampleRate != output.sampleRate) {
        // Output over input, as libsamplerate expects: 48000 to 16000 gives about 0.333. The
        // library accepts only a limited range of ratios.
        double const ratio = output.sampleRate / input.sampleRate;
        if (!src_is_valid_ratio(ratio)) {
            return nullptr;
        }
        int error = 0;
        int const type = resampler == Resampler::linear ? SRC_LINEAR : SRC_SINC_FASTEST;
        state = src_new(type, static_cast<int>(output.channelCount), &error);
        if (state == nullptr) {
            return nullptr;
        }
    }
    // The constructor is private, so std::make_unique could not call it. The new object owns
    // whichever resampler was made.
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output, state, best));
}

AudioConverter::AudioConverter(AudioFormat const& input, AudioFormat const& output, SRC_STATE_tag* state, soxr* best)
    : input_(input)
    , output_(output)
    , state_(state)
    , best_(best)
{
}

AudioConverter::~AudioConverter()
{
    if (state_ != nullptr) {
        src_delete(state_);
    }
    if (best_ != nullptr) {
        soxr_delete(best_);
    }
}

AudioConverter::Status AudioConverter::convert(AudioPCMBuffer const& input, AudioPCMBuffer& output)
{
    // Checked before anything is staged, so a mismatched buffer leaves the stream as it was.
    if (input.format() != input_ || output.format() != output_) {
        return Status::error;
    }
    stage(input);
    return drain(output, false);
}

// Appends the input to the staged frames, interleaved in the output's channels. The capacity of `staged_` is kept
// between buffers, so a running stream does not allocate here.
void AudioConverter::stage(AudioPCMBuffer const& input)
{
    std::uint32_t const inChannels = input_.channelCount;
    std::uint32_t const outChannels = output_.channelCount;
    bool const downMix = outChannels == 1 && inChannels > 1;
    std::size_t const frames = input.frameLength();
    // Frames left from earlier calls keep their place in front. The write pointer is taken after
    // the resize, which may move the storage.
    std::size_t const first = staged_.size();
    staged_.resize(first + frames * outChannels);
    float* staged = staged_.data() + first;
    // A sample lies at frame x frameStep + channel x channelStep. Frame 3 of channel 1 in stereo
    // is at 3 x 2 + 1 = 7 when interleaved; in separate blocks of capacity 1024 it is at 3 + 1024
    // = 1027. The block step is the capacity, not the current length.
    std::size_t const frameStep = input_.interleaved ? inChannels : 1;
    std::size_t const channelStep = input_.interleaved ? 1 : input.frameCapacity();
    auto mix = [&](auto const* samples, float scale) {
        if (!downMix) {
            for (std::size_t frame = 0; frame < frames; ++frame) {
                for (std::uint32_t channel = 0; channel < inChannels; ++channel) {
                    staged[frame * outChannels + channel]
                        = static_cast<float>(samples[frame * frameStep + channel * channelStep]) * scale;
                }
            }
            return;
        }
        // The down-mix is an average, so full-scale channels cannot push the sum out of range: 0.5
        // and 0.25 give 0.75 x 0.5 = 0.375.
        float const channelScale = scale / static_cast<float>(inChannels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0.0F;
            for (std::uint32_t channel = 0; channel < inChannels; ++channel) {
                sum += static_cast<float>(samples[frame * frameStep + channel * channelStep]);
            }
            staged[frame] = sum * channelScale;
        }
    };
    if (input_.sampleType == SampleType::float32) {
        mix(input.floatSamples().data(), 1.0F);
    } else {
        // Maps -32768 to -1.0 and 16384 to 0.5; write() multiplies by the same 32768 on the way
        // back.
        mix(input.int16Samples().data(), 1.0F / 32768.0F);
    }
}

AudioConverter::Status AudioConverter::flush(AudioPCMBuffer& output)
{
    if (output.format() != output_) {
        return Status::error;
    }
    auto const status = drain(output, true);
    // A tail longer than `output` waits for the next call; once it is all out, the next input starts a new stream.
    if (status == Status::error || output.frameLength() < output.frameCapacity()) {
        // A tail that fills the output exactly does not count as the end: the next call yields 0
        // frames and resets then. An error resets at once.
        staged_.clear();
        if (state_ != nullptr) {
            src_reset(state_);
        }
        if (best_ != nullptr) {
            soxr_clear(best_);
        }
    }
    return status;
}

AudioConverter::Status AudioConverter::drain(AudioPCMBuffer& output, bool endOfInput)
{
    if (best_ != nullptr) {
        return drainBest(output, endOfInput);
    }
    std::uint32_t const outChannels = output_.channelCount;
    std::size_t const stagedFrames = staged_.size() / outChannels;
    std::size_t producedFrames = 0;
    // Without a resampler, write() reads straight from staged_, so the erase has to come after it.
    float const* produced = staged_.data();
    std::size_t consumedFrames = 0;
    if (state_ == nullptr) {
        producedFrames = std::min<std::size_t>(stagedFrames, output.frameCapacity());
        consumedFrames = producedFrames;
    } else {
        // Sized to what the output can hold, so the resampler cannot make frames that write()
        // would have no place for.
        resampled_.resize(static_cast<std::size_t>(output.frameCapacity()) * outChannels);
        SRC_DATA data {};
        data.data_in = staged_.data();
        data.input_frames = static_cast<long>(stagedFrames);
        data.data_out = resampled_.data();
        data.output_frames = static_cast<long>(output.frameCapacity());
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = output_.sampleRate / input_.sampleRate;
        if (src_process(state_, &data) != 0) {
            // The failed frames are dropped so that they do not come back at the next call; the
            // output's length stays as it was.
            staged_.clear();
            return Status::error;
        }
        producedFrames = static_cast<std::size_t>(data.output_frames_gen);
        consumedFrames = static_cast<std::size_t>(data.input_frames_used);
        produced = resampled_.data();
    }

    write(produced, producedFrames, output);
    output.setFrameLength(static_cast<std::uint32_t>(producedFrames));
    // Counts are in frames but the vector holds samples: 100 stereo frames consumed erase 200
    // floats.
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(consumedFrames * outChannels));
    return Status::haveData;
}

// The best filter takes input only as far as the output has room for; at the end of input, once the staged frames are
// all in, what it holds back comes out into the room left.
AudioConverter::Status AudioConverter::drainBest(AudioPCMBuffer& output, bool endOfInput)
{
    std::uint32_t const channels = output_.channelCount;
    std::size_t const capacity = output.frameCapacity();
    std::size_t const stagedFrames = staged_.size() / channels;
    resampled_.resize(capacity * channels);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    // Each pass moves at most one block. With room for 20000 frames and enough input, full passes
    // would produce 8192, 8192 and then 3616.
    while (produced < capacity) {
        std::size_t used = 0;
        std::size_t made = 0;
        float* const out = resampled_.data() + produced * channels;
        std::size_t const room = std::min(capacity - produced, bestBlockFrames);
        soxr_error_t error = nullptr;
        if (consumed < stagedFrames) {
            error = soxr_process(best_, staged_.data() + consumed * channels,
                std::min(stagedFrames - consumed, bestBlockFrames), &used, out, room, &made);
        } else if (endOfInput) {
            // A null input tells libsoxr that no more is coming, so it releases what its filter
            // still holds.
            error = soxr_process(best_, nullptr, 0, nullptr, out, room, &made);
        } else {
            break;
        }
        if (error != nullptr) {
            staged_.clear();
            return Status::error;
        }
        consumed += used;
        produced += made;
        // With nothing taken and nothing made, another pass would do the same; stopping here keeps
        // the loop from running forever.
        if (used == 0 && made == 0) {
            break;
        }
    }
    write(resampled_.data(), produced, output);
    output.setFrameLength(static_cast<std::uint32_t>(produced));
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(consumed * channels));
    return Status::haveData;
}

// Writes interleaved frames into `output` in its sample type and layout.
void AudioConverter::write(float const* frames, std::size_t count, AudioPCMBuffer& output) const
{
    std::uint32_t const channels = output_.channelCount;
    // A single channel has the same sample order in both layouts, so the flat copy serves it too.
    bool const sameLayout = output_.interleaved || channels == 1;
    auto put = [&](auto samples, auto convert) {
        if (sameLayout) {
            for (std::size_t i = 0; i < count * channels; ++i) {
                samples[i] = convert(frames[i]);
            }
            return;
        }
        for (std::size_t frame = 0; frame < count; ++frame) {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                samples[output.sampleIndex(static_cast<std::uint32_t>(frame), channel)]
                    = convert(frames[frame * channels + channel]);
            }
        }
    };
    if (output_.sampleType == SampleType::float32) {
        put(output.floatSamples(), [](float value) { return value; });
    } else {
        put(output.int16Samples(), [](float value) {
            // Clamped before the cast because 1.0 scales to 32768, one more than 16 bits can hold,
            // and becomes 32767; -1.0 fits exactly as -32768.
            return static_cast<std::int16_t>(std::lrint(std::clamp(value * 32768.0F, -32768.0F, 32767.0F)));
        });
    }
}

} // namespace lumora::audio
