#pragma once

#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace velquor {

// Projects 256-value speaker embeddings into the 128-value PLDA space ("rho") where VBx clusters, through the
// PldaRho model in batches of at most 32, and keeps the PLDA across-class variance diagonal psi that VBx reads as
// Phi. Immutable; the transform must outlive the tasks it returns. Copies share one tensor pool.
class PLDATransform {
public:
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t maxBatchSize = 32;

    PLDATransform(std::shared_ptr<lumora::coreml::MLModel const> pldaRhoModel, std::vector<double> psi);

    std::vector<double> const& phiParameters() const { return psi_; }
    std::vector<double> const& psi() const { return psi_; }
    std::shared_ptr<lumora::coreml::MLModel const> const& pldaRhoModel() const { return pldaRhoModel_; }

    // One rho vector per embedding, in order; none (and no prediction) for no embeddings. Throws
    // OfflineDiarizationError: invalidConfiguration for an embedding of another length (before any prediction),
    // processingFailed when the model gives no "rho" or fewer than count x 128 values; the model's and the
    // allocation's errors unchanged; CancelledError, checked before every batch.
    lumora::Task<std::vector<std::vector<double>>> transform(std::vector<std::vector<float>> embeddings) const;
    // The same for one embedding (its length error says "embedding").
    lumora::Task<std::vector<double>> transform(std::vector<float> embedding) const;

    // The cosine of two rho vectors; 0 unless the first holds 128 values and the second as many, or when either is
    // zero.
    static double score(std::vector<double> const& a, std::vector<double> const& b);

private:
    lumora::Task<void> warmUp() const;
    lumora::Task<std::vector<std::vector<double>>> transformBatch(
        std::vector<std::vector<float>> const& embeddings, std::size_t begin, std::size_t end) const;

    std::shared_ptr<lumora::coreml::MLModel const> pldaRhoModel_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    AppLogger logger_;
};

} // namespace velquor
