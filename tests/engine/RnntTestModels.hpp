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
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velquor::test {

// The designed models of make_rnnt_models.py, made once per test process. A frame spells tokens by slot weight; a
// decoder's output holds the token it was fed and its state counts the steps; the joint emits the frame's heaviest
// token unless the decoder output already holds it, else blank.
class RnntTestModels {
public:
    static constexpr std::int64_t hidden = 32;
    static constexpr std::int64_t unifiedBlank = 1024;

    static RnntTestModels const& shared()
    {
        static RnntTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }

    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(folder_.path() / (name + ".mlmodelc"));
    }

    std::int64_t unifiedSlot(std::int64_t token) const { return slot(unified_, token); }
    std::int64_t eouSlot(std::int64_t token) const { return slot(eou_, token); }

private:
    RnntTestModels()
        : folder_("rnnt-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_rnnt_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const design = nlohmann::json::parse(std::ifstream(folder_.path() / "design.json"));
        unified_ = design.at("unified").get<std::vector<std::int64_t>>();
        eou_ = design.at("eou").get<std::vector<std::int64_t>>();
    }

    static std::int64_t slot(std::vector<std::int64_t> const& candidates, std::int64_t token)
    {
        auto const found = std::find(candidates.begin(), candidates.end(), token);
        if (found == candidates.end()) {
            throw std::invalid_argument("no designed slot for token " + std::to_string(token));
        }
        return found - candidates.begin();
    }

    lumora::test::TemporaryFolder folder_;
    std::vector<std::int64_t> unified_;
    std::vector<std::int64_t> eou_;
};

// A designed encoder output [1, 32, frames]: each frame holds the weights of the tokens it spells (1 beats 0.9).
class SpelledFrames {
public:
    enum class Family { unified, eou };

    SpelledFrames(Family family, std::int64_t frames)
        : family_(family)
        , array_(lumora::coreml::MLMultiArray::make(
              { 1, RnntTestModels::hidden, frames }, lumora::coreml::MLMultiArrayDataType::float32))
    {
    }

    SpelledFrames& spell(std::int64_t frame, std::int64_t token, float weight = 1.0F)
    {
        auto const& models = RnntTestModels::shared();
        auto const slot = family_ == Family::unified ? models.unifiedSlot(token) : models.eouSlot(token);
        std::vector<std::int64_t> const index { 0, slot, frame };
        array_->setValue(index, weight);
        return *this;
    }

    std::shared_ptr<lumora::coreml::MLMultiArray> const& array() const { return array_; }

private:
    Family family_;
    std::shared_ptr<lumora::coreml::MLMultiArray> array_;
};

// A model that passes every prediction to `inner` and counts them; `beforeCall` sees each call's number (from 1)
// before it runs and may throw there.
struct CountingModel {
    std::shared_ptr<lumora::coreml::MLModel> model;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    static CountingModel around(
        std::shared_ptr<lumora::coreml::MLModel> inner, std::function<void(int call)> beforeCall = {})
    {
        CountingModel counted;
        counted.model = lumora::coreml::MLModel::scriptedForTesting(inner->modelDescription(),
            [inner, calls = counted.calls, beforeCall](lumora::coreml::MLFeatureProvider const& input,
                lumora::coreml::MLPredictionOptions const& options, std::stop_token stopToken) {
                ++*calls;
                if (beforeCall) {
                    beforeCall(*calls);
                }
                return inner->prediction(input, options, nullptr, stopToken);
            });
        return counted;
    }
};

// Every element of a state array equals `steps` (the designed decoders add 1 per step).
inline bool stateCounts(lumora::coreml::MLMultiArray const& state, double steps)
{
    for (std::int64_t i = 0; i < state.count(); ++i) {
        if (state.value(i) != steps) {
            return false;
        }
    }
    return true;
}

} // namespace velquor::test
