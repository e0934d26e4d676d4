#pragma once

#include "engine/HubFixture.hpp"
#include "engine/TdtTestModels.hpp"
#include "engine/asr/BundleHub.hpp"
#include "platform/coreml/GeneratedModels.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velquor::test {

// Puts every file of a compiled model folder on the hub as `name`/<file>.
inline void serveModelFolder(
    lumora::test::LoopbackHub& hub, Repo repo, std::string const& name, std::filesystem::path const& source)
{
    for (auto const& entry : std::filesystem::directory_iterator(source)) {
        hub.addFile(remotePath(repo), name + "/" + entry.path().filename().string(), readFile(entry.path()));
    }
}

// The designed version 3 bundle of make_tdt_models.py (both encoders are the designed one): tone codes become text.
inline void serveV3Bundle(lumora::test::LoopbackHub& hub, bool withVocabulary = true)
{
    auto const& models = TdtTestModels::shared();
    auto const model = [&](char const* name) { return models.folder() / (std::string(name) + ".mlmodelc"); };
    auto const repo = Repo::parakeetV3;
    serveModelFolder(hub, repo, "Preprocessor.mlmodelc", model("Preprocessor"));
    serveModelFolder(hub, repo, "Encoder.mlmodelc", model("Encoder"));
    serveModelFolder(hub, repo, "EncoderInt4.mlmodelc", model("Encoder"));
    serveModelFolder(hub, repo, "Decoder.mlmodelc", model("Decoder"));
    serveModelFolder(hub, repo, "JointDecisionv3.mlmodelc", model("JointV3"));
    if (withVocabulary) {
        hub.addFile(remotePath(repo), "parakeet_vocab.json", readFile(models.folder() / "vocab_v3.json"));
    }
}

// The designed 110M bundle: a preprocessor that gives encoder frames, a one-layer decoder and its joint.
inline void serveTdtCtc110mBundle(lumora::test::LoopbackHub& hub)
{
    auto const& models = TdtTestModels::shared();
    auto const model = [&](char const* name) { return models.folder() / (std::string(name) + ".mlmodelc"); };
    auto const repo = Repo::parakeetTdtCtc110m;
    serveModelFolder(hub, repo, "Preprocessor.mlmodelc", model("PreprocessorFused"));
    serveModelFolder(hub, repo, "Decoder.mlmodelc", model("DecoderOneLayer"));
    serveModelFolder(hub, repo, "JointDecision.mlmodelc", model("JointFused"));
    hub.addFile(remotePath(repo), "parakeet_vocab.json", readFile(models.folder() / "vocab_v2.json"));
}

// The CTC repository with its head: generated models under the names a complete copy needs.
inline void serveCtcHead(lumora::test::LoopbackHub& hub)
{
    auto const source = lumora::test::GeneratedModels::shared().model("Dynamic");
    for (auto const* name : { "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "CtcHead.mlmodelc" }) {
        serveModelFolder(hub, Repo::parakeetCtc110m, name, source);
    }
    hub.addFile(remotePath(Repo::parakeetCtc110m), "vocab.json", R"(["a","b"])");
}

// One hub request as a bundle made it.
struct HubRequest {
    Repo repo;
    std::vector<std::string> names;
    std::filesystem::path directory;
    lumora::coreml::MLComputeUnits units;
    std::optional<std::string> variant;
};

// The real hub, with every request noted, and the models named in `dropped` left out of what it hands back.
class RecordingHub {
public:
    BundleHub hub()
    {
        auto standard = BundleHub::standard();
        // The closure only starts the coroutine, whose frame owns copies of everything it needs.
        standard.loadModels = [this, inner = standard.loadModels](Repo repo, std::vector<std::string> names,
                                  std::filesystem::path directory, lumora::coreml::MLComputeUnits units,
                                  std::optional<std::string> variant, DownloadProgressHandler progress) {
            return forward(this, inner, repo, std::move(names), std::move(directory), units, std::move(variant),
                std::move(progress));
        };
        return standard;
    }

    std::vector<HubRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::set<std::string> dropped;

private:
    static lumora::Task<ModelHub::LoadedModels> forward(RecordingHub* self, BundleHub::LoadModels inner, Repo repo,
        std::vector<std::string> names, std::filesystem::path directory, lumora::coreml::MLComputeUnits units,
        std::optional<std::string> variant, DownloadProgressHandler progress)
    {
        {
            std::lock_guard lock(self->mutex_);
            self->requests_.push_back({ repo, names, directory, units, variant });
        }
        auto models = co_await inner(repo, names, directory, units, variant, progress);
        for (auto const& name : self->dropped) {
            models.erase(name);
        }
        co_return models;
    }

    mutable std::mutex mutex_; // guards: requests_
    std::vector<HubRequest> requests_;
};

} // namespace velquor::test
