/*
 * Reads token ids from the text keys of a JSON vocabulary and builds a map from id to piece. Each
 * key is parsed strictly, and when several spellings give one id a fixed preference picks the
 * winner, so the result does not depend on the order of the keys.
 */
#include "engine/foundation/TokenIds.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

namespace velquor {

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
    // std::from_chars accepts a leading minus but no plus, so only the minus is put back: "+7" is
    // parsed as "7". A value beyond 64 bits is reported as an error and gives none.
    std::string signedDigits(negative ? "-" : "");
    signedDigits += digits;
    std::int64_t id = 0;
    auto const [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), id);
    if (error != std::errc {} || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return id;
}

// For id 7, "7" beats "07" and "+7"; between those two "+7" wins, because '+' sorts before '0'.
bool keyTakesPrecedence(std::string_view key, std::string_view over, std::int64_t id)
{
    auto const plain = std::to_string(id);
    if (over == plain) {
        return false;
    }
    return key == plain || key < over;
}

std::optional<std::unordered_map<std::int64_t, std::string>> piecesByTokenId(nlohmann::json const& document)
{
    if (!document.is_object()) {
        return std::nullopt;
    }
    std::unordered_map<std::int64_t, std::string> pieces;
    std::unordered_map<std::int64_t, std::string> keptKeys;
    for (auto const& [key, piece] : document.items()) {
        // Checked before the key, so a non-string value rejects the document even under a key that
        // names no id.
        if (!piece.is_string()) {
            return std::nullopt;
        }
        auto const id = tokenIdOf(key);
        if (!id) {
            continue;
        }
        auto const kept = keptKeys.find(*id);
        if (kept != keptKeys.end() && !keyTakesPrecedence(key, kept->second, *id)) {
            continue;
        }
        keptKeys.insert_or_assign(*id, key);
        pieces.insert_or_assign(*id, piece.get<std::string>());
    }
    return pieces;
}

} // namespace velquor
