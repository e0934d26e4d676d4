#pragma once

#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "support/WavContents.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace velquor::test {

// A Parakeet Unified folder over the designed models of make_rnnt_models.py: the tone encoder (under both
// precisions' streaming names for `suffix` and both offline names), decoder, joint and vocabulary.
inline void makeUnifiedModelFolder(std::filesystem::path const& at, std::string const& suffix = "70_13_13")
{
    namespace files = ModelNames::ParakeetUnified;
    using std::filesystem::copy_options;
    auto const designed = [](char const* name) { return RnntTestModels::shared().folder() / name; };
    auto const options = copy_options::recursive | copy_options::overwrite_existing;
    std::filesystem::create_directories(at);
    for (auto const precision : allUnifiedEncoderPrecisions()) {
        std::filesystem::copy(
            designed("UnifiedEncoder.mlmodelc"), at / files::streamingEncoderFile(precision, suffix), options);
        std::filesystem::copy(
            designed("UnifiedEncoder.mlmodelc"), at / std::string(files::offlineEncoderFile(precision)), options);
    }
    std::filesystem::copy(designed("UnifiedDecoder.mlmodelc"), at / std::string(files::decoderFile), options);
    std::filesystem::copy(designed("UnifiedJoint.mlmodelc"), at / std::string(files::jointDecisionFile), options);
    std::filesystem::copy_file(designed("vocab.json"), at / "vocab.json", copy_options::overwrite_existing);
}

// Puts a Unified model folder on the loopback hub as the repository's files, with the "metadata.json" it requires.
inline void serveUnifiedRepository(lumora::test::LoopbackHub& hub, std::filesystem::path const& source)
{
    for (auto const& entry : std::filesystem::directory_iterator(source)) {
        auto const name = entry.path().filename().string();
        if (entry.is_directory()) {
            serveModelFolder(hub, Repo::parakeetUnified, name, entry.path());
        } else {
            hub.addFile(remotePath(Repo::parakeetUnified), name, readFile(entry.path()));
        }
    }
    hub.addFile(remotePath(Repo::parakeetUnified), "metadata.json", "{}");
}

// A Unified recogniser (`Base`) with its model loads recorded, each model's calls counted and passed to a hook that
// may act or throw at a named call, and models served in place of those of the folder.
template <typename Base>
class SeamRecogniser final : public Base {
public:
    using Base::Base;

    using Hook = std::function<void(int call, lumora::coreml::MLFeatureProvider const& input)>;
    std::map<std::string, lumora::coreml::MLModelConfiguration> loads; // file name -> configuration it was loaded with
    std::map<std::string, Hook> hooks; // file name -> before each call
    std::map<std::string, std::shared_ptr<int>> calls;
    std::map<std::string, std::shared_ptr<lumora::coreml::MLModel>> replacements; // file name -> model served instead

protected:
    std::shared_ptr<lumora::coreml::MLModel> loadModel(
        std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration) override
    {
        auto const name = path.filename().string();
        loads[name] = configuration;
        auto inner = replacements.contains(name) ? replacements.at(name) : Base::loadModel(path, configuration);
        auto counter = std::make_shared<int>(0);
        calls[name] = counter;
        return lumora::coreml::MLModel::scriptedForTesting(inner->modelDescription(),
            [this, inner, counter, name](lumora::coreml::MLFeatureProvider const& input,
                lumora::coreml::MLPredictionOptions const& options, std::stop_token stopToken) {
                ++*counter;
                if (auto const hook = hooks.find(name); hook != hooks.end() && hook->second) {
                    hook->second(*counter, input);
                }
                return inner->prediction(input, options, nullptr, stopToken);
            });
    }
};

// A designed tone recording ("tones_15s", "tones_40s") at 16 kHz mono, with its tokens and the encoder frames they
// start at.
struct UnifiedToneRecording {
    std::vector<float> samples;
    std::vector<std::pair<std::int64_t, std::int64_t>> spoken;

    static UnifiedToneRecording const& named(std::string const& name)
    {
        static std::mutex mutex;
        static std::map<std::string, UnifiedToneRecording> recordings;
        std::lock_guard const lock(mutex);
        if (auto const found = recordings.find(name); found != recordings.end()) {
            return found->second;
        }
        auto const folder = RnntTestModels::shared().folder();
        UnifiedToneRecording out;
        for (auto const sample : lumora::test::WavContents::read(folder / (name + ".wav")).samples) {
            out.samples.push_back(static_cast<float>(sample) / 32768.0F);
        }
        auto const design = nlohmann::json::parse(std::ifstream(folder / (name + ".json")));
        for (auto const& pair : design.at("tokens")) {
            out.spoken.emplace_back(pair.at(0).get<std::int64_t>(), pair.at(1).get<std::int64_t>());
        }
        return recordings.emplace(name, std::move(out)).first->second;
    }

    // The designed text of the whole recording.
    std::string text() const
    {
        std::vector<std::int64_t> ids;
        for (auto const& [token, frame] : spoken) {
            ids.push_back(token);
        }
        return Tokenizer::load(RnntTestModels::shared().folder() / "vocab.json")->decode(ids);
    }
};

} // namespace velquor::test
