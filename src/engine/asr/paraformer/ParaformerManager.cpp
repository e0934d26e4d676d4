/*
 * Turns a waveform into text by running four models in turn under one lock: preprocessor, encoder,
 * cifAlphas and decoder. The frame count is cut once, after the preprocessor, and then travels
 * through the later steps to bound what is read from model outputs that may hold padding rows. The
 * encoder rows are used twice: integrateAndFire combines them with the weights into token
 * embeddings, and the decoder receives them again beside those embeddings. The number of fired
 * embeddings, not an end token, settles how many decoder rows are read for text.
 */
#include "engine/asr/paraformer/ParaformerManager.hpp"

#include "engine/asr/detail/OfflineRecognition.hpp"
#include "engine/asr/paraformer/ParaformerCif.hpp"
#include "engine/asr/paraformer/ParaformerConfig.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/vocabulary/CtcDecoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

AppLogger const& paraformerLogger()
{
    static AppLogger const value("ParaformerManager");
    return value;
}

// [1, rows, 512] float32 zeros with `values` at its start.
std::shared_ptr<MLMultiArray> paddedRows(std::span<float const> values, std::int64_t rows)
{
    // `values` must not exceed rows * encoderDim floats, because the copy takes its length from
    // `values` alone. transcribe keeps this by cutting frames and tokens to the same limits that
    // runDecoder passes as `rows`. Three embeddings fill the first 3 * 512 = 1536 floats.
    auto array = MLMultiArray::make({ 1, rows, ParaformerConfig::encoderDim }, MLMultiArrayDataType::float32);
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!values.empty()) {
        std::memcpy(array->dataPointer(), values.data(), values.size_bytes());
    }
    return array;
}

// Lowest id on a tie; a row of NaN gives id 0, which has no text.
std::int64_t paraformerBestId(std::span<float const> scores)
{
    std::int64_t best = 0;
    // Starting below every finite score lets negative scores win: -3, -1, -1 gives id 1.
    // Comparisons with NaN are false, so a NaN among real scores is passed over.
    float bestScore = -std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < scores.size(); ++j) {
        if (scores[j] > bestScore) {
            bestScore = scores[j];
            best = static_cast<std::int64_t>(j);
        }
    }
    return best;
}

std::string textOf(MLMultiArray const& logits, std::int64_t tokens, ParaformerModels const& models)
{
    // The shape is checked before a row is touched. Rows beyond `tokens` are allowed and ignored,
    // since the decoder input is padded to a fixed token count.
    detail::requireExactRank(logits, 3, "Paraformer decoder output");
    detail::requireAtLeast(logits.shape()[1], tokens, "Paraformer decoder output holds", "rows");
    detail::requireAtLeast(logits.shape()[2], 1, "Paraformer decoder output rows hold", "values");
    detail::RowReader const rows(logits);
    std::vector<float> scratch;
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < tokens; ++i) {
        auto const id = paraformerBestId(rows.row(i, scratch));
        // No end of decoding at the end id: every fired position is read.
        if (id != ParaformerConfig::blankId && id != ParaformerConfig::sosId && id != ParaformerConfig::eosId) {
            // Equal neighbours are both kept, as each row belongs to its own fired embedding: rows
            // giving 7, 7 push two ids.
            ids.push_back(id);
        }
    }
    return decodeCtcTokenIds(ids, models.vocabulary);
}

} // namespace

ParaformerManager::ParaformerManager(ParaformerModels models)
    : models_(std::move(models))
{
}

lumora::Task<std::unique_ptr<ParaformerManager>> ParaformerManager::load(
    ParaformerPrecision precision, DownloadProgressHandler progressHandler)
{
    auto const folder = co_await ParaformerModels::download(precision, false, std::move(progressHandler));
    // The precision must match the one downloaded, because it selects the encoder and decoder file
    // names looked up in the folder.
    co_return std::make_unique<ParaformerManager>(ParaformerModels::load(folder, precision));
}

std::string ParaformerManager::transcribe(std::filesystem::path const& audioURL)
{
    auto const samples = AudioConverter().resampleAudioFile(audioURL);
    // The lock is taken in the called overload. Taking it here too would deadlock, as std::mutex
    // is not recursive.
    return transcribe(std::span<float const>(samples));
}

std::string ParaformerManager::transcribe(std::span<float const> audio)
{
    std::lock_guard const lock(mutex_);
    auto const features = runPreprocessor(audio);
    // Must come before shape()[1] is read as the frame count.
    detail::requireRank(*features, 2, "Paraformer preprocessor output");
    auto frames = features->shape()[1];
    // Cutting before the encoder gives all later steps the same count, and the decoder's `enc`
    // input has just this many rows. With 600 frames, the last 88 are dropped.
    if (frames > ParaformerConfig::decoderEncFrames) {
        paraformerLogger().warning("audio too long (" + std::to_string(frames) + " frames); truncating to "
            + std::to_string(ParaformerConfig::decoderEncFrames));
        frames = ParaformerConfig::decoderEncFrames;
    }

    auto const encoderOutput = runEncoder(*features, frames);
    detail::requireExactRank(*encoderOutput, 3, "Paraformer encoder output");
    detail::requireAtLeast(encoderOutput->shape()[1], frames, "Paraformer encoder output holds", "rows");
    detail::requireAtLeast(
        encoderOutput->shape()[2], ParaformerConfig::encoderDim, "Paraformer encoder output rows hold", "values");
    // Hands over a copy of the shared pointer, since the encoder rows are read again below.
    auto const weights = runCifAlphas(encoderOutput, frames);

    // A flat copy of the real frames without the padding rows, read by both the integrator and the
    // decoder. Frame 2 starts at value 2 * 512 = 1024.
    std::vector<float> frameVectors(static_cast<std::size_t>(frames * ParaformerConfig::encoderDim));
    detail::RowReader const rows(*encoderOutput);
    for (std::int64_t i = 0; i < frames; ++i) {
        rows.read(i,
            std::span(frameVectors)
                .subspan(static_cast<std::size_t>(i * ParaformerConfig::encoderDim), ParaformerConfig::encoderDim));
    }

    auto fired = integrateAndFire(frameVectors, ParaformerConfig::encoderDim, weights).embeddings;
    // The cut must precede the flattening below, because paddedRows would otherwise copy past the
    // decoder's token rows. The earliest tokens stay: 130 fired leaves the first 128.
    if (fired.size() > ParaformerConfig::decoderMaxTokens) {
        paraformerLogger().warning("too many tokens (" + std::to_string(fired.size()) + " fired); truncating to "
            + std::to_string(ParaformerConfig::decoderMaxTokens));
        fired.resize(ParaformerConfig::decoderMaxTokens);
    }
    // Nothing fired means empty text, and the decoder is not run.
    if (fired.empty()) {
        return {};
    }
    // Lays the embeddings end to end in firing order, so token i begins at value i * encoderDim,
    // the layout paddedRows copies as it stands.
    std::vector<float> embeddings;
    embeddings.reserve(fired.size() * ParaformerConfig::encoderDim);
    for (auto const& embedding : fired) {
        embeddings.insert(embeddings.end(), embedding.begin(), embedding.end());
    }
    auto const tokens = static_cast<std::int64_t>(fired.size());
    auto const logits = runDecoder(frameVectors, frames, embeddings, tokens);
    return textOf(*logits, tokens, models_);
}

std::shared_ptr<MLMultiArray> ParaformerManager::runPreprocessor(std::span<float const> audio)
{
    auto const result = detail::predict(
        *models_.preprocessor, { { "waveform", detail::scaledWaveform(audio, ParaformerConfig::waveformScale) } });
    return detail::requireOutput(*result, "features", "Paraformer preprocessor produced no `features`");
}

std::shared_ptr<MLMultiArray> ParaformerManager::runEncoder(MLMultiArray const& features, std::int64_t frames)
{
    // The encoder input is padded to a bucket size, so `speech_lengths` carries the real frame
    // count beside it.
    auto const bucket = ParaformerConfig::pickEncoderBucket(frames);
    auto speech = detail::paddedFeatures(
        features, frames, bucket, ParaformerConfig::featureDim, "Paraformer preprocessor output");
    auto const result = detail::predict(*models_.encoder,
        { { "speech", std::move(speech) },
            { "speech_lengths", detail::int32Scalar(static_cast<std::int32_t>(frames)) } });
    return detail::requireOutput(*result, "enc_out", "Paraformer encoder produced no `enc_out`");
}

std::vector<float> ParaformerManager::runCifAlphas(std::shared_ptr<MLMultiArray> encoderOutput, std::int64_t frames)
{
    auto const result = detail::predict(*models_.cifAlphas, { { "enc_out", std::move(encoderOutput) } });
    auto const alphas = detail::requireOutput(*result, "alphas", "Paraformer CifAlphas produced no `alphas`");
    detail::requireExactRank(*alphas, 2, "Paraformer CifAlphas output");
    detail::requireAtLeast(alphas->shape()[1], frames, "Paraformer CifAlphas output holds", "weights");
    // Takes the first `frames` weights and leaves out those of padding rows, so that weight i
    // belongs to row i of frameVectors.
    std::vector<float> weights(static_cast<std::size_t>(frames));
    std::array<std::int64_t, 2> index { 0, 0 };
    for (std::int64_t i = 0; i < frames; ++i) {
        index[1] = i;
        weights[static_cast<std::size_t>(i)] = static_cast<float>(alphas->value(index));
    }
    return weights;
}

std::shared_ptr<MLMultiArray> ParaformerManager::runDecoder(
    std::span<float const> frameVectors, std::int64_t frames, std::span<float const> embeddings, std::int64_t tokens)
{
    // Both sequences are padded to fixed row counts, and `elen` and `tn` tell the model where the
    // real rows end. For 300 frames and 40 tokens the inputs have 512 and 128 rows, with lengths
    // 300 and 40.
    auto const result = detail::predict(*models_.decoder,
        { { "enc", paddedRows(frameVectors, ParaformerConfig::decoderEncFrames) },
            { "elen", detail::int32Scalar(static_cast<std::int32_t>(frames)) },
            { "ac", paddedRows(embeddings, ParaformerConfig::decoderMaxTokens) },
            { "tn", detail::int32Scalar(static_cast<std::int32_t>(tokens)) } });
    return detail::requireOutput(*result, "logits", "Paraformer decoder produced no `logits`");
}

} // namespace velquor
