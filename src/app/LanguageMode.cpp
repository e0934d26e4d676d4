/*
 * Maps each language mode to its stored name, locale identifier, flag and menu text, with one
 * table behind them all. Lookups by mode go through row, which uses the enumerator's value as an
 * index, while languageModeFromRaw and identifierForLanguage search the table by name and by
 * language. For automatic mode, localeIdentifier derives the result from the user's preferred
 * languages, then the current locale, then a fixed fallback. The JSON functions store the raw name
 * and refuse a name that the table lacks.
 */
#include "app/LanguageMode.hpp"

#include <algorithm>
#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/Locale.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

struct LanguageRow {
    LanguageMode mode;
    // Serves as the text kept in JSON and, except for `automatic`, as the name shown, so a new
    // spelling also makes values already stored unreadable.
    std::string_view raw;
    std::string_view locale; // empty for `automatic`, whose identifier is derived
};

// The rows must stand in the order of the enumerators, because row uses the mode as an index. The
// size must match as well: with too few rows the rest would be zeroed entries with an empty name,
// which a search for empty text would find.
constexpr std::array<LanguageRow, 101> rows { {
    { LanguageMode::automatic, "Auto", "" },
    { LanguageMode::detect, "Détection automatique", "auto" },
    { LanguageMode::french, "Français", "fr-FR" },
    { LanguageMode::english, "English", "en-US" },
    { LanguageMode::spanish, "Español", "es-ES" },
    { LanguageMode::german, "Deutsch", "de-DE" },
    { LanguageMode::italian, "Italiano", "it-IT" },
    { LanguageMode::portuguese, "Português", "pt-PT" },
    { LanguageMode::dutch, "Nederlands", "nl-NL" },
    { LanguageMode::polish, "Polski", "pl-PL" },
    { LanguageMode::turkish, "Türkçe", "tr-TR" },
    { LanguageMode::russian, "Русский", "ru-RU" },
    { LanguageMode::ukrainian, "Українська", "uk-UA" },
    { LanguageMode::japanese, "日本語", "ja-JP" },
    { LanguageMode::korean, "한국어", "ko-KR" },
    { LanguageMode::chineseSimplified, "简体中文", "zh-CN" },
    { LanguageMode::arabic, "العربية", "ar-SA" },
    { LanguageMode::hindi, "हिन्दी", "hi-IN" },
    { LanguageMode::catalan, "Català", "ca-ES" },
    { LanguageMode::swedish, "Svenska", "sv-SE" },
    { LanguageMode::indonesian, "Bahasa Indonesia", "id-ID" },
    { LanguageMode::finnish, "Suomi", "fi-FI" },
    { LanguageMode::vietnamese, "Tiếng Việt", "vi-VN" },
    { LanguageMode::hebrew, "עברית", "he-IL" },
    { LanguageMode::greek, "Ελληνικά", "el-GR" },
    { LanguageMode::malay, "Bahasa Melayu", "ms-MY" },
    { LanguageMode::czech, "Čeština", "cs-CZ" },
    { LanguageMode::romanian, "Română", "ro-RO" },
    { LanguageMode::danish, "Dansk", "da-DK" },
    { LanguageMode::hungarian, "Magyar", "hu-HU" },
    { LanguageMode::tamil, "தமிழ்", "ta-IN" },
    { LanguageMode::norwegian, "Norsk", "no-NO" },
    { LanguageMode::thai, "ไทย", "th-TH" },
    { LanguageMode::urdu, "اردو", "ur-PK" },
    { LanguageMode::croatian, "Hrvatski", "hr-HR" },
    { LanguageMode::bulgarian, "Български", "bg-BG" },
    { LanguageMode::lithuanian, "Lietuvių", "lt-LT" },
    { LanguageMode::latin, "Latina", "la" },
    { LanguageMode::maori, "Māori", "mi-NZ" },
    { LanguageMode::malayalam, "മലയാളം", "ml-IN" },
    { LanguageMode::welsh, "Cymraeg", "cy-GB" },
    { LanguageMode::slovak, "Slovenčina", "sk-SK" },
    { LanguageMode::telugu, "తెలుగు", "te-IN" },
    { LanguageMode::persian, "فارسی", "fa-IR" },
    { LanguageMode::latvian, "Latviešu", "lv-LV" },
    { LanguageMode::bengali, "বাংলা", "bn-BD" },
    { LanguageMode::serbian, "Српски", "sr-RS" },
    { LanguageMode::azerbaijani, "Azərbaycanca", "az-AZ" },
    { LanguageMode::slovenian, "Slovenščina", "sl-SI" },
    { LanguageMode::kannada, "ಕನ್ನಡ", "kn-IN" },
    { LanguageMode::estonian, "Eesti", "et-EE" },
    { LanguageMode::macedonian, "Македонски", "mk-MK" },
    { LanguageMode::breton, "Brezhoneg", "br-FR" },
    { LanguageMode::basque, "Euskara", "eu-ES" },
    { LanguageMode::icelandic, "Íslenska", "is-IS" },
    { LanguageMode::armenian, "Հայերեն", "hy-AM" },
    { LanguageMode::nepali, "नेपाली", "ne-NP" },
    { LanguageMode::mongolian, "Монгол", "mn-MN" },
    { LanguageMode::bosnian, "Bosanski", "bs-BA" },
    { LanguageMode::kazakh, "Қазақша", "kk-KZ" },
    { LanguageMode::albanian, "Shqip", "sq-AL" },
    { LanguageMode::swahili, "Kiswahili", "sw-KE" },
    { LanguageMode::galician, "Galego", "gl-ES" },
    { LanguageMode::marathi, "मराठी", "mr-IN" },
    { LanguageMode::punjabi, "ਪੰਜਾਬੀ", "pa-IN" },
    { LanguageMode::sinhala, "සිංහල", "si-LK" },
    { LanguageMode::khmer, "ខ្មែរ", "km-KH" },
    { LanguageMode::shona, "chiShona", "sn-ZW" },
    { LanguageMode::yoruba, "Yorùbá", "yo-NG" },
    { LanguageMode::somali, "Soomaali", "so-SO" },
    { LanguageMode::afrikaans, "Afrikaans", "af-ZA" },
    { LanguageMode::occitan, "Occitan", "oc-FR" },
    { LanguageMode::georgian, "ქართული", "ka-GE" },
    { LanguageMode::belarusian, "Беларуская", "be-BY" },
    { LanguageMode::tajik, "Тоҷикӣ", "tg-TJ" },
    { LanguageMode::sindhi, "سنڌي", "sd-PK" },
    { LanguageMode::gujarati, "ગુજરાતી", "gu-IN" },
    { LanguageMode::amharic, "አማርኛ", "am-ET" },
    { LanguageMode::yiddish, "ייִדיש", "yi" },
    { LanguageMode::lao, "ລາວ", "lo-LA" },
    { LanguageMode::uzbek, "O‘zbek", "uz-UZ" },
    { LanguageMode::faroese, "Føroyskt", "fo-FO" },
    { LanguageMode::haitianCreole, "Kreyòl ayisyen", "ht-HT" },
    { LanguageMode::pashto, "پښتو", "ps-AF" },
    { LanguageMode::turkmen, "Türkmen", "tk-TM" },
    { LanguageMode::norwegianNynorsk, "Nynorsk", "nn-NO" },
    { LanguageMode::maltese, "Malti", "mt-MT" },
    { LanguageMode::sanskrit, "संस्कृतम्", "sa-IN" },
    { LanguageMode::luxembourgish, "Lëtzebuergesch", "lb-LU" },
    { LanguageMode::burmese, "မြန်မာ", "my-MM" },
    { LanguageMode::tibetan, "བོད་སྐད་", "bo-CN" },
    { LanguageMode::filipino, "Filipino", "tl-PH" },
    { LanguageMode::malagasy, "Malagasy", "mg-MG" },
    { LanguageMode::assamese, "অসমীয়া", "as-IN" },
    { LanguageMode::tatar, "Татарча", "tt-RU" },
    { LanguageMode::hawaiian, "ʻŌlelo Hawaiʻi", "haw-US" },
    { LanguageMode::lingala, "Lingála", "ln-CD" },
    { LanguageMode::hausa, "Hausa", "ha-NG" },
    { LanguageMode::bashkir, "Башҡортса", "ba-RU" },
    { LanguageMode::javanese, "Basa Jawa", "jw-ID" },
    { LanguageMode::sundanese, "Basa Sunda", "su-ID" },
} };

constexpr std::string_view fallbackIdentifier = "en-US";

// A mode whose value lies past the table makes at throw std::out_of_range instead of reading
// beyond it.
LanguageRow const& row(LanguageMode mode) { return rows.at(static_cast<std::size_t>(mode)); }

// Changes A to Z alone and leaves other bytes as they are, whatever the process locale: "FR"
// becomes "fr".
std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// The table identifier whose language part (before the first "-") is `code`.
std::optional<std::string> identifierForLanguage(std::optional<std::string_view> identifier)
{
    if (!identifier) {
        return std::nullopt;
    }
    auto const code = text::languageCode(*identifier);
    if (!code || code->empty()) {
        return std::nullopt;
    }
    auto const wanted = lowerAscii(*code);
    for (auto const& candidate : rows) {
        // Passes over the rows whose locale names no language: the empty one and "auto".
        if (candidate.locale.empty() || candidate.mode == LanguageMode::detect) {
            continue;
        }
        // Gives "fr" for "fr-FR". For "la" there is no hyphen, find returns npos and substr keeps
        // the whole text. The first row that matches wins, so table order would decide between two
        // regions of one language.
        auto const language = candidate.locale.substr(0, candidate.locale.find('-'));
        if (lowerAscii(language) == wanted) {
            return std::string(candidate.locale);
        }
    }
    return std::nullopt;
}

// Writes the four-byte UTF-8 form without a check, so `c` must lie between U+10000 and U+10FFFF.
// U+1F1EB becomes F0 9F 87 AB.
void appendCodePoint(std::string& out, char32_t c)
{
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

} // namespace

std::span<LanguageMode const> allLanguageModes()
{
    // Built once, on the first call, and static so that the returned span stays valid after the
    // function ends.
    static auto const modes = [] {
        std::array<LanguageMode, rows.size()> all {};
        std::transform(rows.begin(), rows.end(), all.begin(), [](LanguageRow const& r) { return r.mode; });
        return all;
    }();
    return modes;
}

std::string_view rawValue(LanguageMode mode) { return row(mode).raw; }

std::optional<LanguageMode> languageModeFromRaw(std::string_view raw)
{
    // Compares the exact bytes, with no folding of case or accents: "english" does not find
    // "English".
    for (auto const& candidate : rows) {
        if (candidate.raw == raw) {
            return candidate.mode;
        }
    }
    return std::nullopt;
}

std::string localeIdentifier(LanguageMode mode, std::vector<std::string> const& preferredLanguages,
    std::optional<std::string_view> currentLocale)
{
    if (mode != LanguageMode::automatic) {
        auto const locale = row(mode).locale;
        return locale.empty() ? std::string(fallbackIdentifier) : std::string(locale);
    }
    // The order of preference decides, and languages outside the table are passed over: when the
    // first entry has no row and the second has the language code "de", the result is "de-DE".
    for (auto const& language : preferredLanguages) {
        if (auto identifier = identifierForLanguage(language)) {
            return *identifier;
        }
    }
    // A missing locale is treated as "en", which finds "en-US" in the table. The last return
    // serves a current locale whose language has no row.
    if (auto identifier
        = identifierForLanguage(currentLocale ? currentLocale : std::optional<std::string_view>("en"))) {
        return *identifier;
    }
    return std::string(fallbackIdentifier);
}

std::string localeIdentifier(LanguageMode mode)
{
    // A fixed mode needs nothing from the platform, so the language settings are read for
    // automatic mode alone.
    if (mode != LanguageMode::automatic) {
        return localeIdentifier(mode, {}, std::nullopt);
    }
    auto const locale = text::currentLocaleTag();
    // The view points into the local `locale`, which lives until the call has returned its own
    // string.
    return localeIdentifier(
        mode, text::preferredLanguages(), locale ? std::optional<std::string_view>(*locale) : std::nullopt);
}

// Builds the flag from the region after the hyphen, as a pair of regional indicator symbols. The
// modes whose locale has no region get a fixed symbol first.
std::string flag(LanguageMode mode)
{
    switch (mode) {
    case LanguageMode::automatic:
        return "🌐";
    case LanguageMode::detect:
        return "✨";
    case LanguageMode::latin:
        return "🏛️";
    case LanguageMode::yiddish:
        return "🇮🇱";
    default:
        break;
    }
    auto const locale = row(mode).locale;
    auto const hyphen = locale.find('-');
    // With the present table the cases above take each row without a hyphen. For a new one, npos +
    // 1 would wrap to 0 and the whole identifier would be turned into symbols.
    if (hyphen == std::string_view::npos) {
        return "🌐";
    }
    std::string result;
    for (char c : locale.substr(hyphen + 1)) {
        auto const upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // Moves A to Z onto the regional indicators: 'F' is 70, and 70 + 127397 = 127467, which is
        // U+1F1EB. "FR" gives two such symbols, which fonts may draw as one flag.
        appendCodePoint(result, static_cast<char32_t>(upper) + 127397);
    }
    return result;
}

std::string languageName(LanguageMode mode)
{
    // The raw name of `automatic` is its storage form, so the catalog supplies the shown text; the
    // other modes show their raw name in each interface language.
    return mode == LanguageMode::automatic ? localizedText("language.system", uiLanguageCode())
                                           : std::string(rawValue(mode));
}

std::string menuLabel(LanguageMode mode) { return flag(mode) + " " + languageName(mode); }

std::vector<LanguageMode> selectableLanguages()
{
    std::vector<LanguageMode> languages;
    for (auto const& candidate : rows) {
        if (candidate.mode != LanguageMode::automatic && candidate.mode != LanguageMode::detect) {
            languages.push_back(candidate.mode);
        }
    }
    // Sorts by the shown name, and names that compare equal keep their table order because the
    // sort is stable.
    std::stable_sort(languages.begin(), languages.end(), [](LanguageMode a, LanguageMode b) {
        return text::localizedCaseInsensitiveCompare(rawValue(a), rawValue(b), "") < 0;
    });
    return languages;
}

void to_json(nlohmann::json& json, LanguageMode mode) { json = std::string(rawValue(mode)); }

void from_json(nlohmann::json const& json, LanguageMode& mode)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = languageModeFromRaw(raw);
    // An unknown name throws before the assignment, so `mode` keeps its former value.
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Langue inconnue : " + raw);
    }
    mode = *value;
}

} // namespace lumora
