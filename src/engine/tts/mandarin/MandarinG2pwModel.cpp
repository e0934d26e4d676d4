/*
 * Picks a pronunciation label for chosen characters of a text by running a Core ML model.
 * disambiguate encodes the characters once, then awaits one prediction per target and compares the
 * scores of only that character's candidate labels. predictLogits packs the encoded arrays into
 * model inputs and unpacks the "logits" output. Bad shapes and missing output throw
 * InferenceError, which MandarinG2P logs before falling back to dictionary readings.
 */
#include "engine/tts/mandarin/MandarinG2pwModel.hpp"

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <limits>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

MandarinG2pwModel::InferenceError::InferenceError(Kind kind, std::string detail, std::string description)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::missingOutput(std::string name)
{
    // Built before name is moved into the error; the other order could leave the message without
    // the name.
    auto description = "g2pW model output '" + name + "' is missing";
    return InferenceError(Kind::missingOutput, std::move(name), std::move(description));
}

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::shapeMismatch(std::string detail)
{
    auto description = "g2pW shape mismatch: " + detail;
    return InferenceError(Kind::shapeMismatch, std::move(detail), std::move(description));
}

// The model must not be null, as predictLogits dereferences it unchecked. maxLength is handed to
// the tokenizer with every encoding.
MandarinG2pwModel::MandarinG2pwModel(std::shared_ptr<lumora::coreml::MLModel const> model,
    MandarinBertTokenizer tokenizer, MandarinPolyphoneCatalog catalog, std::int64_t maxLength)
    : model_(std::move(model))
    , tokenizer_(std::move(tokenizer))
    , catalog_(std::move(catalog))
    , maxLength_(maxLength)
{
}

// The arguments are held by value across the suspensions, but the object itself is not, so the
// caller must keep it alive until the task ends. phonemizedText does so through its shared
// pointer.
lumora::Task<std::map<std::int64_t, std::string>> MandarinG2pwModel::disambiguate(
    std::vector<std::string> chars, std::vector<std::int64_t> targets) const
{
    std::map<std::int64_t, std::string> out;
    if (targets.empty())
        co_return out;
    auto const encoded = tokenizer_.encode(chars, maxLength_);
    auto const& labels = catalog_.labels();
    for (auto const target : targets) {
        // Targets outside the text or without a recorded token position are skipped. They get no
        // entry in the result, which leaves the caller's default reading in place.
        if (target < 0 || target >= static_cast<std::int64_t>(chars.size())
            || target >= static_cast<std::int64_t>(encoded.tokenPositionForChar.size()))
            continue;
        auto const* candidates = catalog_.candidates(chars[static_cast<std::size_t>(target)]);
        if (candidates == nullptr || candidates->empty())
            continue;
        // The model is given the target's token position, which can differ from its character
        // index.
        auto const scores = co_await predictLogits(encoded.inputIds, encoded.attentionMask, encoded.tokenTypeIds,
            encoded.tokenPositionForChar[static_cast<std::size_t>(target)]);
        // Only candidates compete: with candidates 3 and 7 scoring 0.2 and 1.1, label 7 wins even
        // if label 5 scored 4.0. A tie keeps the earlier candidate, and if no candidate has a
        // usable score the first one stands.
        auto best = candidates->front();
        auto bestScore = -std::numeric_limits<float>::infinity();
        for (auto const candidate : *candidates) {
            if (candidate >= 0 && candidate < static_cast<std::int64_t>(scores.size())
                && scores[static_cast<std::size_t>(candidate)] > bestScore) {
                best = candidate;
                bestScore = scores[static_cast<std::size_t>(candidate)];
            }
        }
        if (best >= 0 && best < static_cast<std::int64_t>(labels.size()))
            out.insert_or_assign(target, labels[static_cast<std::size_t>(best)]);
    }
    co_return out;
}

lumora::Task<std::vector<float>> MandarinG2pwModel::predictLogits(std::vector<std::int32_t> inputIds,
    std::vector<std::int32_t> attentionMask, std::vector<std::int32_t> tokenTypeIds, std::int64_t targetPosition) const
{
    auto const length = static_cast<std::int64_t>(inputIds.size());
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features;
    // Each sequence goes in as one row, shape [1, length], while the target position is a
    // single-element array.
    features.emplace("input_ids", MLFeatureValue::make(makeInt32Array(inputIds, { 1, length })));
    features.emplace("attention_mask", MLFeatureValue::make(makeInt32Array(attentionMask, { 1, length })));
    features.emplace("token_type_ids", MLFeatureValue::make(makeInt32Array(tokenTypeIds, { 1, length })));
    features.emplace(
        "target_position", MLFeatureValue::make(makeInt32Array({ static_cast<std::int32_t>(targetPosition) }, { 1 })));
    auto const output
        = co_await model_->predictionAsync(std::make_shared<MLDictionaryFeatureProvider>(std::move(features)));
    auto const logits = output ? output->featureValue("logits") : nullptr;
    // A null output, an absent feature and a feature that is not an array are all reported as the
    // same missing output.
    if (!logits || !logits->multiArrayValue())
        throw InferenceError::missingOutput("logits");
    co_return floatValues(*logits->multiArrayValue());
}

std::shared_ptr<MLMultiArray> MandarinG2pwModel::makeInt32Array(
    std::vector<std::int32_t> const& values, std::vector<std::int64_t> const& shape)
{
    auto array = MLMultiArray::make(shape, MLMultiArrayDataType::int32);
    std::int64_t expected = 1;
    for (auto const dimension : shape)
        expected *= dimension;
    // Checked before the copy because copyFromContiguous receives a pointer without a length.
    // Three values for shape [1, 4] give "expected 4 elements for shape [1, 4], got 3".
    if (expected != static_cast<std::int64_t>(values.size())) {
        std::string written;
        for (auto const dimension : shape)
            written += (written.empty() ? "" : ", ") + std::to_string(dimension);
        throw InferenceError::shapeMismatch("expected " + std::to_string(expected) + " elements for shape [" + written
            + "], got " + std::to_string(values.size()));
    }
    if (!values.empty())
        array->copyFromContiguous(values.data());
    return array;
}

std::vector<float> MandarinG2pwModel::floatValues(MLMultiArray const& of)
{
    std::vector<float> out(static_cast<std::size_t>(of.count()));
    // Float32 data is copied in bulk; other element types are converted one by one.
    if (of.dataType() == MLMultiArrayDataType::float32) {
        if (!out.empty())
            of.copyToContiguous(out.data());
        return out;
    }
    for (std::int64_t i = 0; i < of.count(); ++i)
        out[static_cast<std::size_t>(i)] = static_cast<float>(of.value(i));
    return out;
}

} // namespace velquor
