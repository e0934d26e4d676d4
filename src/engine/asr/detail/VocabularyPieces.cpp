#include "engine/asr/detail/VocabularyPieces.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <string>
#include <system_error>

namespace velquor::detail {
namespace {

std::optional<TokenVocabulary> fromArray(nlohmann::json const& document)
{
    TokenVocabulary vocabulary;
    std::int64_t id = 0;
    for (auto const& piece : document) {
        if (!piece.is_string()) {
            return std::nullopt;
        }
        vocabulary.emplace(id++, piece.get<std::string>());
    }
    return vocabulary;
}

std::optional<TokenVocabulary> fromObject(nlohmann::json const& document)
{
    TokenVocabulary vocabulary;
    for (auto const& [key, piece] : document.items()) {
        if (!piece.is_string()) {
            return std::nullopt;
        }
        if (auto const id = tokenIdOf(key)) {
            vocabulary.insert_or_assign(*id, piece.get<std::string>());
        }
    }
    return vocabulary;
}

} // namespace

std::optional<std::int64_t> tokenIdOf(std::string_view key)
{
    std::string_view digits = key;
    bool const negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string signedDigits(negative ? "-" : "");
    signedDigits += digits;
    std::int64_t id = 0;
    auto const [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), id);
    if (error != std::errc {} || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return id;
}

std::optional<TokenVocabulary> vocabularyPieces(nlohmann::json const& document)
{
    if (document.is_array()) {
        return fromArray(document);
    }
    if (document.is_object()) {
        return fromObject(document);
    }
    return std::nullopt;
}

} // namespace velquor::detail
