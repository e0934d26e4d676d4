/*
 * Turns speaker embeddings into rho vectors by running the PldaRho model batch by batch, and
 * compares two such vectors by cosine. The list form of transform checks every length, runs the
 * warm-up prediction and then collects the rows of each batch in input order; the single form
 * wraps its embedding in a list of one and goes the same way. Errors of the warm-up are only
 * logged, while errors of a real batch end the whole call, so a caller gets a row for each
 * embedding or an exception.
 */
#include "engine/diarization/offline/PLDATransform.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/MLModel+Velquor.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

namespace velquor {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArrayDataType;

PLDATransform::PLDATransform(std::shared_ptr<lumora::coreml::MLModel const> pldaRhoModel, std::vector<double> psi)
    : pldaRhoModel_(std::move(pldaRhoModel))
    , psi_(std::move(psi))
    , memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
    , logger_("OfflinePLDA")
{
}

lumora::Task<std::vector<std::vector<double>>> PLDATransform::transform(
    std::vector<std::vector<float>> embeddings) const
{
    if (embeddings.empty()) {
        co_return {};
    }
    // The whole list is checked before the first prediction. transformBatch relies on this, as it
    // copies each embedding at its own length into a slot of 256 values.
    for (auto const& embedding : embeddings) {
        if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension) {
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension)
                + "-dim embeddings, got " + std::to_string(embedding.size()));
        }
    }
    // This runs on each call with a non-empty list, not just on the first one.
    co_await warmUp();
    std::vector<std::vector<double>> rows;
    rows.reserve(embeddings.size());
    auto const batch = static_cast<std::size_t>(maxBatchSize);
    // The last batch may be smaller: 70 embeddings are sent as 0 to 32, 32 to 64 and 64 to 70, the
    // end being exclusive.
    for (std::size_t start = 0; start < embeddings.size(); start += batch) {
        co_await lumora::checkCancellation();
        // transformBatch takes the list by reference. It is awaited at once, so the list in this
        // coroutine's frame outlives the call.
        auto batchRows = co_await transformBatch(embeddings, start, std::min(start + batch, embeddings.size()));
        for (auto& row : batchRows) {
            rows.push_back(std::move(row));
        }
    }
    co_return rows;
}

lumora::Task<std::vector<double>> PLDATransform::transform(std::vector<float> embedding) const
{
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension) {
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension)
            + "-dim embedding, got " + std::to_string(embedding.size()));
    }
    std::vector<std::vector<float>> one;
    one.push_back(std::move(embedding));
    // The list overload repeats the length check, but its message speaks of "embeddings"; the
    // check above runs first to give the singular wording.
    auto rows = co_await transform(std::move(one));
    co_return rows.empty() ? std::vector<double> {} : std::move(rows.front());
}

lumora::Task<void> PLDATransform::warmUp() const
{
    std::string failure;
    try {
        auto const buffer
            = memoryOptimizer_->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
                { 1, embeddingDimension }, MLMultiArrayDataType::float32);
        zeroElements(*buffer);
        auto const input = std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            ZeroCopyDiarizerFeatureProvider::Features { { "embeddings", MLFeatureValue::make(buffer) } });
        co_await compatPrediction(*pldaRhoModel_, input);
    } catch (lumora::CancelledError const&) {
        // Cancellation has to leave the warm-up before the general handler below can take it for a
        // model error and let the transform go on.
        throw;
    } catch (std::exception const& error) {
        // A failure here does not stop the transform: the prediction in transformBatch runs anyway
        // and reports its own error.
        failure = error.what();
    }
    if (!failure.empty()) {
        logger_.debug("PLDA warmup skipped due to error: " + failure);
    }
}

lumora::Task<std::vector<std::vector<double>>> PLDATransform::transformBatch(
    std::vector<std::vector<float>> const& embeddings, std::size_t begin, std::size_t end) const
{
    auto const count = static_cast<std::int64_t>(end - begin);
    if (count <= 0) {
        co_return {};
    }
    if (count > maxBatchSize) {
        throw OfflineDiarizationError::invalidBatchSize(
            "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(count));
    }
    // The array has exactly as many rows as the batch, so no padding reaches the model: a last
    // batch of 6 gives 6 × 256.
    auto const array = makeAlignedDiarizerArray({ count, embeddingDimension }, MLMultiArrayDataType::float32);
    auto* values = static_cast<float*>(array->dataPointer());
    for (std::int64_t i = 0; i < count; ++i) {
        auto const& embedding = embeddings[begin + static_cast<std::size_t>(i)];
        // memoryOffset turns the logical index of a row's first value into its place in the
        // buffer. The copy then fills the row without gaps, so the 256 values of a row must lie
        // next to each other in memory.
        std::copy(embedding.begin(), embedding.end(), values + array->memoryOffset(i * embeddingDimension));
    }
    auto const input = std::make_shared<ZeroCopyDiarizerFeatureProvider>(
        ZeroCopyDiarizerFeatureProvider::Features { { "embeddings", MLFeatureValue::make(array) } });
    auto const output = co_await compatPrediction(*pldaRhoModel_, input);
    auto const value = output ? output->featureValue("rho") : nullptr;
    if (!value || !value->multiArrayValue()) {
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    }
    auto const& rho = *value->multiArrayValue();
    auto const needed = count * rhoDimension;
    // A short output would be read past its end.
    if (rho.count() < needed) {
        throw OfflineDiarizationError::processingFailed("PldaRho model produced " + std::to_string(rho.count())
            + " rho values for " + std::to_string(count) + " embeddings, " + std::to_string(needed) + " expected");
    }
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        row.resize(static_cast<std::size_t>(rhoDimension));
        // The output is read as rows of 128 values, one after the other: value 5 of the third
        // embedding is at 2 * 128 + 5 = 261.
        for (std::int64_t d = 0; d < rhoDimension; ++d) {
            // Through the array's own element type: a float32 value widens exactly.
            row[static_cast<std::size_t>(d)] = rho.value(i * rhoDimension + d);
        }
    }
    co_return rows;
}

double PLDATransform::score(std::vector<double> const& a, std::vector<double> const& b)
{
    if (static_cast<std::int64_t>(a.size()) != rhoDimension || a.size() != b.size()) {
        return 0;
    }
    auto const dot = std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
    auto const aa = std::inner_product(a.begin(), a.end(), a.begin(), 0.0);
    auto const bb = std::inner_product(b.begin(), b.end(), b.begin(), 0.0);
    // The roots are taken before the product, as the product of two large squared lengths could
    // overflow where the product of the lengths does not. For squared lengths 25 and 25 and a dot
    // product of 24 the score is 24 / 25 = 0.96.
    auto const denominator = std::sqrt(bb) * std::sqrt(aa);
    // Written as a negation so that a NaN denominator also gives 0.
    if (!(denominator > 0)) {
        return 0;
    }
    return dot / denominator;
}

} // namespace velquor
