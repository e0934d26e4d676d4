/*
 * Turns a word into IPA characters by feeding its UTF-8 bytes, behind a language tag, through an
 * encoder once and a decoder repeatedly. Each decoder step picks one more id until the end id or
 * the step limit, and the ids are then mapped back to bytes and split into characters. Both public
 * entry points take the mutex before calling load(), which fills the two shared network pointers
 * on first use. Failures surface as exceptions, except that a failed load yields an empty optional
 * under continuous integration.
 */
#include "engine/tts/g2p/MultilingualG2PModel.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"

#include <unicode/uchar.h>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;

namespace {

std::string multilingualErrorDescription(
    MultilingualG2PModel::MultilingualG2PError::Kind kind, std::string const& message)
{
    using Kind = MultilingualG2PModel::MultilingualG2PError::Kind;
    switch (kind) {
    case Kind::modelLoadFailed:
        return "Failed to load multilingual G2P CoreML model: " + message;
    case Kind::encoderPredictionFailed:
        return "Multilingual G2P encoder prediction failed.";
    case Kind::decoderPredictionFailed:
        return "Multilingual G2P decoder prediction failed.";
    }
    return {};
}

// Space separators and the tab only: a line break stays an entry.
bool isOnlyWhitespace(std::string_view character)
{
    for (auto const scalar : lumora::text::unicodeScalars(character)) {
        if (scalar != U'\t' && u_charType(static_cast<UChar32>(scalar)) != U_SPACE_SEPARATOR)
            return false;
    }
    return true;
}

} // namespace

MultilingualG2PModel::MultilingualG2PError::MultilingualG2PError(Kind kind, std::string const& text)
    : std::runtime_error(multilingualErrorDescription(kind, text))
    , kind_(kind)
{
}

MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::modelLoadFailed(
    std::string const& message)
{
    return { Kind::modelLoadFailed, message };
}

MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::encoderPredictionFailed()
{
    return { Kind::encoderPredictionFailed, {} };
}

MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::decoderPredictionFailed()
{
    return { Kind::decoderPredictionFailed, {} };
}

MultilingualG2PModel& MultilingualG2PModel::shared()
{
    // A function-local static is built once, on first call, even when several threads arrive
    // together; no model is loaded at that point.
    static MultilingualG2PModel model(g2p::FolderProvider(g2p::cacheModelsFolder), lumora::text::processEnvironment());
    return model;
}

MultilingualG2PModel::MultilingualG2PModel(std::filesystem::path folder, lumora::text::EnvironmentLookup environment)
    : MultilingualG2PModel(g2p::FolderProvider([folder = std::move(folder)] { return folder; }), std::move(environment))
{
}

MultilingualG2PModel::MultilingualG2PModel(g2p::FolderProvider folder, lumora::text::EnvironmentLookup environment)
    : folder_(std::move(folder))
    , environment_(std::move(environment))
{
}

void MultilingualG2PModel::ensureModelsAvailable()
{
    std::lock_guard const lock(mutex_);
    load();
}

// The caller must hold mutex_. The mutex is not recursive, which is why phonemize() calls this and
// not ensureModelsAvailable().
void MultilingualG2PModel::load()
{
    // Both pointers must be set to skip the work: if the decoder throws after the encoder loaded,
    // the next call loads both again.
    if (encoder_ && decoder_)
        return;
    auto const folder = folder_();
    auto const encoderPath = folder / ModelNames::MultilingualG2P::encoderFile;
    auto const decoderPath = folder / ModelNames::MultilingualG2P::decoderFile;
    // Both paths are checked before either network is loaded, so a missing decoder is reported
    // without the cost of loading the encoder.
    for (auto const& path : { encoderPath, decoderPath }) {
        if (!std::filesystem::exists(path))
            throw MultilingualG2PError::modelLoadFailed(path.filename().string() + " not found at " + path.string());
    }
    encoder_ = g2p::loadOnCpu(encoderPath);
    decoder_ = g2p::loadOnCpu(decoderPath);
    logger_.info("Loaded multilingual G2P CoreML models from " + folder.string());
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(
    std::string_view word, MultilingualG2PLanguage language)
{
    std::lock_guard const lock(mutex_);
    try {
        load();
    } catch (...) {
        // Covers any exception from load(), not just a missing file; outside continuous
        // integration it reaches the caller unchanged.
        if (!g2p::runsInContinuousIntegration(environment_))
            throw;
        logger_.warning("Multilingual G2P unavailable in CI, returning nil for word: " + std::string(word));
        return std::nullopt;
    }
    if (!encoder_ || !decoder_)
        return std::nullopt;

    auto const text = MultilingualG2PLanguages::prefix(language) + std::string(word);
    std::vector<std::int32_t> ids;
    ids.reserve(text.size());
    // The unsigned cast comes first because char may be signed: byte 0xC3 must become 195 + 3 =
    // 198, not a negative id. The offset keeps byte ids clear of the pad and end ids.
    for (auto const byte : text)
        ids.push_back(static_cast<std::int32_t>(static_cast<std::uint8_t>(byte)) + byteOffset);
    // One mask entry of 1 per input byte; the same value serves the encoder and every decoder
    // step, as both refer to the same input positions.
    auto const attention = MLFeatureValue::make(g2p::idRow(std::vector<std::int32_t>(ids.size(), 1)));
    MLDictionaryFeatureProvider const encoderInput(
        { { "input_ids", MLFeatureValue::make(g2p::idRow(ids)) }, { "attention_mask", attention } });
    auto const hidden = g2p::predictedArray(*encoder_, encoderInput, "last_hidden_state");
    if (!hidden)
        throw MultilingualG2PError::encoderPredictionFailed();
    auto const hiddenValue = MLFeatureValue::make(hidden);

    // The pad id doubles as the decoder's start marker, so the sequence is never empty and k
    // starts at 1.
    std::vector<std::int32_t> decoderIds { padTokenId };
    // Every step passes the whole sequence so far, so its cost grows with the output. Reaching the
    // limit is not an error: what was decoded up to then is kept.
    for (int step = 0; step < maxDecodeSteps; ++step) {
        auto const k = static_cast<std::int64_t>(decoderIds.size());
        MLDictionaryFeatureProvider const decoderInput({
            { "decoder_input_ids", MLFeatureValue::make(g2p::idRow(decoderIds)) },
            { "encoder_hidden_states", hiddenValue },
            { "encoder_attention_mask", attention },
        });
        auto const logits = g2p::predictedArray(*decoder_, decoderInput, "logits");
        auto const winner = logits ? g2p::lastRowWinner(*logits, k) : std::nullopt;
        if (!winner)
            throw MultilingualG2PError::decoderPredictionFailed();
        // Tested before the append, so the end id never enters the sequence.
        if (*winner == eosTokenId)
            break;
        decoderIds.push_back(static_cast<std::int32_t>(*winner));
    }

    std::string decoded;
    // Skips the start marker and undoes the offset: id 100 becomes byte 97, "a". Ids below 3 or
    // above 258 stand for no byte and are dropped.
    for (auto it = decoderIds.begin() + 1; it != decoderIds.end(); ++it) {
        auto const byte = *it - byteOffset;
        if (byte >= 0 && byte <= 255)
            decoded.push_back(static_cast<char>(byte));
    }
    // Validity is judged on the whole text, so a multi-byte character cut off by the step limit
    // discards the entire result.
    if (decoded.empty() || !lumora::text::isValidUtf8(decoded))
        return std::nullopt;
    // Text made up solely of spaces or tabs still returns a value here, an empty vector, which
    // callers must tell apart from no result.
    std::vector<std::string> characters;
    lumora::text::CharacterView const view(decoded);
    for (std::size_t index = 0; index < view.count(); ++index) {
        if (!isOnlyWhitespace(view[index]))
            characters.emplace_back(view[index]);
    }
    return characters;
}

} // namespace velquor
