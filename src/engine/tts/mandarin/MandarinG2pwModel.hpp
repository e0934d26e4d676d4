#pragma once

#include "engine/tts/mandarin/MandarinBertTokenizer.hpp"
#include "engine/tts/mandarin/MandarinPolyphoneCatalog.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {

// Chooses the readings of polyphonic characters with the g2pW classifier: one prediction per target over the whole
// tokenised sentence, the best-scoring label among those the catalogue allows for the character. Immutable: calls may
// run concurrently, as the runtime predicts concurrently on one model.
class MandarinG2pwModel {
public:
    class InferenceError : public std::runtime_error, public lumora::ComponentError {
    public:
        enum class Kind { missingOutput, shapeMismatch };
        static InferenceError missingOutput(std::string name);
        static InferenceError shapeMismatch(std::string detail);

        Kind kind() const noexcept { return kind_; }
        std::string const& detail() const noexcept { return detail_; }

    private:
        InferenceError(Kind kind, std::string detail, std::string description);
        Kind kind_;
        std::string detail_;
    };

    MandarinG2pwModel(std::shared_ptr<lumora::coreml::MLModel const> model, MandarinBertTokenizer tokenizer,
        MandarinPolyphoneCatalog catalog, std::int64_t maxLength = MandarinBertTokenizer::defaultMaxLength);
    virtual ~MandarinG2pwModel() = default;
    MandarinG2pwModel(MandarinG2pwModel const&) = delete;
    MandarinG2pwModel& operator=(MandarinG2pwModel const&) = delete;

    // Target character index to its chosen label; a target that cannot be decided is absent. A prediction's failure
    // ends the call with its error and no partial result.
    virtual lumora::Task<std::map<std::int64_t, std::string>> disambiguate(
        std::vector<std::string> chars, std::vector<std::int64_t> targets) const;

    // The model's scores at `targetPosition`, one per label. Throws InferenceError for a mask or type list of
    // another length than the ids and for a missing "logits" output; the runtime's errors unchanged.
    virtual lumora::Task<std::vector<float>> predictLogits(std::vector<std::int32_t> inputIds,
        std::vector<std::int32_t> attentionMask, std::vector<std::int32_t> tokenTypeIds,
        std::int64_t targetPosition) const;

    // Throws InferenceError (shapeMismatch) when the values do not fill the shape exactly.
    static std::shared_ptr<lumora::coreml::MLMultiArray> makeInt32Array(
        std::vector<std::int32_t> const& values, std::vector<std::int64_t> const& shape);
    // Every element in order as single precision (wider types narrowed, others converted).
    static std::vector<float> floatValues(lumora::coreml::MLMultiArray const& of);

    MandarinBertTokenizer const& tokenizer() const { return tokenizer_; }
    MandarinPolyphoneCatalog const& catalog() const { return catalog_; }
    std::int64_t maxLength() const { return maxLength_; }

private:
    std::shared_ptr<lumora::coreml::MLModel const> model_;
    MandarinBertTokenizer tokenizer_;
    MandarinPolyphoneCatalog catalog_;
    std::int64_t maxLength_;
};

} // namespace velquor
