#pragma once

#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/diarization/offline/PLDATransform.hpp"
#include "engine/diarization/offline/SpeakerCountConstraints.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/log/Signposter.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velquor {

// Refines the agglomerative warm start of a recording's speaker embeddings by variational Bayes over their PLDA
// features (no transitions between frames), then meets the caller's speaker-count bounds by k-means when needed.
class VBxClustering {
public:
    // The iterations' result, row-major: gamma N x K, pi K, one ELBO per iteration run.
    struct Iterations {
        std::vector<double> gamma;
        std::vector<double> pi;
        std::vector<double> elbos;
    };

    // The category of the stage's logger, beside the other offline stages' "OfflinePLDA" and "OfflineAHC".
    static constexpr char const* loggerCategory = "OfflineVBx";

    VBxClustering(
        OfflineDiarizerConfig config, PLDATransform pldaTransform, AppLogger logger, lumora::Signposter signposter);

    // Responsibilities, priors, ELBOs and one row of hard labels for the features (one per embedding) and their
    // warm-start labels 0 ... K - 1. Never throws: sizes the iterations cannot take (beyond 32 bits, features of
    // unequal lengths, more labels than features) are logged and give back the warm start with uniform priors.
    VBxOutput cluster(
        std::vector<std::vector<double>> const& features, std::vector<std::int64_t> const& initialLabels) const;

    // The same, then, when the clusters that kept a prior above 1e-7 number outside the bounds, k-means of the
    // embeddings (those the warm start clustered, in the same order) to the nearest allowed count.
    VBxOutput cluster(std::vector<std::vector<double>> const& features,
        std::vector<std::vector<double>> const& embeddings, std::vector<std::int64_t> const& initialLabels,
        std::optional<SpeakerCountConstraints> const& constraints) const;

    // The variational Bayes iterations over flat row-major features (frameCount x dimension) and initial
    // responsibilities (frameCount x speakerCount), with Phi of at least `dimension` entries. Throws ASRError
    // (processingFailed) for a count beyond the signed 32-bit range, a speakerCount x dimension beyond it, or buffers
    // of other sizes.
    static Iterations runVBx(std::vector<double> const& features, std::int64_t frameCount, std::int64_t dimension,
        std::vector<double> const& phi, std::vector<double> gamma, std::int64_t speakerCount, double tolerance,
        double fa, double fb, double smoothing, std::int64_t maxIterations);

    // `count` rows of `width` values of a flat row-major buffer (rows past its end are cut short).
    static std::vector<std::vector<double>> rows(std::vector<double> const& flat, std::size_t count, std::size_t width);

    OfflineDiarizerConfig const& config() const { return config_; }
    PLDATransform const& pldaTransform() const { return pldaTransform_; }

private:
    OfflineDiarizerConfig config_;
    PLDATransform pldaTransform_;
    AppLogger logger_;
    lumora::Signposter signposter_;
};

} // namespace velquor
