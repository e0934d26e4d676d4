/*
 * Loads byte-pair-encoding tables from tokenizer.json and turns text into token ids with them.
 * Loading checks the document from the outside in, then hands the vocabulary, the merge rules and
 * the added tokens to the constructor, which indexes the rules by position. Encoding normalises
 * the text, splits it into characters, joins neighbours by the lowest rule position until no rule
 * fits, and looks up an id for each piece left. Table keys and rule pieces are stored composed,
 * which is what lets plain string comparison find them.
 */
#include "engine/vocabulary/BpeTokenizer.hpp"

#include "engine/foundation/ASRConstants.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

#include <limits>
#include <optional>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::json::Json;

constexpr std::string_view unknownPiece = "<unk>";

// Yields nothing for a fraction, a non-number or an unsigned value above the signed 64-bit
// maximum, which would otherwise wrap to a negative id. The vocabulary reader turns that into an
// error, while the added-token reader skips the entry.
std::optional<std::int64_t> signedId(Json const& value)
{
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Keys in their composed form; of two keys equal under canonical equivalence the first stays.
std::unordered_map<std::string, std::int64_t> readVocab(Json const& model)
{
    auto const found = model.find("vocab");
    if (found == model.end() || !found->is_object()) {
        throw BpeTokenizer::Error::missingField("model.vocab");
    }
    std::unordered_map<std::string, std::int64_t> vocab;
    for (auto const& [piece, value] : found->items()) {
        auto const id = signedId(value);
        if (!id) {
            throw BpeTokenizer::Error::missingField("model.vocab");
        }
        vocab.emplace(lumora::text::nfc(piece), *id);
    }
    return vocab;
}

// "left right": leading spaces skipped, the left piece up to the next space, the right one everything after it.
std::optional<std::pair<std::string, std::string>> mergeRule(std::string_view text)
{
    auto const start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    auto const space = text.find(' ');
    // A rule with no right piece is dropped: "ab" and "ab " both give nothing, while "a b c" gives
    // "a" and "b c".
    if (space == std::string_view::npos || space + 1 == text.size()) {
        return std::nullopt;
    }
    return std::pair { lumora::text::nfc(text.substr(0, space)), lumora::text::nfc(text.substr(space + 1)) };
}

std::vector<std::pair<std::string, std::string>> readMerges(Json const& model)
{
    auto const found = model.find("merges");
    if (found == model.end() || !found->is_array()) {
        throw BpeTokenizer::Error::missingField("model.merges");
    }
    std::vector<std::pair<std::string, std::string>> merges;
    for (auto const& entry : *found) {
        if (!entry.is_string()) {
            throw BpeTokenizer::Error::missingField("model.merges");
        }
        if (auto rule = mergeRule(entry.get_ref<std::string const&>())) {
            // Dropped rules leave no gap: later ones move up in position, but their relative
            // order, which is all that encoding compares, stays the same.
            merges.push_back(std::move(*rule));
        }
    }
    return merges;
}

// This table is optional: a missing or non-array member gives an empty map, and malformed entries
// are passed over.
std::unordered_map<std::string, std::int64_t> readAddedTokens(Json const& document)
{
    std::unordered_map<std::string, std::int64_t> added;
    auto const found = document.find("added_tokens");
    if (found == document.end() || !found->is_array()) {
        return added;
    }
    for (auto const& entry : *found) {
        if (!entry.is_object()) {
            continue;
        }
        auto const content = entry.find("content");
        auto const id = entry.find("id");
        if (content == entry.end() || !content->is_string() || id == entry.end()) {
            continue;
        }
        if (auto const value = signedId(*id)) {
            // The last entry with a given content wins here, whereas in the vocabulary the first
            // one stays.
            added.insert_or_assign(lumora::text::nfc(content->get_ref<std::string const&>()), *value);
        }
    }
    return added;
}

} // namespace

BpeTokenizer::Error::Error(Kind kind, std::string description, std::string detail)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

BpeTokenizer::Error BpeTokenizer::Error::fileNotFound(fs::path file)
{
    return { Kind::fileNotFound, "tokenizer.json not found at " + file.string(), file.string() };
}

BpeTokenizer::Error BpeTokenizer::Error::invalidJSON(std::string text)
{
    return { Kind::invalidJSON, "Invalid JSON: " + text, text };
}

BpeTokenizer::Error BpeTokenizer::Error::missingField(std::string path)
{
    return { Kind::missingField, "Missing required field: " + path, path };
}

BpeTokenizer::Error BpeTokenizer::Error::unsupportedTokenizerType(std::string type)
{
    return { Kind::unsupportedTokenizerType, "Unsupported tokenizer type: " + type + ". Only 'BPE' is supported.",
        type };
}

BpeTokenizer::BpeTokenizer(std::unordered_map<std::string, std::int64_t> vocab,
    std::vector<std::pair<std::string, std::string>> merges, std::unordered_map<std::string, std::int64_t> addedTokens)
    : vocab_(std::move(vocab))
    , merges_(std::move(merges))
    , addedTokens_(std::move(addedTokens))
{
    for (std::size_t rank = 0; rank < merges_.size(); ++rank) {
        // `emplace` leaves an existing key alone, so a pair listed at positions 2 and 7 keeps rank
        // 2.
        ranks_.emplace(merges_[rank], rank);
    }
}

std::shared_ptr<BpeTokenizer const> BpeTokenizer::load(fs::path const& folder)
{
    auto const file = folder / "tokenizer.json";
    // With an error code `exists` does not throw; a path that cannot be examined counts as absent
    // and is reported as not found.
    std::error_code error;
    if (!fs::exists(file, error)) {
        throw Error::fileNotFound(file);
    }
    auto const bytes = lumora::files::readFile(file);
    // The view borrows from `bytes`, which therefore has to outlive the parse.
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    if (!document.is_object()) {
        throw Error::invalidJSON("Root is not a dictionary");
    }
    auto const model = document.find("model");
    if (model == document.end() || !model->is_object()) {
        throw Error::missingField("model");
    }
    auto const type = model->find("type");
    if (type == model->end() || !type->is_string()) {
        throw Error::missingField("model.type");
    }
    if (type->get_ref<std::string const&>() != "BPE") {
        throw Error::unsupportedTokenizerType(type->get<std::string>());
    }
    auto vocab = readVocab(*model);
    auto merges = readMerges(*model);
    auto added = readAddedTokens(document);
    // The constructor is private, so `std::make_shared` could not reach it.
    return std::shared_ptr<BpeTokenizer const>(new BpeTokenizer(std::move(vocab), std::move(merges), std::move(added)));
}

// Added tokens take precedence over the vocabulary for the piece itself, and again for the unknown
// piece. With neither found the id is 0, so encoding yields an id for every piece and never fails
// on unfamiliar text.
std::int64_t BpeTokenizer::idOf(std::string const& piece) const
{
    for (auto const* table : { &addedTokens_, &vocab_ }) {
        if (auto const found = table->find(piece); found != table->end()) {
            return found->second;
        }
    }
    std::string const unknown(unknownPiece);
    for (auto const* table : { &addedTokens_, &vocab_ }) {
        if (auto const found = table->find(unknown); found != table->end()) {
            return found->second;
        }
    }
    return 0;
}

std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text, bool, bool prependWordBoundary) const
{
    auto const normalised = lumora::text::nfkc(lumora::text::lowercased(text));
    std::string marked = prependWordBoundary ? std::string(ASRConstants::sentencePieceWordBoundary) : std::string();
    // Marking follows normalisation because NFKC turns characters such as the no-break space into
    // a plain space, which then gets a mark too. Going byte by byte is sound in UTF-8, where no
    // multi-byte sequence contains the space byte.
    for (char const c : normalised) {
        if (c == ' ') {
            marked += ASRConstants::sentencePieceWordBoundary;
        } else {
            marked += c;
        }
    }
    // Pieces are slices of one composed text, so they stay composed as they merge.
    std::vector<std::string> pieces;
    lumora::text::CharacterView const characters(marked);
    pieces.reserve(characters.count());
    for (std::size_t i = 0; i < characters.count(); ++i) {
        pieces.emplace_back(characters[i]);
    }
    // Each round picks the lowest-ranked adjacent pair and joins all its occurrences, so the list
    // shrinks every time and the loop must end. With "a b" at rank 0 and "ab c" at rank 1, the
    // pieces a, b, c become ab, c and then abc.
    while (pieces.size() >= 2) {
        std::optional<std::size_t> best;
        std::pair<std::string, std::string> chosen;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            std::pair<std::string, std::string> pair { pieces[i], pieces[i + 1] };
            auto const found = ranks_.find(pair);
            if (found != ranks_.end() && (!best || found->second < *best)) {
                best = found->second;
                // The pair is kept by value, since the pieces it came from are moved away during
                // the rebuild below.
                chosen = std::move(pair);
            }
        }
        if (!best) {
            break;
        }
        std::vector<std::string> next;
        next.reserve(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Matching runs left to right without overlap: joining "a" with "a" in a, a, a gives
            // aa, a. The extra increment skips the right half just used.
            if (i + 1 < pieces.size() && pieces[i] == chosen.first && pieces[i + 1] == chosen.second) {
                next.push_back(pieces[i] + pieces[i + 1]);
                ++i;
            } else {
                // Moving out is fine because later iterations look only at higher indices and the
                // old list is then replaced.
                next.push_back(std::move(pieces[i]));
            }
        }
        pieces = std::move(next);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(pieces.size());
    for (auto const& piece : pieces) {
        ids.push_back(idOf(piece));
    }
    return ids;
}

} // namespace velquor
