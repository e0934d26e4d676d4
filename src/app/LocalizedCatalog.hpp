#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The interface texts: text key -> language code -> text. An immutable value once built.
struct LocalizedCatalog {
    using Translations = std::map<std::string, std::string, std::less<>>;
    using Entries = std::map<std::string, Translations, std::less<>>;

    Entries entries;

    // The text of `key` in the language of `language` ("fr-CA", "FR_ca" and "fr" all mean "fr"),
    // else its English text, else the key itself. Never fails.
    static std::string text(std::string_view key, std::string_view language, Entries const& entries);

    // The entries of a catalog file: {"keys": {key: {language: text}}}, other top-level members ignored.
    // Nothing when the bytes are no such document or "keys" is empty.
    static std::optional<Entries> parse(std::string_view bytes);

    friend bool operator==(LocalizedCatalog const&, LocalizedCatalog const&) = default;
};

} // namespace lumora
