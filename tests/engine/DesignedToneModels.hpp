#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// Designed models written by one of the tests' scripts into a temporary folder, with the "design.json" the script
// leaves beside them: which mel band's centre tone spells which token.
class DesignedToneModels {
public:
    std::filesystem::path const& folder() const { return folder_.path(); }

    // The frequency of the tone that spells `token`.
    double frequency(std::int64_t token) const
    {
        for (std::size_t i = 0; i < codeTokens_.size(); ++i) {
            if (codeTokens_[i] == token) {
                return centres_[static_cast<std::size_t>(codeBands_[i])];
            }
        }
        throw std::invalid_argument("no code tone for token " + std::to_string(token));
    }

protected:
    // Runs `script` (relative to the source tree) over a new temporary folder named after `name`.
    DesignedToneModels(std::string const& name, std::string const& script)
        : folder_(name)
    {
        auto const path = lumora::test::sourceTree() / script;
        auto const command = "/usr/bin/python3 '" + path.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const design = nlohmann::json::parse(std::ifstream(folder_.path() / "design.json"));
        codeTokens_ = design.at("codeTokens").get<std::vector<std::int64_t>>();
        codeBands_ = design.at("codeBands").get<std::vector<std::int64_t>>();
        centres_ = design.at("centres").get<std::vector<double>>();
    }

private:
    lumora::test::TemporaryFolder folder_;
    std::vector<std::int64_t> codeTokens_;
    std::vector<std::int64_t> codeBands_;
    std::vector<double> centres_;
};

// One 16 kHz mono float buffer of samples [from, to).
inline std::shared_ptr<lumora::audio::AudioPCMBuffer> monoBuffer(
    std::vector<float> const& samples, std::size_t from, std::size_t to)
{
    lumora::audio::AudioFormat const format { 16000, 1, lumora::audio::SampleType::float32, false };
    auto const frames = static_cast<std::uint32_t>(to - from);
    auto out = lumora::audio::AudioPCMBuffer::make(format, frames);
    out->setFrameLength(frames);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to),
        out->floatSamples().begin());
    return out;
}

// A stereo 16-bit WAV of `rate` as float buffers of `framesPerBuffer` frames, the last one shorter.
inline std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> stereoBuffers(
    std::filesystem::path const& wavFile, double rate, std::size_t framesPerBuffer)
{
    auto const wav = lumora::test::WavContents::read(wavFile);
    lumora::audio::AudioFormat const format { rate, 2, lumora::audio::SampleType::float32, false };
    std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
    std::size_t const frames = wav.samples.size() / 2;
    for (std::size_t at = 0; at < frames; at += framesPerBuffer) {
        auto const length = static_cast<std::uint32_t>(std::min(framesPerBuffer, frames - at));
        auto buffer = lumora::audio::AudioPCMBuffer::make(format, length);
        buffer->setFrameLength(length);
        auto samples = buffer->floatSamples();
        for (std::uint32_t frame = 0; frame < length; ++frame) {
            for (std::uint32_t channel = 0; channel < 2; ++channel) {
                samples[buffer->sampleIndex(frame, channel)]
                    = static_cast<float>(wav.samples[(at + frame) * 2 + channel]) / 32768.0F;
            }
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// A 48 kHz stereo 16-bit WAV as 10 ms float buffers, as a live capture would hand them over.
inline std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> tenMillisecondStereoBuffers(
    std::filesystem::path const& wavFile)
{
    return stereoBuffers(wavFile, 48000, 480);
}

} // namespace velquor::test
