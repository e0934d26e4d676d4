/*
 * Recognises speech in two model runs: the preprocessor makes features, the encoder scores ids for
 * each output frame, and decode collapses the best ids into text. transcribe on samples takes the
 * lock and runs these steps in order; the steps themselves take no lock. EncoderOutput carries the
 * logits with the number of rows worth decoding, because the array may also hold rows that come
 * from padding. The language and text-normalisation ids are fixed at construction and go into each
 * encoder run.
 */
#include "engine/asr/sensevoice/SenseVoiceManager.hpp"

#include "engine/asr/detail/OfflineRecognition.hpp"
#include "engine/asr/detail/SpaceTrim.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/vocabulary/CtcDecoding.hpp"

#include <algorithm>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;

AppLogger const& senseVoiceLogger()
{
    static AppLogger const value("SenseVoiceManager");
    return value;
}

// The first id of the largest score: a later id wins only when strictly greater, so equal scores give the blank.
std::int64_t senseVoiceBestId(std::span<float const> scores)
{
    std::int64_t best = 0;
    for (std::size_t j = 1; j < scores.size(); ++j) {
        if (scores[j] > scores[static_cast<std::size_t>(best)]) {
            best = static_cast<std::int64_t>(j);
        }
    }
    return best;
}

} // namespace

SenseVoiceManager::SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm)
    : models_(std::move(models))
    , language_(language)
    , textNorm_(textNorm)
{
}

lumora::Task<std::unique_ptr<SenseVoiceManager>> SenseVoiceManager::load(
    SenseVoiceEncoderPrecision precision, DownloadProgressHandler progressHandler)
{
    auto const folder = co_await SenseVoiceModels::download(precision, false, std::move(progressHandler));
    co_return std::make_unique<SenseVoiceManager>(SenseVoiceModels::load(folder, precision),
        SenseVoiceConfig::defaultLanguage, SenseVoiceConfig::defaultTextNorm);
}

std::string SenseVoiceManager::transcribe(std::filesystem::path const& audioURL)
{
    auto const samples = AudioConverter().resampleAudioFile(audioURL);
    // The samples outlive this call, which just borrows them. The lock is taken inside it, so file
    // conversion runs unlocked and can overlap another transcription.
    return transcribe(std::span<float const>(samples));
}

std::string SenseVoiceManager::transcribe(std::span<float const> audio)
{
    std::lock_guard const lock(mutex_);
    auto const features = runPreprocessor(audio);
    return decode(runEncoder(*features));
}

std::string SenseVoiceManager::removeTags(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '|') {
            // The tag's closing bar is the first bar after the opening one; a bar not followed by '>' means no tag
            // starts here. The search stops at that bar, so the scan stays linear.
            auto const bar = text.find('|', i + 2);
            if (bar != std::string_view::npos && bar + 1 < text.size() && text[bar + 1] == '>') {
                // Scanning resumes after the '>', and text already kept is not looked at again.
                // Pieces that join up around a removed tag therefore stay: "<<|x|>|y|>" becomes
                // "<|y|>".
                i = bar + 2;
                continue;
            }
        }
        // When no tag starts here, just this one character is kept, so a real tag further on is
        // still found: "a<|b<|en|>c" gives "a<|bc".
        kept.push_back(text[i]);
        ++i;
    }
    return kept;
}

std::shared_ptr<MLMultiArray> SenseVoiceManager::runPreprocessor(std::span<float const> audio)
{
    auto const result = detail::predict(
        *models_.preprocessor, { { "waveform", detail::scaledWaveform(audio, SenseVoiceConfig::waveformScale) } });
    return detail::requireOutput(*result, "features", "SenseVoice preprocessor produced no `features`");
}

SenseVoiceManager::EncoderOutput SenseVoiceManager::runEncoder(MLMultiArray const& features)
{
    detail::requireRank(features, 2, "SenseVoice preprocessor output");
    auto frames = features.shape()[1];
    if (frames > SenseVoiceConfig::maxFrames) {
        senseVoiceLogger().warning("Audio exceeds max length; truncating " + std::to_string(frames) + " \u2192 "
            + std::to_string(SenseVoiceConfig::maxFrames) + " frames");
        frames = SenseVoiceConfig::maxFrames;
    }
    // After the cut above, frames is at most 1800, so a bucket that fits exists. With 300 frames
    // the input is padded to 512 and `speech_lengths` stays 300.
    auto const bucket = SenseVoiceConfig::pickBucket(frames);
    auto speech = detail::paddedFeatures(
        features, frames, bucket, SenseVoiceConfig::featureDim, "SenseVoice preprocessor output");
    auto const result = detail::predict(*models_.encoder,
        { { "speech", std::move(speech) }, { "speech_lengths", detail::int32Scalar(static_cast<std::int32_t>(frames)) },
            { "language", detail::int32Scalar(language_) }, { "textnorm", detail::int32Scalar(textNorm_) } });
    // The tag frames precede the audio frames in the output and have to be counted too: 300 audio
    // frames mean 304 rows to decode.
    return { detail::requireOutput(*result, "ctc_logits", "SenseVoice encoder produced no `ctc_logits`"),
        frames + SenseVoiceConfig::numQueryTokens };
}

std::string SenseVoiceManager::decode(EncoderOutput const& output)
{
    auto const& logits = *output.logits;
    detail::requireExactRank(logits, 3, "SenseVoice encoder output");
    detail::requireAtLeast(logits.shape()[2], 1, "SenseVoice encoder output rows hold", "values");
    // Guards against reading past the array when the model returns fewer rows than decodeLength;
    // surplus rows are left unread.
    auto const decoded = std::min(logits.shape()[1], output.decodeLength);
    detail::RowReader const rows(logits);
    std::vector<float> scratch;
    std::vector<std::int64_t> ids;
    // No id is negative, so the first row cannot be mistaken for a repeat.
    std::int64_t previous = -1;
    for (std::int64_t i = 0; i < decoded; ++i) {
        auto const id = senseVoiceBestId(rows.row(i, scratch));
        if (id != SenseVoiceConfig::blankId && id != previous) {
            ids.push_back(id);
        }
        // Updated on blanks too, so that a blank separates two equal ids. Rows 5, 5, 0, 5 push 5
        // twice; if blanks were skipped here, the last 5 would be lost as a repeat.
        previous = id;
    }
    // Tags go before trimming, because removing one at either end can expose a space that the trim
    // must then reach.
    auto const text = removeTags(decodeCtcTokenIds(ids, models_.vocabulary));
    return std::string(detail::trimmedOfSpacesAndTabs(text));
}

} // namespace velquor
