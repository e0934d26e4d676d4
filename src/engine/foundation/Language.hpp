#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace velquor {

// Writing system of a hint language; the decoder keeps the tokens of the hinted script.
enum class Script { latin, cyrillic, greek };

// The European languages that may be given to the offline recogniser as a hint.
enum class Language {
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    romanian,
    dutch,
    danish,
    swedish,
    finnish,
    hungarian,
    estonian,
    latvian,
    lithuanian,
    maltese,
    polish,
    czech,
    slovak,
    slovenian,
    croatian,
    bosnian,
    russian,
    ukrainian,
    belarusian,
    bulgarian,
    serbian,
    greek,
};

// The 28 languages in declaration order.
std::span<Language const> allLanguages();
// The two-letter code.
std::string_view rawValue(Language language);
// Exact, case-sensitive match of a two-letter code.
std::optional<Language> languageFromRaw(std::string_view raw);
Script script(Language language);

} // namespace velquor

template <>
struct std::hash<velquor::Language> {
    std::size_t operator()(velquor::Language language) const noexcept
    {
        return std::hash<std::string_view> {}(velquor::rawValue(language));
    }
};
