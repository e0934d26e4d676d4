/*
 * Turns a written word into phonemes with an encoder and a decoder model, loaded on first use. The
 * vocabulary maps characters to ids for the encoder; its hidden states then feed a greedy loop in
 * which the decoder adds one id per step, and the resulting ids are mapped back to phonemes.
 * Loading and phonemizing hold the same mutex, so calls on one instance run one after another.
 * Loading must succeed before a word can be processed, and a failed load is tried again by the
 * next call.
 */
#include "engine/tts/g2p/G2PModel.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

std::string const vocabularyFile(ModelNames::G2P::vocabularyFile);

// The two prediction kinds ignore `message`, which their factories leave empty.
std::string g2pErrorDescription(G2PModel::G2PModelError::Kind kind, std::string const& message)
{
    using Kind = G2PModel::G2PModelError::Kind;
    switch (kind) {
    case Kind::vocabLoadFailed:
        return "Failed to load G2P " + vocabularyFile + ": " + message;
    case Kind::modelLoadFailed:
        return "Failed to load G2P CoreML model: " + message;
    case Kind::encoderPredictionFailed:
        return "G2P encoder prediction failed.";
    case Kind::decoderPredictionFailed:
        return "G2P decoder prediction failed.";
    }
    return {};
}

std::string readWholeFile(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream contents;
    if (in)
        contents << in.rdbuf();
    // Only the state of `in` is tested. Streaming an empty file sets the fail bit of `contents`
    // instead, so such a file is returned as empty text and left to the JSON parser to reject.
    if (!in || in.bad())
        throw std::filesystem::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
    return contents.str();
}

// A JSON integer as a 32-bit id; an id out of range names its key.
std::int32_t narrowId(nlohmann::json const& value, std::string const& key)
{
    bool fits = false;
    std::int64_t wide = 0;
    // Unsigned values are compared before the cast, since one above the signed 64-bit range would
    // change its value. For example, 4294967295 exceeds 2147483647 and does not fit.
    if (value.is_number_unsigned()) {
        auto const unsignedValue = value.get<std::uint64_t>();
        fits = unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        wide = static_cast<std::int64_t>(unsignedValue);
    } else {
        wide = value.get<std::int64_t>();
        fits = wide >= std::numeric_limits<std::int32_t>::min() && wide <= std::numeric_limits<std::int32_t>::max();
    }
    if (!fits)
        throw G2PModel::G2PModelError::vocabLoadFailed(
            "the id " + value.dump() + " of \"" + key + "\" does not fit 32 bits");
    return static_cast<std::int32_t>(wide);
}

// A decimal integer with an optional sign; nothing for anything else. Digits beyond 32 bits name the key.
std::optional<std::int32_t> integerKey(std::string const& key)
{
    std::string_view digits = key;
    // std::from_chars accepts a leading minus but no plus, so the plus is removed here.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    auto const unsignedDigits = !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
    // Text that is not a number is turned away here, which leaves overflow as what the from_chars
    // check below reports.
    if (unsignedDigits.empty() || unsignedDigits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int32_t value = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        throw G2PModel::G2PModelError::vocabLoadFailed(
            "the id \"" + key + "\" in \"id_to_phoneme\" does not fit 32 bits");
    return value;
}

// `kind` is one of the type tests of nlohmann::json, applied to each member of the object under
// `key`. A missing key or a value that is no object fails, while an empty object passes.
bool holdsOnly(nlohmann::json const& document, char const* key, bool (nlohmann::json::*kind)() const noexcept)
{
    auto const found = document.find(key);
    if (found == document.end() || !found->is_object())
        return false;
    for (auto const& [name, value] : found->items()) {
        if (!(value.*kind)())
            return false;
    }
    return true;
}

} // namespace

G2PModel::G2PModelError::G2PModelError(Kind kind, std::string const& text)
    : std::runtime_error(g2pErrorDescription(kind, text))
    , kind_(kind)
{
}

G2PModel::G2PModelError G2PModel::G2PModelError::vocabLoadFailed(std::string const& message)
{
    return { Kind::vocabLoadFailed, message };
}

G2PModel::G2PModelError G2PModel::G2PModelError::modelLoadFailed(std::string const& message)
{
    return { Kind::modelLoadFailed, message };
}

G2PModel::G2PModelError G2PModel::G2PModelError::encoderPredictionFailed()
{
    return { Kind::encoderPredictionFailed, {} };
}

G2PModel::G2PModelError G2PModel::G2PModelError::decoderPredictionFailed()
{
    return { Kind::decoderPredictionFailed, {} };
}

G2PModel& G2PModel::shared()
{
    // Built once, on the first call. The provider is only stored here, so the cache folder is not
    // touched until a load.
    static G2PModel model(g2p::FolderProvider(g2p::cacheModelsFolder), lumora::text::processEnvironment());
    return model;
}

// Wraps the fixed path in a provider, so both constructors lead to the same loading code.
G2PModel::G2PModel(std::filesystem::path folder, lumora::text::EnvironmentLookup environment)
    : G2PModel(g2p::FolderProvider([folder = std::move(folder)] { return folder; }), std::move(environment))
{
}

G2PModel::G2PModel(g2p::FolderProvider folder, lumora::text::EnvironmentLookup environment)
    : folder_(std::move(folder))
    , environment_(std::move(environment))
{
}

void G2PModel::ensureModelsLoaded()
{
    // load() does not lock by itself; its callers must hold mutex_.
    std::lock_guard const lock(mutex_);
    load();
}

void G2PModel::loadVocabulary(std::filesystem::path const& file)
{
    if (!std::filesystem::exists(file))
        throw G2PModelError::vocabLoadFailed(vocabularyFile + " not found at " + file.string());
    // Errors of the parser pass through with their own type, not as G2PModelError.
    auto const document = nlohmann::json::parse(readWholeFile(file));
    if (!document.is_object() || !holdsOnly(document, "grapheme_to_id", &nlohmann::json::is_number_integer)
        || !holdsOnly(document, "id_to_phoneme", &nlohmann::json::is_string))
        throw G2PModelError::vocabLoadFailed("invalid JSON structure");

    // Both maps are built aside, so an id that does not fit throws before any member has changed.
    std::map<std::string, std::int32_t> graphemes;
    for (auto const& [key, value] : document["grapheme_to_id"].items()) {
        // Lookups go by single characters, so longer keys could never match and are skipped. Keys
        // are stored in NFC, as phonemize looks them up, so a composed and a decomposed "é" meet
        // in one entry; if both occur, the one read last wins.
        if (lumora::text::CharacterView(key).count() == 1)
            graphemes[lumora::text::nfc(key)] = narrowId(value, key);
    }
    std::map<std::int32_t, std::string> phonemes;
    for (auto const& [key, value] : document["id_to_phoneme"].items()) {
        // Keys that are not integers are skipped. "7" and "07" name the same id, and the later one
        // replaces the earlier.
        if (auto const id = integerKey(key))
            phonemes[*id] = value.get<std::string>();
    }
    // A missing or non-integer entry leaves the field at the value it already has.
    auto tokenId = [&](char const* key, std::int32_t& field) {
        auto const found = document.find(key);
        if (found != document.end() && found->is_number_integer())
            field = narrowId(*found, key);
    };
    tokenId("bos_token_id", bosTokenId_);
    tokenId("eos_token_id", eosTokenId_);
    tokenId("unk_token_id", unkTokenId_);
    graphemeToId_ = std::move(graphemes);
    idToPhoneme_ = std::move(phonemes);
    logger_.info("Loaded G2P vocab (" + std::to_string(graphemeToId_->size()) + " graphemes, "
        + std::to_string(idToPhoneme_->size()) + " phonemes)");
}

void G2PModel::load()
{
    // All parts must be present to skip the work. If the encoder loaded but the decoder threw, the
    // next call starts over, asking for the folder and reading the vocabulary again.
    if (graphemeToId_ && encoder_ && decoder_)
        return;
    auto const folder = folder_();
    loadVocabulary(folder / vocabularyFile);
    auto const encoderPath = folder / ModelNames::G2P::encoderFile;
    auto const decoderPath = folder / ModelNames::G2P::decoderFile;
    // Both files are looked for before either is loaded, so a missing decoder fails without first
    // loading the encoder.
    for (auto const& path : { encoderPath, decoderPath }) {
        if (!std::filesystem::exists(path))
            throw G2PModelError::modelLoadFailed(path.filename().string() + " not found at " + path.string());
    }
    encoder_ = g2p::loadOnCpu(encoderPath);
    decoder_ = g2p::loadOnCpu(decoderPath);
    logger_.info("Loaded G2P CoreML models");
}

// Gives nothing when loading fails under CI or when no phoneme is left at the end. Failed
// predictions throw, under CI too.
std::optional<std::vector<std::string>> G2PModel::phonemize(std::string_view word)
{
    // Held for the whole decode. load() is called directly because ensureModelsLoaded() would lock
    // mutex_ a second time.
    std::lock_guard const lock(mutex_);
    try {
        load();
    } catch (...) {
        if (!g2p::runsInContinuousIntegration(environment_))
            throw;
        logger_.warning("G2P unavailable in CI, returning nil for word: " + std::string(word));
        return std::nullopt;
    }
    if (!graphemeToId_ || !idToPhoneme_ || !encoder_ || !decoder_)
        return std::nullopt;

    // The word is framed by the start and end ids: two characters with ids 5 and 6 give [bos, 5,
    // 6, eos], and an empty word gives [bos, eos]. A character outside the vocabulary takes the
    // unknown id, so each character keeps its place.
    std::vector<std::int32_t> ids { bosTokenId_ };
    lumora::text::CharacterView const characters(word);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const found = graphemeToId_->find(lumora::text::nfc(characters[index]));
        ids.push_back(found == graphemeToId_->end() ? unkTokenId_ : found->second);
    }
    ids.push_back(eosTokenId_);
    MLDictionaryFeatureProvider const encoderInput({ { "input_ids", MLFeatureValue::make(g2p::idRow(ids)) } });
    auto const hidden = g2p::predictedArray(*encoder_, encoderInput, "encoder_hidden_states");
    if (!hidden)
        throw G2PModelError::encoderPredictionFailed();
    // The encoder runs once per word; this value is reused by every decoder step.
    auto const hiddenValue = MLFeatureValue::make(hidden);

    std::vector<std::int32_t> sequence { bosTokenId_ };
    std::vector<std::int32_t> positions;
    // No decoder state is kept between steps, so each step passes the whole sequence again, one id
    // longer than before. The step limit ends the loop if the end id never wins, and the ids found
    // so far are still used.
    for (int step = 0; step < maxDecodeSteps; ++step) {
        auto const k = static_cast<std::int64_t>(sequence.size());
        // Positions start at 2: the first step passes [2], the second [2, 3], always as many as
        // there are ids in `sequence`.
        positions.push_back(static_cast<std::int32_t>(k + 1));
        auto mask = MLMultiArray::make({ 1, k, k }, MLMultiArrayDataType::float32);
        auto* cells = static_cast<float*>(mask->dataPointer());
        // Each row blocks the positions after its own, so an id cannot draw on later ones. With k
        // = 3 the cells written are 1 and 2 for row 0 and 5 for row 1; the last row blocks
        // nothing.
        for (std::int64_t i = 0; i < k; ++i) {
            for (std::int64_t j = i + 1; j < k; ++j)
                cells[i * k + j] = -10000.0F;
        }
        MLDictionaryFeatureProvider const decoderInput({
            { "decoder_input_ids", MLFeatureValue::make(g2p::idRow(sequence)) },
            { "encoder_hidden_states", hiddenValue },
            { "position_ids", MLFeatureValue::make(g2p::idRow(positions)) },
            { "causal_mask", MLFeatureValue::make(mask) },
        });
        auto const logits = g2p::predictedArray(*decoder_, decoderInput, "logits");
        // Row k - 1 belongs to the newest id and scores what follows it. Missing logits and logits
        // of the wrong shape end in the same error.
        auto const winner = logits ? g2p::lastRowWinner(*logits, k) : std::nullopt;
        if (!winner)
            throw G2PModelError::decoderPredictionFailed();
        // Leaving before the push keeps the end id out of the sequence.
        if (*winner == eosTokenId_)
            break;
        sequence.push_back(static_cast<std::int32_t>(*winner));
    }

    std::vector<std::string> phonemes;
    for (auto const id : sequence) {
        // Drops the start id that seeded the sequence and any special id the decoder chose. Id 0
        // is dropped even if the vocabulary gives it a phoneme.
        if (id == 0 || id == bosTokenId_ || id == eosTokenId_ || id == unkTokenId_)
            continue;
        // An id without a phoneme is left out silently and does not fail the word.
        if (auto const found = idToPhoneme_->find(id); found != idToPhoneme_->end())
            phonemes.push_back(found->second);
    }
    // If the end id wins the first step, only the start id was there, so the caller gets nothing
    // and never an empty list.
    if (phonemes.empty())
        return std::nullopt;
    return phonemes;
}

} // namespace velquor
