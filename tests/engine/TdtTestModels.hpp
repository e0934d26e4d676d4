#pragma once

#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace velquor::test {

// The designed decoder and joint models of make_tdt_models.py and their vocabularies, made once per test process.
// A frame spells tokens by weight; the joint emits the frame's best token unless the projection already holds it.
class TdtTestModels {
public:
    static constexpr std::int64_t hiddenSize = 1024;

    static TdtTestModels const& shared()
    {
        static TdtTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }

    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(folder_.path() / (name + ".mlmodelc"));
    }

    // The frame slot that spells a token id.
    std::int64_t slot(std::int64_t tokenId) const
    {
        auto const found = std::find(candidates_.begin(), candidates_.end(), tokenId);
        if (found == candidates_.end()) {
            throw std::invalid_argument("no designed slot for token " + std::to_string(tokenId));
        }
        return found - candidates_.begin();
    }
    std::int64_t slotCount() const { return static_cast<std::int64_t>(candidates_.size()); }

    // The pieces of "vocab_v3.json" or "vocab_v2.json".
    std::unordered_map<std::int64_t, std::string> vocabulary(std::string const& fileName) const
    {
        std::unordered_map<std::int64_t, std::string> pieces;
        auto const document = nlohmann::json::parse(std::ifstream(folder_.path() / fileName));
        for (auto const& [key, piece] : document.items()) {
            pieces.emplace(std::stoll(key), piece.get<std::string>());
        }
        return pieces;
    }

private:
    TdtTestModels()
        : folder_("tdt-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_tdt_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const description = nlohmann::json::parse(std::ifstream(folder_.path() / "candidates.json"));
        candidates_ = description.at("candidates").get<std::vector<std::int64_t>>();
    }

    lumora::test::TemporaryFolder folder_;
    std::vector<std::int64_t> candidates_;
};

// An encoder output of designed frames, [1, 1024, frames] (the hidden axis first, as the encoder gives it) or
// [1, frames, 1024].
class DesignedFrames {
public:
    explicit DesignedFrames(std::int64_t frames, bool hiddenFirst = true)
        : array_(lumora::coreml::MLMultiArray::make(hiddenFirst
                ? std::vector<std::int64_t> { 1, TdtTestModels::hiddenSize, frames }
                : std::vector<std::int64_t> { 1, frames, TdtTestModels::hiddenSize },
            lumora::coreml::MLMultiArrayDataType::float32))
        , hiddenFirst_(hiddenFirst)
    {
    }

    // The token, with its weight (1 wins over 0.9) and the index of its duration bin.
    DesignedFrames& spell(std::int64_t frame, std::int64_t token, float weight = 1.0F, std::int64_t durationIndex = 1)
    {
        auto const& models = TdtTestModels::shared();
        set(frame, models.slot(token), weight);
        for (std::int64_t i = 0; i < 5; ++i) {
            set(frame, models.slotCount() + i, i == durationIndex ? 1.0F : 0.0F);
        }
        return *this;
    }
    // The index of the duration bin of a blank at the frame (0 when never set).
    DesignedFrames& blankDuration(std::int64_t frame, std::int64_t durationIndex)
    {
        set(frame, TdtTestModels::shared().slotCount() + 5 + durationIndex, 1.0F);
        return *this;
    }
    // Added to the probability the joint reports at the frame.
    DesignedFrames& probabilityOffset(std::int64_t frame, float offset)
    {
        set(frame, TdtTestModels::shared().slotCount() + 10, offset);
        return *this;
    }

    std::shared_ptr<lumora::coreml::MLMultiArray> const& array() const { return array_; }

private:
    void set(std::int64_t frame, std::int64_t value, float weight)
    {
        std::vector<std::int64_t> const index = hiddenFirst_ ? std::vector<std::int64_t> { 0, value, frame }
                                                             : std::vector<std::int64_t> { 0, frame, value };
        array_->setValue(index, weight);
    }

    std::shared_ptr<lumora::coreml::MLMultiArray> array_;
    bool hiddenFirst_;
};

// A model that passes every prediction to `inner`, counting them; `onCall` sees each call's number (from 1) once the
// call has returned.
struct CountedModel {
    std::shared_ptr<lumora::coreml::MLModel> model;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    static CountedModel around(
        std::shared_ptr<lumora::coreml::MLModel> inner, std::function<void(int call)> onCall = {})
    {
        CountedModel counted;
        auto const description = inner->modelDescription();
        counted.model = lumora::coreml::MLModel::scriptedForTesting(description,
            [inner, calls = counted.calls, onCall](lumora::coreml::MLFeatureProvider const& input,
                lumora::coreml::MLPredictionOptions const& options, std::stop_token stopToken) {
                auto outputs = inner->prediction(input, options, nullptr, stopToken);
                ++*calls;
                if (onCall) {
                    onCall(*calls);
                }
                return outputs;
            });
        return counted;
    }
};

} // namespace velquor::test
