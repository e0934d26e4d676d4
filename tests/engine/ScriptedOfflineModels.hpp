#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velquor::test {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// One prediction as a scripted model saw it: each input array by name.
using SeenInputs = std::map<std::string, std::shared_ptr<MLMultiArray>>;

// The outputs a scripted model hands back; an empty name gives a result without that output.
inline std::shared_ptr<MLFeatureProvider> outputs(std::map<std::string, std::shared_ptr<MLMultiArray>> arrays)
{
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features;
    for (auto& [name, array] : arrays) {
        features.emplace(name, MLFeatureValue::make(std::move(array)));
    }
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(features));
}

// A model that notes every prediction's inputs in `calls` and answers with `answer`.
inline std::shared_ptr<MLModel> recordingModel(std::shared_ptr<std::vector<SeenInputs>> calls,
    std::function<std::shared_ptr<MLFeatureProvider>(SeenInputs const&)> answer)
{
    return MLModel::scriptedForTesting({}, [calls, answer](MLFeatureProvider const& input, auto const&, auto) {
        SeenInputs seen;
        for (auto const& name : input.featureNames()) {
            seen.emplace(name, input.featureValue(name)->multiArrayValue());
        }
        calls->push_back(seen);
        return answer(seen);
    });
}

// A [1, rows, width] array of `type` whose row r has `score` at column ids[r] (when given) and 0 elsewhere.
inline std::shared_ptr<MLMultiArray> rowsWithBest(std::int64_t rows, std::int64_t width,
    std::vector<std::int64_t> const& ids, MLMultiArrayDataType type = MLMultiArrayDataType::float32, double score = 4)
{
    auto array = MLMultiArray::make({ 1, rows, width }, type);
    for (std::size_t r = 0; r < ids.size() && static_cast<std::int64_t>(r) < rows; ++r) {
        if (ids[r] >= 0) {
            array->setValue(static_cast<std::int64_t>(r) * width + ids[r], score);
        }
    }
    return array;
}

inline std::int64_t scalarOf(SeenInputs const& inputs, std::string const& name)
{
    return static_cast<std::int64_t>(inputs.at(name)->value(0));
}

// Warnings and other lines of one test.
struct CategoryLog {
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope { sink };

    std::vector<std::string> of(std::string const& category) const
    {
        std::vector<std::string> lines;
        for (auto const& record : sink->records()) {
            if (record.category == category) {
                lines.push_back(record.message);
            }
        }
        return lines;
    }
};

} // namespace velquor::test
