/*
 * Reads a JSON vocabulary once and turns token ids into text. load parses and checks the file, the
 * constructor prepares every piece with its marks already replaced by spaces, and decode joins the
 * pieces that spokenPiece finds. piece answers from the untouched map instead, so callers can
 * still see the word-boundary marks.
 */
#include "engine/asr/streaming/Tokenizer.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/SpaceTrim.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/TokenIds.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"

#include <algorithm>
#include <string_view>

namespace velquor {
namespace {

// Copies the stretch before each mark and then cuts it off the view, so every search starts behind
// the last mark. The result is never longer than the piece, so one reservation is enough.
std::string withSpacesForMarks(std::string_view piece)
{
    constexpr auto mark = ASRConstants::sentencePieceWordBoundary;
    std::string spoken;
    spoken.reserve(piece.size());
    for (auto at = piece.find(mark); at != std::string_view::npos; at = piece.find(mark)) {
        spoken.append(piece.substr(0, at));
        spoken.push_back(' ');
        piece.remove_prefix(at + mark.size());
    }
    spoken.append(piece);
    return spoken;
}

} // namespace

Tokenizer::Tokenizer(std::map<std::string, std::string> vocab, TokenVocabulary idToToken)
    : vocab_(std::move(vocab))
    , idToToken_(std::move(idToToken))
{
    spokenPieces_.reserve(idToToken_.size());
    for (auto const& [id, piece] : idToToken_) {
        spokenPieces_.emplace(id, withSpacesForMarks(piece));
    }
    if (spokenPieces_.empty()) {
        return;
    }
    auto const [lowest, highest] = std::minmax_element(
        spokenPieces_.begin(), spokenPieces_.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    // Unsigned, so that the span of the farthest ids cannot overflow.
    auto const span = static_cast<std::uint64_t>(highest->first) - static_cast<std::uint64_t>(lowest->first);
    // Bounds the table's memory against scattered ids. For 1000 pieces the limit is 5024: ids 0 to
    // 999 span 999 and get a table, while a single id of 1000000 among them leaves the lookup to
    // the map.
    if (span >= 4 * static_cast<std::uint64_t>(spokenPieces_.size()) + 1024) {
        return;
    }
    denseFirstId_ = lowest->first;
    // Both ends count: ids 5 to 8 span 3 and need 4 slots.
    denseSpokenPieces_.assign(static_cast<std::size_t>(span) + 1, nullptr);
    // The table holds addresses of the map's values, so spokenPieces_ must not change from here
    // on.
    for (auto const& [id, piece] : spokenPieces_) {
        denseSpokenPieces_[static_cast<std::size_t>(
            static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(denseFirstId_))]
            = &piece;
    }
}

std::string const* Tokenizer::spokenPiece(std::int64_t id) const
{
    if (!denseSpokenPieces_.empty()) {
        // An id below the first wraps to a huge number, so one comparison rejects both sides: with
        // first id 5, id 3 gives 2^64 - 2.
        auto const index = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(denseFirstId_);
        return index < denseSpokenPieces_.size() ? denseSpokenPieces_[static_cast<std::size_t>(index)] : nullptr;
    }
    auto const found = spokenPieces_.find(id);
    return found == spokenPieces_.end() ? nullptr : &found->second;
}

std::shared_ptr<Tokenizer const> Tokenizer::load(std::filesystem::path const& vocabPath)
{
    auto const bytes = lumora::files::readFile(vocabPath);
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    auto pieces = piecesByTokenId(document);
    if (!pieces) {
        throw ASRError::processingFailed("Invalid vocab.json format: " + vocabPath.string());
    }
    std::map<std::string, std::string> vocab;
    for (auto const& [name, piece] : document.items()) {
        vocab.emplace(name, piece.get<std::string>());
    }
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<Tokenizer const>(new Tokenizer(std::move(vocab), std::move(*pieces)));
}

std::string Tokenizer::decode(std::span<std::int64_t const> ids) const
{
    std::string text;
    for (auto const id : ids) {
        auto const* piece = spokenPiece(id);
        if (!piece) {
            continue;
        }
        // Trimming the start as it is built spares copying the whole text once more.
        if (text.empty()) {
            text += detail::withoutLeadingSpacesAndTabs(*piece);
        } else {
            text += *piece;
        }
    }
    text.resize(detail::withoutTrailingSpacesAndTabs(text).size());
    return text;
}

std::optional<std::string> Tokenizer::piece(std::int64_t forId) const
{
    if (auto const found = idToToken_.find(forId); found != idToToken_.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace velquor
