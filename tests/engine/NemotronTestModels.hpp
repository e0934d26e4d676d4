#pragma once

#include "engine/DesignedToneModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/streaming/NemotronChunkSize.hpp"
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

// The designed English Nemotron model folders of make_nemotron_models.py, made once per test process, laid out as the
// hub has them (one "nemotron_coreml_<ms>ms" folder per chunk size), and the tone sentence. A code tone spells its
// token in every 80 ms encoder frame it fills; the models' vocabulary is 16 ids with the blank at 16.
class NemotronTestModels : public DesignedToneModels {
public:
    static constexpr float amplitude = 0.3F;
    static constexpr std::int64_t unitSamples = 1280; // one encoder frame

    static NemotronTestModels const& shared()
    {
        static NemotronTestModels const models;
        return models;
    }

    std::filesystem::path modelFolder(NemotronChunkSize size) const { return folder() / subdirectory(size); }

private:
    NemotronTestModels()
        : DesignedToneModels("nemotron-models", "tests/engine/make_nemotron_models.py")
    {
    }
};

// 16 kHz samples built span by span in 80 ms units: silence, or the code tone of a token.
class NemotronTones {
public:
    NemotronTones& silence(std::size_t units) { return samples(units * NemotronTestModels::unitSamples); }
    NemotronTones& samples(std::size_t count)
    {
        samples_.resize(samples_.size() + count, 0.0F);
        return *this;
    }

    NemotronTones& tone(std::int64_t token, std::size_t units)
    {
        auto const frequency = NemotronTestModels::shared().frequency(token);
        for (std::size_t i = 0; i < units * NemotronTestModels::unitSamples; ++i) {
            auto const t = static_cast<double>(samples_.size()) / 16000.0;
            samples_.push_back(
                NemotronTestModels::amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * t)));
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

// Puts every file of a folder, and of its sub-folders, on the hub below `at` of `repo`.
inline void serveFolderTree(
    lumora::test::LoopbackHub& hub, Repo repo, std::string const& at, std::filesystem::path const& source)
{
    for (auto const& entry : std::filesystem::recursive_directory_iterator(source)) {
        if (entry.is_regular_file()) {
            auto const relative = std::filesystem::relative(entry.path(), source).generic_string();
            hub.addFile(remotePath(repo), at + "/" + relative, readFile(entry.path()));
        }
    }
}

// Puts the designed model folder of `size` on the loopback hub where its repository's files belong.
inline void serveNemotronRepository(lumora::test::LoopbackHub& hub, NemotronChunkSize size)
{
    serveFolderTree(hub, repo(size), subdirectory(size), NemotronTestModels::shared().modelFolder(size));
}

} // namespace velquor::test
