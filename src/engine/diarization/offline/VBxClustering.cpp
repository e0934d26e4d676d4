/*
 * Refines a first assignment of embeddings to speakers by variational Bayes iterations over their
 * PLDA features. cluster turns the starting labels into a flat responsibility matrix, hands it to
 * runVBx with the features and the variance diagonal, and reads hard labels off the result. runVBx
 * alternates between estimating each speaker from the responsibilities and computing the
 * responsibilities from the speakers, until the ELBO settles or the iterations run out. An
 * ASRError on the way is logged and leaves the starting assignment as the result. Matrices are
 * stored row by row, one row per embedding or per speaker.
 */
#include "engine/diarization/offline/VBxClustering.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/foundation/NumberText.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace velquor {

namespace {

using VBxMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using VBxVector = Eigen::VectorXd;

constexpr std::int64_t vbxLargestSize = std::numeric_limits<std::int32_t>::max();
// The natural logarithm of 2π, used in the Gaussian log density.
constexpr double logTwoPi = 1.8378770664093453;

void checkVBxSize(std::int64_t size, char const* what)
{
    if (size < 0 || size > vbxLargestSize) {
        throw ASRError::processingFailed(std::string(what) + " exceeds supported range");
    }
}

// NaN fails the first comparison, so it counts as not positive.
bool positiveFinite(double value) { return value > 0 && std::isfinite(value); }

// The largest value of a row, NaN when any value is NaN.
double rowMaximum(double const* row, std::int64_t width)
{
    auto maximum = -std::numeric_limits<double>::infinity();
    for (std::int64_t k = 0; k < width; ++k) {
        // std::max(maximum, NaN) would return maximum and hide the NaN. Returned from here, it
        // makes the sum in softmaxRow NaN, which selects the uniform row.
        if (std::isnan(row[k])) {
            return row[k];
        }
        maximum = std::max(maximum, row[k]);
    }
    return maximum;
}

// Replaces `row` by the softmax of `values`, or by 1/width everywhere when its sum is not a positive finite number.
// Returns the row's log normaliser: max + ln(sum), or the max alone for a uniform row.
double softmaxRow(double const* values, double* row, std::int64_t width)
{
    auto const maximum = rowMaximum(values, width);
    double sum = 0;
    for (std::int64_t k = 0; k < width; ++k) {
        // After the subtraction the largest exponent is 0, so exp cannot overflow and a finite row
        // has a sum of at least 1. Values 7 and 0 give 1 and 0.00091, and after division 0.99909
        // and 0.00091.
        row[k] = std::exp(values[k] - maximum);
        sum += row[k];
    }
    if (!positiveFinite(sum)) {
        std::fill(row, row + width, 1.0 / static_cast<double>(width));
        return maximum;
    }
    for (std::int64_t k = 0; k < width; ++k) {
        row[k] /= sum;
    }
    return maximum + std::log(sum);
}

std::string histogramText(std::map<std::int64_t, std::int64_t> const& histogram)
{
    if (histogram.empty()) {
        return "[:]";
    }
    std::string text = "[";
    for (auto const& [label, count] : histogram) {
        if (text.size() > 1) {
            text += ", ";
        }
        text += std::to_string(label) + ": " + std::to_string(count);
    }
    return text + "]";
}

} // namespace

VBxClustering::VBxClustering(
    OfflineDiarizerConfig config, PLDATransform pldaTransform, AppLogger logger, lumora::Signposter signposter)
    : config_(std::move(config))
    , pldaTransform_(std::move(pldaTransform))
    , logger_(std::move(logger))
    , signposter_(std::move(signposter))
{
}

VBxOutput VBxClustering::cluster(
    std::vector<std::vector<double>> const& features, std::vector<std::int64_t> const& initialLabels) const
{
    auto const n = features.size();
    if (n == 0) {
        return {};
    }
    auto const dimension = features.front().size();
    if (dimension == 0) {
        logger_.error("VBx received empty feature vectors");
        return {};
    }
    auto const interval = signposter_.beginInterval("VBx Clustering Algorithm");

    auto phi = pldaTransform_.psi();
    if (phi.size() != dimension) {
        logger_.warning("PLDA psi dimension (" + std::to_string(phi.size()) + ") mismatches rho dimension ("
            + std::to_string(dimension) + "); falling back to identity");
        // With ones the scaling in runVBx has no effect, and rho equals the features.
        phi.assign(dimension, 1.0);
    }

    std::map<std::int64_t, std::int64_t> histogram;
    for (auto const label : initialLabels) {
        ++histogram[label];
    }
    // The cluster count is the number of distinct labels, not the largest label plus one. Labels
    // should therefore run from 0 to k - 1 without gaps: for 0, 2 and 5, k is 3 and label 5 is
    // clamped to column 2, which label 2 already uses.
    auto const k = std::max<std::int64_t>(1, static_cast<std::int64_t>(histogram.size()));
    logger_.debug("VBx warm start clusters: " + std::to_string(k) + " histogram: " + histogramText(histogram));

    auto const width = static_cast<std::size_t>(k);
    std::vector<double> gamma(n * width, 0.0);
    if (initialLabels.empty()) {
        std::fill(gamma.begin(), gamma.end(), 1.0 / static_cast<double>(k));
    } else {
        // With fewer labels than embeddings the remaining rows stay all zero; the smoothing in
        // runVBx turns them into uniform rows.
        for (std::size_t j = 0; j < n && j < initialLabels.size(); ++j) {
            auto const column = std::clamp<std::int64_t>(initialLabels[j], 0, k - 1);
            gamma[j * width + static_cast<std::size_t>(column)] = 1.0;
        }
    }

    std::vector<double> pi;
    std::vector<double> elbos;
    try {
        if (initialLabels.size() > n) {
            throw ASRError::processingFailed("VBx label count (" + std::to_string(initialLabels.size())
                + ") exceeds frame count (" + std::to_string(n) + ")");
        }
        std::vector<double> flat;
        flat.reserve(n * dimension);
        for (auto const& feature : features) {
            if (feature.size() != dimension) {
                throw ASRError::processingFailed("VBx feature vectors differ in length (" + std::to_string(dimension)
                    + " and " + std::to_string(feature.size()) + ")");
            }
            flat.insert(flat.end(), feature.begin(), feature.end());
        }
        // gamma is passed by value, so runVBx works on a copy. If it throws, gamma here still
        // holds the starting assignment.
        auto result = runVBx(flat, static_cast<std::int64_t>(n), static_cast<std::int64_t>(dimension), phi, gamma, k,
            config_.vbx.convergenceTolerance, config_.clustering.warmStartFa, config_.clustering.warmStartFb, 7.0,
            config_.vbx.maxIterations);
        gamma = std::move(result.gamma);
        pi = std::move(result.pi);
        elbos = std::move(result.elbos);
    } catch (ASRError const& error) {
        logger_.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
        // After a failure the hard labels below come from the starting assignment, with equal
        // priors and no ELBO values; the caller sees no exception.
        pi.assign(width, 1.0 / static_cast<double>(k));
        elbos.clear();
    }

    auto gammaRows = rows(gamma, n, width);
    std::vector<std::int64_t> hard;
    hard.reserve(n);
    for (auto const& row : gammaRows) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < row.size(); ++c) {
            // The strict comparison gives ties to the lowest index, so a uniform row is labelled
            // 0.
            if (row[c] > row[best]) {
                best = c;
            }
        }
        hard.push_back(static_cast<std::int64_t>(best));
    }

    if (!pi.empty()) {
        auto const [low, high] = std::minmax_element(pi.begin(), pi.end());
        logger_.debug("VBx mixture weights – min: " + shortestDoubleText(*low) + ", max: " + shortestDoubleText(*high)
            + ", count: " + std::to_string(k));
    } else {
        logger_.debug("VBx mixture weights unavailable");
    }

    VBxOutput output;
    output.gamma = std::move(gammaRows);
    output.pi = std::move(pi);
    output.hardClusters = { std::move(hard) };
    output.numClusters = k;
    output.elbos = std::move(elbos);
    return output;
}

VBxClustering::Iterations VBxClustering::runVBx(std::vector<double> const& features, std::int64_t frameCount,
    std::int64_t dimension, std::vector<double> const& phi, std::vector<double> gamma, std::int64_t speakerCount,
    double tolerance, double fa, double fb, double smoothing, std::int64_t maxIterations)
{
    // These checks come before the products below: each size fits in 31 bits, so a product of two
    // fits in 64 bits without overflow.
    checkVBxSize(frameCount, "VBx frame count");
    checkVBxSize(speakerCount, "VBx speaker count");
    checkVBxSize(dimension, "VBx feature dimension");
    // Dividing the limit tests the product without computing it.
    if (speakerCount > 0 && dimension > vbxLargestSize / speakerCount) {
        throw ASRError::processingFailed("VBx speaker count times feature dimension exceeds supported range");
    }
    if (speakerCount < 1 || static_cast<std::int64_t>(features.size()) != frameCount * dimension
        || static_cast<std::int64_t>(gamma.size()) != frameCount * speakerCount
        || static_cast<std::int64_t>(phi.size()) < dimension) {
        throw ASRError::processingFailed("VBx buffers do not match the frame count, dimension and speaker count");
    }
    auto const n = static_cast<Eigen::Index>(frameCount);
    auto const d = static_cast<Eigen::Index>(dimension);
    auto const k = static_cast<Eigen::Index>(speakerCount);
    auto const uniform = 1.0 / static_cast<double>(speakerCount);

    // The map is a view of gamma, so each update of the responsibilities writes into gamma itself,
    // and moving gamma out at the end returns them.
    Eigen::Map<VBxMatrix> responsibilities(gamma.data(), n, k);
    std::vector<double> scaled(static_cast<std::size_t>(k));
    // Softens a one-hot start so that no speaker begins at exactly zero. With smoothing 7 and
    // three speakers, the row 1, 0, 0 becomes about 0.9982, 0.0009, 0.0009. A negative smoothing
    // leaves the rows as they came.
    if (smoothing >= 0) {
        for (Eigen::Index t = 0; t < n; ++t) {
            auto* row = responsibilities.row(t).data();
            for (Eigen::Index c = 0; c < k; ++c) {
                scaled[static_cast<std::size_t>(c)] = smoothing * row[c];
            }
            softmaxRow(scaled.data(), row, k);
        }
    }
    // Rows that went through the softmax already sum to 1; this step matters when the smoothing
    // was skipped, and makes a row without weight uniform.
    for (Eigen::Index t = 0; t < n; ++t) {
        auto const sum = responsibilities.row(t).sum();
        if (positiveFinite(sum)) {
            responsibilities.row(t) /= sum;
        } else {
            responsibilities.row(t).setConstant(uniform);
        }
    }
    VBxVector pi = VBxVector::Constant(k, uniform);

    Eigen::Map<VBxMatrix const> x(features.data(), n, d);
    Eigen::RowVectorXd phiC(d);
    for (Eigen::Index i = 0; i < d; ++i) {
        // The floor keeps the square root real and above zero when a variance is zero or negative.
        phiC[i] = std::max(phi[static_cast<std::size_t>(i)], 1e-12);
    }
    Eigen::RowVectorXd const sqrtPhi = phiC.array().sqrt();
    VBxMatrix const rho = x.array().rowwise() * sqrtPhi.array();
    // The log density of each embedding under a standard normal distribution. It is the same for
    // all speakers, so it cancels out of the responsibilities and only shifts the ELBO.
    VBxVector const g = -0.5 * (x.array().square().rowwise().sum() + static_cast<double>(d) * logTwoPi);

    std::vector<double> elbos;
    elbos.reserve(static_cast<std::size_t>(std::max<std::int64_t>(maxIterations, 1)));
    // Without iterations the result is the smoothed and normalised start with equal priors.
    if (maxIterations <= 0) {
        return { std::move(gamma), std::vector<double>(pi.data(), pi.data() + k), {} };
    }

    auto const ratio = fa / fb;
    VBxVector counts(k);
    VBxMatrix invL(k, d);
    VBxMatrix f(k, d);
    VBxMatrix alpha(k, d);
    VBxVector q(k);
    VBxMatrix logP(n, k);
    std::vector<double> logPi(static_cast<std::size_t>(k));
    std::vector<double> shifted(static_cast<std::size_t>(k));
    auto previous = std::numeric_limits<double>::lowest();
    for (std::int64_t iteration = 0; iteration < maxIterations; ++iteration) {
        // The column sums are the soft number of embeddings held by each speaker.
        counts.noalias() = responsibilities.transpose() * VBxVector::Ones(n);
        for (Eigen::Index c = 0; c < k; ++c) {
            for (Eigen::Index i = 0; i < d; ++i) {
                // This is the variance of the speaker's estimate in one dimension. With ratio 1
                // and phi 1, a speaker holding 9 embeddings gets 1 / 10 = 0.1, while one holding
                // none keeps the prior variance 1. For a ratio of zero or more the denominator is
                // at least 1, and the guard has no effect.
                auto const denominator = 1 + ratio * counts[c] * phiC[i];
                invL(c, i) = denominator <= 1e-12 ? 1e12 : 1 / denominator;
            }
        }
        f.noalias() = responsibilities.transpose() * rho;
        // The mean of each speaker's estimate, drawn towards zero when there is little data. In
        // the case above, 9 embeddings of value 2 sum to 18 and give 0.1 * 18 = 1.8 instead of 2.
        alpha = ratio * invL.array() * f.array();
        // The expected square of a speaker's mean is its variance plus its squared estimate, here
        // 0.1 + 1.8² = 3.34, weighted by phi and summed over the dimensions.
        q = ((invL.array() + alpha.array().square()).rowwise() * phiC.array()).rowwise().sum();
        // Computed for the whole matrix before the loop below overwrites the responsibilities.
        logP.noalias() = rho * alpha.transpose();
        for (Eigen::Index c = 0; c < k; ++c) {
            // The floor keeps the logarithm finite for a speaker whose prior has fallen to zero;
            // its score is then lowered by about 18.4.
            logPi[static_cast<std::size_t>(c)] = std::log(std::max(pi[c], 1e-8));
        }
        double frames = 0;
        for (Eigen::Index t = 0; t < n; ++t) {
            for (Eigen::Index c = 0; c < k; ++c) {
                // The score of speaker c for embedding t: the log likelihood scaled by fa, plus
                // the log prior from the previous iteration. fa weighs the data against the prior,
                // as it does not scale logPi.
                shifted[static_cast<std::size_t>(c)]
                    = fa * (logP(t, c) - 0.5 * q[c] + g[t]) + logPi[static_cast<std::size_t>(c)];
            }
            // The softmax writes the new responsibilities in place and returns the row's log
            // normaliser; their sum is the data part of the ELBO.
            frames += softmaxRow(shifted.data(), responsibilities.row(t).data(), k);
        }
        // The counts are taken again from the new responsibilities, so each prior becomes the
        // share of embeddings its speaker now holds.
        counts.noalias() = responsibilities.transpose() * VBxVector::Ones(n);
        auto const total = counts.sum();
        if (positiveFinite(total)) {
            pi = counts / total;
        } else {
            pi.setConstant(uniform);
        }
        // The second term is a penalty, minus fb times the divergence of the speaker estimates
        // from a standard normal prior. It is zero where invL is 1 and alpha is 0, as for a
        // speaker without embeddings.
        auto const elbo = frames
            + (fb / 2)
                * (invL.array().log().sum() - invL.sum() - alpha.array().square().sum() + static_cast<double>(k * d));
        elbos.push_back(elbo);
        // The first round has no earlier ELBO to compare with. The absolute difference means that
        // a small drop also ends the loop, while a NaN fails the comparison and lets it run up to
        // maxIterations.
        if (iteration > 0 && std::abs(elbo - previous) < tolerance) {
            break;
        }
        previous = elbo;
    }
    return { std::move(gamma), std::vector<double>(pi.data(), pi.data() + k), std::move(elbos) };
}

std::vector<std::vector<double>> VBxClustering::rows(
    std::vector<double> const& flat, std::size_t count, std::size_t width)
{
    std::vector<std::vector<double>> result;
    result.reserve(count);
    for (std::size_t r = 0; r < count; ++r) {
        // Both ends are capped at the size of the flat buffer, so a buffer that is too short gives
        // short or empty rows instead of a read past its end.
        auto const begin = std::min(flat.size(), r * width);
        auto const end = std::min(flat.size(), begin + width);
        result.emplace_back(
            flat.begin() + static_cast<std::ptrdiff_t>(begin), flat.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return result;
}

} // namespace velquor
