#pragma once

#include "engine/asr/cohere/CoherePipeline.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed models, vocabulary and tone recordings of make_cohere_models.py, made once per test process. Tones
// last 5120 samples each (4 encoder frames); the decoder reads one tone per generated token.
class CohereTestModels {
public:
    static constexpr std::size_t samplesPerTone = 5120;

    static CohereTestModels const& shared()
    {
        static CohereTestModels const models;
        return models;
    }

    std::filesystem::path encoderFolder(std::string const& kind = "standard") const
    {
        return folder_.path() / "encoders" / kind;
    }
    std::filesystem::path decoderFolder(std::string const& kind) const { return folder_.path() / "decoders" / kind; }
    std::filesystem::path vocabularyFolder() const { return folder_.path() / "vocab"; }

    // The encoder of `encoderKind` with the decoder of `decoderKind` ("v1…" kinds load as v1) and the vocabulary.
    CoherePipeline::LoadedModels load(
        std::string const& decoderKind = "v2_float16", std::string const& encoderKind = "standard") const
    {
        auto const variant
            = decoderKind.starts_with("v1") ? CoherePipeline::DecoderVariant::v1 : CoherePipeline::DecoderVariant::v2;
        return lumora::syncWait(CoherePipeline::loadModels(encoderFolder(encoderKind), decoderFolder(decoderKind),
            vocabularyFolder(), variant, lumora::coreml::MLComputeUnits::cpuOnly));
    }

    // "Le café est prêt." followed by the end tone.
    std::vector<float> const& sentence() const { return sentence_; }
    // 80 s: the 249 ids of longIds(), then the end tone.
    std::vector<float> const& long80() const { return long80_; }
    std::vector<std::int64_t> const& longIds() const { return longIds_; }

private:
    CohereTestModels()
        : folder_("cohere-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_cohere_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        AudioConverter const converter;
        sentence_ = converter.resampleAudioFile(folder_.path() / "sentence.wav");
        long80_ = converter.resampleAudioFile(folder_.path() / "long80.wav");
        std::ifstream ids(folder_.path() / "long80.json");
        longIds_ = nlohmann::json::parse(ids).get<std::vector<std::int64_t>>();
    }

    lumora::test::TemporaryFolder folder_;
    std::vector<float> sentence_;
    std::vector<float> long80_;
    std::vector<std::int64_t> longIds_;
};

// What the pipeline fed a model, call by call: a model that runs the real one and notes its inputs and best score.
class ModelSpy {
public:
    struct Call {
        std::int64_t featureLength = -1; // encoder calls
        std::int64_t selfMaskLength = -1; // decoder calls
        lumora::coreml::MLMultiArrayDataType cacheType = lumora::coreml::MLMultiArrayDataType::float32;
        std::int64_t best = -1; // the decoder's own best token, before penalty and ban
    };

    explicit ModelSpy(std::shared_ptr<lumora::coreml::MLModel> real)
        : real_(std::move(real))
    {
    }

    std::shared_ptr<lumora::coreml::MLModel> model()
    {
        return lumora::coreml::MLModel::scriptedForTesting(real_->modelDescription(),
            [this](lumora::coreml::MLFeatureProvider const& input, lumora::coreml::MLPredictionOptions const& options,
                std::stop_token stop) {
                auto outputs = real_->prediction(input, options, nullptr, stop);
                note(input, *outputs);
                return outputs;
            });
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void note(lumora::coreml::MLFeatureProvider const& input, lumora::coreml::MLFeatureProvider const& outputs)
    {
        Call call;
        if (auto const length = input.featureValue("feature_length")) {
            call.featureLength = std::int64_t(length->multiArrayValue()->value(0));
        }
        if (auto const mask = input.featureValue("attention_mask")) {
            call.selfMaskLength = mask->multiArrayValue()->shape().back();
            call.cacheType = input.featureValue("k_cache_0")->multiArrayValue()->dataType();
        }
        if (auto const logits = outputs.featureValue("logits"); logits && logits->multiArrayValue()->count() > 0) {
            auto const& array = *logits->multiArrayValue();
            std::int64_t best = 0;
            for (std::int64_t i = 1; i < array.count(); ++i) {
                best = array.value(i) > array.value(best) ? i : best;
            }
            call.best = best;
        }
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }

    std::shared_ptr<lumora::coreml::MLModel> real_;
    mutable std::mutex mutex_;
    // guards: calls_
    std::vector<Call> calls_;
};

} // namespace velquor::test
