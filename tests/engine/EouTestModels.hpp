#pragma once

#include "engine/DesignedToneModels.hpp"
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
class EouTestModels : public DesignedToneModels {
public:
    static constexpr float amplitude = 0.3F;

    static EouTestModels const& shared()
    {
        static EouTestModels const models;
        return models;
    }

    std::filesystem::path modelFolder(StreamingChunkSize size) const
    {
        return folder() / std::string(modelSubdirectory(size));
    }
    std::filesystem::path variant(std::string const& name) const { return folder() / (name + ".mlmodelc"); }

private:
    EouTestModels()
        : DesignedToneModels("eou-models", "tests/engine/make_eou_models.py")
    {
    }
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
        return monoBuffer(samples_, from, to);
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
