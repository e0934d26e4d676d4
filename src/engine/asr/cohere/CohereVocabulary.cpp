/*
 * Reads the vocabulary into a map from id to text and turns generated ids back into a string.
 * Detokenising walks the ids once and holds byte pieces back in a buffer, since one character may
 * be spread over several tokens; an ordinary piece or the end of the ids flushes it. Word marks
 * and outer spaces are dealt with only once the whole text is joined. Nothing is kept between
 * calls.
 */
#include "engine/asr/cohere/CohereVocabulary.hpp"

#include "engine/asr/cohere/CohereAsrError.hpp"
#include "engine/asr/cohere/CoherePipelineLogger.hpp"
#include "engine/asr/detail/Utf8.hpp"
#include "engine/asr/detail/WordMarks.hpp"
#include "engine/foundation/TokenIds.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/text/ScalarProperties.hpp"

#include <charconv>
#include <optional>

namespace velquor {
namespace {

// "<0xHH>": the byte, else none. Like the platform's integer reading, a lone plus sign before one digit is allowed.
std::optional<unsigned char> bytePiece(std::string_view piece)
{
    if (piece.size() != 6 || !piece.starts_with("<0x") || !piece.ends_with(">")) {
        return std::nullopt;
    }
    std::string_view digits = piece.substr(3, 2);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // from_chars stops quietly at a character it cannot read and its result is not looked at, so
    // the digits are checked here. "<0xE2>" gives 226 and "<0x+A>" gives 10; two hex digits never
    // exceed 255, so the cast loses nothing.
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return static_cast<unsigned char>(value);
}

bool isHorizontalSpace(char32_t scalar) { return scalar == U'\t' || lumora::text::isSpaceSeparatorScalar(scalar); }

// Works on scalars, not bytes, because a space such as U+3000 takes three bytes in UTF-8. Text of
// nothing but spaces gives an empty string.
std::string trimmedHorizontally(std::string const& text)
{
    auto const scalars = detail::unicodeScalars(text);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && isHorizontalSpace(scalars[first])) {
        ++first;
    }
    while (last > first && isHorizontalSpace(scalars[last - 1])) {
        --last;
    }
    std::string trimmed;
    trimmed.reserve(text.size());
    for (std::size_t i = first; i < last; ++i) {
        detail::appendUtf8(trimmed, scalars[i]);
    }
    return trimmed;
}

} // namespace

CohereVocabulary loadCohereVocabulary(std::filesystem::path const& folder)
{
    auto const bytes = lumora::files::readFile(folder / "vocab.json");
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    auto pieces = piecesByTokenId(document);
    if (!pieces) {
        throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    }
    coherePipelineLogger().info("Loaded vocabulary with " + std::to_string(pieces->size()) + " tokens");
    return std::move(*pieces);
}

std::string cohereDetokenize(std::span<std::int64_t const> ids, CohereVocabulary const& vocabulary)
{
    std::string text;
    std::string pending;
    for (auto const id : ids) {
        if (id <= 4) {
            continue;
        }
        auto const entry = vocabulary.find(id);
        // Skipping leaves `pending` alone, so bytes on either side of a skipped id still join: C3,
        // a control piece, then A9 decode to one "é".
        if (entry == vocabulary.end() || entry->second.empty() || entry->second.starts_with("<|")) {
            continue;
        }
        if (auto const byte = bytePiece(entry->second)) {
            pending += static_cast<char>(*byte);
            continue;
        }
        // The held bytes precede this piece, so they must be written before it.
        detail::appendDecodedUtf8(text, pending);
        pending.clear();
        text += entry->second;
    }
    // The ids may end on a byte piece, which no later piece would flush.
    detail::appendDecodedUtf8(text, pending);
    // Marks become spaces before the trim, so the one that opens the first word goes too:
    // "▁Hello▁world" ends as "Hello world".
    detail::replaceWordMarks(text);
    return trimmedHorizontally(text);
}

} // namespace velquor
