#pragma once

// Unicode text operations on UTF-8 strings. Every function accepts any bytes:
// ill-formed UTF-8 is read with U+FFFD in place of each bad sequence, so the
// results are always well-formed UTF-8.
//
// A locale identifier is BCP-47 ("fr-FR") or ICU form ("fr_FR"); an empty one
// means "no locale": language-neutral rules (e.g. no Turkish dotless i).
// All functions are safe to call from any thread.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::text {

// What an insensitive comparison or search ignores. Letter case is always ignored;
// accents and other combining marks count unless `caseAndDiacritics` is chosen.
enum class Folding {
    caseOnly,
    caseAndDiacritics,
};

// Canonical composition and decomposition.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Compatibility decomposition, then canonical composition ("ﬁ" -> "fi", full-width "Ａ" -> "A").
std::string nfkc(std::string_view text);
// Compatibility decomposition alone: "ﬁ" -> "fi", "é" -> "e" + U+0301, a Hangul syllable -> its jamo.
std::string nfkd(std::string_view text);

// Full Unicode case folding ("Straße" -> "strasse"), composed (NFC). With a Turkish
// or Azerbaijani locale, I folds to dotless ı and İ to i.
std::string foldCase(std::string_view text, std::string_view localeId = {});

// foldCase, then every combining mark removed ("Élève" -> "eleve").
std::string foldCaseAndDiacritics(std::string_view text, std::string_view localeId = {});

// Every combining mark removed, letter case kept, composed (NFC): "Élève" -> "Eleve". No locale rules.
std::string foldDiacritics(std::string_view text);

// Code-point order of the folded texts: canonically equivalent texts compare equal,
// and so do texts that differ only in what `folding` ignores. No collation rules.
std::weak_ordering compareInsensitive(
    std::string_view a, std::string_view b, Folding folding, std::string_view localeId = {});

// Whether `needle` occurs in `haystack` after folding both, on whole user-perceived
// characters (an "e" does not match the start of "e" + combining accent). An empty
// needle is never contained.
bool containsInsensitive(
    std::string_view haystack, std::string_view needle, Folding folding, std::string_view localeId = {});

// Collation order of the locale, ignoring letter case; accents still count. Texts that
// differ only in case are equal, so a stable sort keeps their order.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view localeId);
// The collation key of `text` for that order: two texts' keys compare, byte by byte, as the texts do there. Made
// once, a key spares a long list from collating the same text again at every sort.
std::string localizedCaseInsensitiveSortKey(std::string_view text, std::string_view localeId);

// Order for names shown to people, as file browsers sort: locale collation, case
// ignored, digit runs compared by value ("file2" < "file10"). Only identical texts
// compare equal: ties are broken by case, then by code points.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b, std::string_view localeId);

// Case mapping with the locale's rules (Turkish "I" lowers to "ı").
std::string lowercased(std::string_view text, std::string_view localeId = {});
std::string uppercased(std::string_view text, std::string_view localeId = {});

// Removes Unicode White_Space (spaces, tabs, no-break spaces, line and paragraph
// separators, CR, LF, ...) at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters): a family emoji
// or a letter with combining accents counts as one.
std::size_t graphemeCount(std::string_view text);

} // namespace lumora::text
