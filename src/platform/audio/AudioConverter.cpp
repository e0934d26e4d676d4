#include "platform/audio/AudioConverter.hpp"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace lumora::audio {

std::unique_ptr<AudioConverter> AudioConverter::create(
    AudioFormat const& input, AudioFormat const& output, Resampler resampler)
{
    if (!input.isUsable() || !output.isUsable()) {
        return nullptr;
    }
    if (output.channelCount != 1 && output.channelCount != input.channelCount) {
        return nullptr;
    }
    SRC_STATE* state = nullptr;
    if (input.sampleRate != output.sampleRate) {
        double const ratio = output.sampleRate / input.sampleRate;
        if (!src_is_valid_ratio(ratio)) {
            return nullptr;
        }
        int error = 0;
        int const type = resampler == Resampler::linear ? SRC_LINEAR
            : resampler == Resampler::sincBest          ? SRC_SINC_BEST_QUALITY
                                                        : SRC_SINC_FASTEST;
        state = src_new(type, static_cast<int>(output.channelCount), &error);
        if (state == nullptr) {
            return nullptr;
        }
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output, state));
}

AudioConverter::AudioConverter(AudioFormat const& input, AudioFormat const& output, SRC_STATE_tag* state)
    : input_(input)
    , output_(output)
    , state_(state)
{
}

AudioConverter::~AudioConverter()
{
    if (state_ != nullptr) {
        src_delete(state_);
    }
}

AudioConverter::Status AudioConverter::convert(AudioPCMBuffer const& input, AudioPCMBuffer& output)
{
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
    std::size_t const first = staged_.size();
    staged_.resize(first + frames * outChannels);
    float* staged = staged_.data() + first;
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
        staged_.clear();
        if (state_ != nullptr) {
            src_reset(state_);
        }
    }
    return status;
}

AudioConverter::Status AudioConverter::drain(AudioPCMBuffer& output, bool endOfInput)
{
    std::uint32_t const outChannels = output_.channelCount;
    std::size_t const stagedFrames = staged_.size() / outChannels;
    std::size_t producedFrames = 0;
    float const* produced = staged_.data();
    std::size_t consumedFrames = 0;
    if (state_ == nullptr) {
        producedFrames = std::min<std::size_t>(stagedFrames, output.frameCapacity());
        consumedFrames = producedFrames;
    } else {
        resampled_.resize(static_cast<std::size_t>(output.frameCapacity()) * outChannels);
        SRC_DATA data {};
        data.data_in = staged_.data();
        data.input_frames = static_cast<long>(stagedFrames);
        data.data_out = resampled_.data();
        data.output_frames = static_cast<long>(output.frameCapacity());
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = output_.sampleRate / input_.sampleRate;
        if (src_process(state_, &data) != 0) {
            staged_.clear();
            return Status::error;
        }
        producedFrames = static_cast<std::size_t>(data.output_frames_gen);
        consumedFrames = static_cast<std::size_t>(data.input_frames_used);
        produced = resampled_.data();
    }

    write(produced, producedFrames, output);
    output.setFrameLength(static_cast<std::uint32_t>(producedFrames));
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(consumedFrames * outChannels));
    return Status::haveData;
}

// Writes interleaved frames into `output` in its sample type and layout.
void AudioConverter::write(float const* frames, std::size_t count, AudioPCMBuffer& output) const
{
    std::uint32_t const channels = output_.channelCount;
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
            return static_cast<std::int16_t>(std::lrint(std::clamp(value * 32768.0F, -32768.0F, 32767.0F)));
        });
    }
}

} // namespace lumora::audio
