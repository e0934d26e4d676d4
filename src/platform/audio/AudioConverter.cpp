#include "platform/audio/AudioConverter.hpp"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace lumora::audio {

std::unique_ptr<AudioConverter> AudioConverter::create(AudioFormat const& input, AudioFormat const& output)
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
        state = src_new(SRC_SINC_FASTEST, static_cast<int>(output.channelCount), &error);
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
    std::uint32_t const outChannels = output_.channelCount;
    std::uint32_t const inChannels = input_.channelCount;
    for (std::uint32_t frame = 0; frame < input.frameLength(); ++frame) {
        if (outChannels == 1 && inChannels > 1) {
            float sum = 0.0F;
            for (std::uint32_t channel = 0; channel < inChannels; ++channel) {
                sum += input.sampleAsFloat(frame, channel);
            }
            staged_.push_back(sum / static_cast<float>(inChannels));
        } else {
            for (std::uint32_t channel = 0; channel < inChannels; ++channel) {
                staged_.push_back(input.sampleAsFloat(frame, channel));
            }
        }
    }
    return drain(output, false);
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
            long const scaled = std::lrint(static_cast<double>(produced[i]) * 32768.0);
            samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L));
        }
    }
    output.setFrameLength(static_cast<std::uint32_t>(producedFrames));
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(consumedFrames * outChannels));
    return Status::haveData;
}

} // namespace lumora::audio
