#pragma once

#include "engine/DesignedToneModels.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velquor::test {

// The designed multilingual variant of make_nemotron_multilingual_models.py, made once per test process: latin/1120ms
// with every decode arrangement, and a stateful form of its encoder. Tones spell tokens 1 to 12 (blank 16), one
// token per 80 ms frame they fill; the prompt (1 fr, 2 en, 3 de) spells its tag 13, 14 or 15 on frame 0 of a stream's
// first chunk.
class NemotronMultilingualTestModels : public DesignedToneModels {
public:
    static constexpr float amplitude = 0.3F;
    static constexpr std::size_t unitSamples = 1280;
    static constexpr std::size_t chunkSamples = 17920;
    static constexpr std::int64_t frenchPrompt = 1;
    static constexpr std::int64_t frenchTag = 13;

    static NemotronMultilingualTestModels const& shared()
    {
        static NemotronMultilingualTestModels const models;
        return models;
    }

    std::filesystem::path variant() const { return folder() / "latin" / "1120ms"; }
    std::filesystem::path statefulEncoder() const { return folder() / "stateful" / "encoder.mlmodelc"; }
    // The bare decoder whose every "h_out" element is the token fed to it.
    std::filesystem::path recordingDecoder() const { return folder() / "recording" / "decoder.mlmodelc"; }
    // "le chat est sur la table. il dort bien."
    std::vector<std::int64_t> const& sentence() const { return sentence_; }

private:
    NemotronMultilingualTestModels()
        : DesignedToneModels("nemotron-multilingual-models", "tests/engine/make_nemotron_multilingual_models.py")
    {
        sentence_ = nlohmann::json::parse(std::ifstream(folder() / "design.json"))
                        .at("sentence")
                        .get<std::vector<std::int64_t>>();
    }

    std::vector<std::int64_t> sentence_;
};

// Mono samples (16 kHz unless another rate is given) built span by span in 80 ms units: silence, or the code tone of
// a token.
class MultilingualTones {
public:
    explicit MultilingualTones(double rate = 16000)
        : rate_(rate)
        , unit_(static_cast<std::size_t>(rate * 0.08))
    {
    }

    MultilingualTones& silence(std::size_t units)
    {
        samples_.resize(samples_.size() + units * unit_, 0.0F);
        return *this;
    }

    MultilingualTones& tone(std::int64_t token, std::size_t units)
    {
        auto const frequency = NemotronMultilingualTestModels::shared().frequency(token);
        for (std::size_t i = 0; i < units * unit_; ++i) {
            auto const t = static_cast<double>(samples_.size()) / rate_;
            samples_.push_back(
                NemotronMultilingualTestModels::amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * t)));
        }
        return *this;
    }

    // One unit of silence, then each token for two units with one unit of silence after it, then five of silence.
    static std::vector<float> sentence(std::vector<std::int64_t> const& tokens, double rate = 16000)
    {
        MultilingualTones tones(rate);
        tones.silence(1);
        for (auto const token : tokens) {
            tones.tone(token, 2).silence(1);
        }
        return tones.silence(5).samples();
    }

    std::vector<float> const& samples() const { return samples_; }

private:
    double rate_;
    std::size_t unit_;
    std::vector<float> samples_;
};

// A model that hands each prediction to a real stateless one, recording the calls and failing where a test says.
class RecordingModel {
public:
    struct Call {
        std::set<std::string> inputs;
        bool backed = false; // the options bound output arrays
        std::vector<double> firstElements; // element 0 of each input named in `watched`, in that order
    };

    explicit RecordingModel(std::shared_ptr<lumora::coreml::MLModel const> real, std::vector<std::string> watched = {})
        : real_(std::move(real))
        , watched_(std::move(watched))
    {
    }

    // Call number `at` (from 1) throws instead of predicting.
    void failAt(int at) { failAt_ = at; }
    // Call number `at` answers without the output `name`.
    void dropAt(int at, std::string name)
    {
        std::lock_guard const lock(mutex_);
        dropAt_ = at;
        drop_ = std::move(name);
    }
    // Every call answers without the output `name`.
    void dropAlways(std::string name)
    {
        std::lock_guard const lock(mutex_);
        dropAt_ = -1;
        drop_ = std::move(name);
    }
    // The `at`th call whose options bind no output (a look-ahead's) throws.
    void failUnbackedAt(int at) { failUnbackedAt_ = at; }

    std::vector<Call> calls() const
    {
        std::lock_guard const lock(mutex_);
        return calls_;
    }

    std::shared_ptr<lumora::coreml::MLModel const> model()
    {
        return lumora::coreml::MLModel::scriptedForTesting(real_->modelDescription(),
            [this](lumora::coreml::MLFeatureProvider const& input, lumora::coreml::MLPredictionOptions const& options,
                std::stop_token stop) -> std::shared_ptr<lumora::coreml::MLFeatureProvider> {
                Call call;
                for (auto const& name : input.featureNames()) {
                    call.inputs.insert(name);
                }
                call.backed = !options.outputBackings.empty();
                for (auto const& name : watched_) {
                    auto const value = input.featureValue(name);
                    call.firstElements.push_back(
                        value && value->multiArrayValue() ? value->multiArrayValue()->value(0) : std::nan(""));
                }
                int number = 0;
                int unbacked = 0;
                std::string drop;
                {
                    std::lock_guard const lock(mutex_);
                    calls_.push_back(call);
                    number = static_cast<int>(calls_.size());
                    for (auto const& made : calls_) {
                        unbacked += made.backed ? 0 : 1;
                    }
                    if (dropAt_ == -1 || dropAt_ == number) {
                        drop = drop_;
                    }
                }
                if (number == failAt_ || (!call.backed && unbacked == failUnbackedAt_)) {
                    throw std::runtime_error("prediction " + std::to_string(number) + " failed");
                }
                auto const output = real_->prediction(input, options, nullptr, stop);
                if (drop.empty()) {
                    return output;
                }
                std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> kept;
                for (auto const& name : output->featureNames()) {
                    if (name != drop) {
                        kept.emplace(name, output->featureValue(name));
                    }
                }
                return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(kept));
            });
    }

private:
    std::shared_ptr<lumora::coreml::MLModel const> real_;
    std::vector<std::string> watched_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::atomic<int> failAt_ { 0 };
    std::atomic<int> failUnbackedAt_ { 0 };
    int dropAt_ = 0;
    std::string drop_;
};

} // namespace velquor::test
