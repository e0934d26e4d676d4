/*
 * Turns the bytes of a catalog file into nested maps and answers text lookups on them. `parse`
 * accepts or rejects a document as a whole: one member of the wrong type under "keys" discards
 * everything. `text` reduces the requested language to its primary code, but `parse` stores the
 * file's codes as written, so entries need lower-case primary codes such as "fr" to be found.
 */
#include "app/LocalizedCatalog.hpp"

#include <nlohmann/json.hpp>

namespace lumora {
namespace {

// The first piece of the lower-cased code cut at "-" and "_"; a code of separators only is used whole.
std::string primaryLanguage(std::string_view language)
{
    std::string lower;
    lower.reserve(language.size());
    for (char c : language) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Leading separators are skipped: "_fr-CA" becomes "_fr-ca", begin is 1, end is 3, and the
    // result is "fr".
    auto const begin = lower.find_first_not_of("-_");
    if (begin == std::string::npos) {
        return lower;
    }
    auto const end = lower.find_first_of("-_", begin);
    return lower.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

} // namespace

std::string LocalizedCatalog::text(std::string_view key, std::string_view language, Entries const& entries)
{
    auto const found = entries.find(key);
    if (found == entries.end()) {
        return std::string(key);
    }
    auto const& translations = found->second;
    // Only a missing translation falls through to English; one that is present but empty is
    // returned as it is.
    if (auto const text = translations.find(primaryLanguage(language)); text != translations.end()) {
        return text->second;
    }
    if (auto const english = translations.find("en"); english != translations.end()) {
        return english->second;
    }
    return std::string(key);
}

std::optional<LocalizedCatalog::Entries> LocalizedCatalog::parse(std::string_view bytes)
{
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    auto const document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    auto const keys = document.find("keys");
    if (keys == document.end() || !keys->is_object() || keys->empty()) {
        return std::nullopt;
    }
    Entries entries;
    for (auto const& [key, translations] : keys->items()) {
        if (!translations.is_object()) {
            return std::nullopt;
        }
        Translations texts;
        for (auto const& [language, text] : translations.items()) {
            if (!text.is_string()) {
                return std::nullopt;
            }
            texts.emplace(language, text.get<std::string>());
        }
        entries.emplace(key, std::move(texts));
    }
    return entries;
}

} // namespace lumora
