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
        int const type = resampler == Resampler::linear ? SRC_LINEAR : SRC_SINC_FASTEST;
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

// Appends the input to the staged frames, in the output's channels. The capacity of `staged_` is kept between
// buffers, so a running stream does not allocate here.
void AudioConverter::stage(AudioPCMBuffer const& input)
{
    std::uint32_t const inChannels = input_.channelCount;
    bool const downMix = output_.channelCount == 1 && inChannels > 1;
    std::size_t const frames = input.frameLength();
    std::size_t const first = staged_.size();
    staged_.resize(first + frames * (downMix ? 1 : inChannels));
    float* staged = staged_.data() + first;
    auto mix = [&](auto const* samples, float scale) {
        if (!downMix) {
            for (std::size_t i = 0; i < frames * inChannels; ++i) {
                staged[i] = static_cast<float>(samples[i]) * scale;
            }
            return;
        }
        float const channelScale = scale / static_cast<float>(inChannels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0.0F;
            for (std::uint32_t channel = 0; channel < inChannels; ++channel) {
                sum += static_cast<float>(samples[frame * inChannels + channel]);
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
    staged_.clear();
    if (state_ != nullptr) {
        src_reset(state_);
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

    std::size_t const producedSamples = producedFrames * outChannels;
    if (output_.sampleType == SampleType::float32) {
        std::copy_n(produced, producedSamples, output.floatSamples().begin());
    } else {
        auto samples = output.int16Samples();
        for (std::size_t i = 0; i < producedSamples; ++i) {
            float const scaled = std::clamp(produced[i] * 32768.0F, -32768.0F, 32767.0F);
            samples[i] = static_cast<std::int16_t>(std::lrint(scaled));
        }
    }
    output.setFrameLength(static_cast<std::uint32_t>(producedFrames));
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(consumedFrames * outChannels));
    return Status::haveData;
}

} // namespace lumora::audio
