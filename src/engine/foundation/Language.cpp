/*
 * Maps each language to its two-letter code and script through one constant table. Lookups by
 * Language index the table directly, while lookups by code search it, so the rows must stand in
 * the enum's declaration order; a compile-time check enforces this. The returned span and code
 * views refer to static data and stay valid for the whole program.
 */
#include "engine/foundation/Language.hpp"

#include <algorithm>
#include <array>

namespace velquor {
namespace {

struct LanguageEntry {
    Language language;
    std::string_view code;
    Script script;
};

// A new language needs a row at the position of its enumerator and a larger array size.
constexpr std::array<LanguageEntry, 28> entries { {
    { Language::english, "en", Script::latin },
    { Language::spanish, "es", Script::latin },
    { Language::french, "fr", Script::latin },
    { Language::german, "de", Script::latin },
    { Language::italian, "it", Script::latin },
    { Language::portuguese, "pt", Script::latin },
    { Language::romanian, "ro", Script::latin },
    { Language::dutch, "nl", Script::latin },
    { Language::danish, "da", Script::latin },
    { Language::swedish, "sv", Script::latin },
    { Language::finnish, "fi", Script::latin },
    { Language::hungarian, "hu", Script::latin },
    { Language::estonian, "et", Script::latin },
    { Language::latvian, "lv", Script::latin },
    { Language::lithuanian, "lt", Script::latin },
    { Language::maltese, "mt", Script::latin },
    { Language::polish, "pl", Script::latin },
    { Language::czech, "cs", Script::latin },
    { Language::slovak, "sk", Script::latin },
    { Language::slovenian, "sl", Script::latin },
    { Language::croatian, "hr", Script::latin },
    { Language::bosnian, "bs", Script::latin },
    { Language::russian, "ru", Script::cyrillic },
    { Language::ukrainian, "uk", Script::cyrillic },
    { Language::belarusian, "be", Script::cyrillic },
    { Language::bulgarian, "bg", Script::cyrillic },
    { Language::serbian, "sr", Script::cyrillic },
    { Language::greek, "el", Script::greek },
} };

// Rows left out of the initialiser would be zeroed and read as english, so they fail this check
// too.
constexpr bool entriesFollowDeclarationOrder()
{
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (static_cast<std::size_t>(entries[index].language) != index) {
            return false;
        }
    }
    return true;
}
static_assert(entriesFollowDeclarationOrder());

// The index is not checked: the value must be one of the declared enumerators.
LanguageEntry const& entry(Language language) { return entries[static_cast<std::size_t>(language)]; }

} // namespace

std::span<Language const> allLanguages()
{
    // Computed at compile time from the table; static storage lets the span outlive the call.
    static constexpr auto cases = [] {
        std::array<Language, entries.size()> result {};
        std::ranges::transform(entries, result.begin(), &LanguageEntry::language);
        return result;
    }();
    return cases;
}

std::string_view rawValue(Language language) { return entry(language).code; }

std::optional<Language> languageFromRaw(std::string_view raw)
{
    // A code that is not in the table gives none rather than a default language.
    auto const found = std::ranges::find(entries, raw, &LanguageEntry::code);
    if (found == entries.end()) {
        return std::nullopt;
    }
    return found->language;
}

Script script(Language language) { return entry(language).script; }

} // namespace velquor
