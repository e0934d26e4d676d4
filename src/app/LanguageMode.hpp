#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The spoken language of dictation: `automatic` (the system's language), `detect` (the recogniser
// decides), then 99 named languages. The raw value is the language's own name.
enum class LanguageMode {
    automatic,
    detect,
    french,
    english,
    spanish,
    german,
    italian,
    portuguese,
    dutch,
    polish,
    turkish,
    russian,
    ukrainian,
    japanese,
    korean,
    chineseSimplified,
    arabic,
    hindi,
    catalan,
    swedish,
    indonesian,
    finnish,
    vietnamese,
    hebrew,
    greek,
    malay,
    czech,
    romanian,
    danish,
    hungarian,
    tamil,
    norwegian,
    thai,
    urdu,
    croatian,
    bulgarian,
    lithuanian,
    latin,
    maori,
    malayalam,
    welsh,
    slovak,
    telugu,
    persian,
    latvian,
    bengali,
    serbian,
    azerbaijani,
    slovenian,
    kannada,
    estonian,
    macedonian,
    breton,
    basque,
    icelandic,
    armenian,
    nepali,
    mongolian,
    bosnian,
    kazakh,
    albanian,
    swahili,
    galician,
    marathi,
    punjabi,
    sinhala,
    khmer,
    shona,
    yoruba,
    somali,
    afrikaans,
    occitan,
    georgian,
    belarusian,
    tajik,
    sindhi,
    gujarati,
    amharic,
    yiddish,
    lao,
    uzbek,
    faroese,
    haitianCreole,
    pashto,
    turkmen,
    norwegianNynorsk,
    maltese,
    sanskrit,
    luxembourgish,
    burmese,
    tibetan,
    filipino,
    malagasy,
    assamese,
    tatar,
    hawaiian,
    lingala,
    hausa,
    bashkir,
    javanese,
    sundanese
};

std::span<LanguageMode const> allLanguageModes();
std::string_view rawValue(LanguageMode mode);
// Exactly one of the 101 raw values; any other text gives nothing.
std::optional<LanguageMode> languageModeFromRaw(std::string_view raw);

// The identifier given to the recognisers; `automatic` is derived from the user's languages.
std::string localeIdentifier(LanguageMode mode);
// Same, with the user's preferred languages and current locale given (BCP-47 or ICU forms).
std::string localeIdentifier(LanguageMode mode, std::vector<std::string> const& preferredLanguages,
    std::optional<std::string_view> currentLocale);

// Regional-indicator flag of the locale's region; a few cases have their own symbol.
std::string flag(LanguageMode mode);
// The system language's name in the person's language for `automatic`, else the raw value.
std::string languageName(LanguageMode mode);
// The flag, a space, then `languageName`.
std::string menuLabel(LanguageMode mode);
// The 99 named languages sorted by raw value in the collation order.
std::vector<LanguageMode> selectableLanguages();

// JSON: the raw value. Reading any other text throws JsonDecodeError(dataCorrupted), so that the
// documents that hold a language read it with their tolerant default rather than being rejected.
void to_json(nlohmann::json& json, LanguageMode mode);
void from_json(nlohmann::json const& json, LanguageMode& mode);

} // namespace lumora
