#pragma once

#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/streaming/StreamingChunkSize.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed end-of-utterance models of make_eou_models.py, made once per test process: a complete model folder per
// chunk size, encoder variants, and the tone sentence. A code tone spells its token (an end tone the end of
// utterance) in every encoder frame it fills.
class EouTestModels {
public:
    static constexpr float amplitude = 0.3F;

    static EouTestModels const& shared()
    {
        static EouTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    std::filesystem::path modelFolder(StreamingChunkSize size) const
    {
        return folder_.path() / std::string(modelSubdirectory(size));
    }
    std::filesystem::path variant(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }

    // The frequency of the tone that spells `token` (1024: the end of utterance).
    double frequency(std::int64_t token) const
    {
        for (std::size_t i = 0; i < codeTokens_.size(); ++i) {
            if (codeTokens_[i] == token) {
                return centres_[static_cast<std::size_t>(codeBands_[i])];
            }
        }
        throw std::invalid_argument("no code tone for token " + std::to_string(token));
    }

private:
    EouTestModels()
        : folder_("eou-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_eou_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const design = nlohmann::json::parse(std::ifstream(folder_.path() / "design.json"));
        codeTokens_ = design.at("codeTokens").get<std::vector<std::int64_t>>();
        codeBands_ = design.at("codeBands").get<std::vector<std::int64_t>>();
        centres_ = design.at("centres").get<std::vector<double>>();
    }

    lumora::test::TemporaryFolder folder_;
    std::vector<std::int64_t> codeTokens_;
    std::vector<std::int64_t> codeBands_;
    std::vector<double> centres_;
};

// 16 kHz samples built span by span: silence, or the code tone of a token.
class ToneStream {
public:
    ToneStream& silence(std::size_t samples)
    {
        samples_.resize(samples_.size() + samples, 0.0F);
        return *this;
    }

    ToneStream& tone(std::int64_t token, std::size_t samples)
    {
        auto const frequency = EouTestModels::shared().frequency(token);
        for (std::size_t i = 0; i < samples; ++i) {
            auto const t = static_cast<double>(samples_.size()) / 16000.0;
            samples_.push_back(EouTestModels::amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * t)));
        }
        return *this;
    }

    std::vector<float> const& samples() const { return samples_; }

    // One 16 kHz mono float buffer of samples [from, to).
    std::shared_ptr<lumora::audio::AudioPCMBuffer> buffer(std::size_t from, std::size_t to) const
    {
        lumora::audio::AudioFormat const format { 16000, 1, lumora::audio::SampleType::float32, false };
        auto const frames = static_cast<std::uint32_t>(to - from);
        auto out = lumora::audio::AudioPCMBuffer::make(format, frames);
        out->setFrameLength(frames);
        std::copy(samples_.begin() + static_cast<std::ptrdiff_t>(from),
            samples_.begin() + static_cast<std::ptrdiff_t>(to), out->floatSamples().begin());
        return out;
    }
    std::shared_ptr<lumora::audio::AudioPCMBuffer> buffer() const { return buffer(0, samples_.size()); }

private:
    std::vector<float> samples_;
};

// Puts the designed model folder of `size` on the loopback hub where its repository's files belong.
inline void serveEouRepository(lumora::test::LoopbackHub& hub, StreamingChunkSize size)
{
    auto const folder = EouTestModels::shared().modelFolder(size);
    auto const sub = std::string(modelSubdirectory(size));
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        auto const name = entry.path().filename().string();
        if (entry.is_directory()) {
            serveModelFolder(hub, repo(size), sub + "/" + name, entry.path());
        } else {
            hub.addFile(remotePath(repo(size)), sub + "/" + name, readFile(entry.path()));
        }
    }
}

} // namespace velquor::test
