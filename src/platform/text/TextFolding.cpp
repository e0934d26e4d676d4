/*
 * Normalises, folds, compares, searches, trims and counts UTF-8 text, mostly by converting to
 * ICU's UTF-16 strings and back. Folding takes an ASCII shortcut first, then a small memo for
 * short texts, then the full ICU path. Localised ordering goes through collators instead and does
 * not fold. The memo, the collators, the break iterator and the last Turkic answer are
 * thread-local, so they need no locks, but a thread's next use of the break iterator replaces its
 * text.
 */
#include "platform/text/TextFolding.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include "platform/text/TextError.hpp"
#include "platform/text/detail/Icu.hpp"

namespace lumora::text {

namespace {

using detail::check;
using detail::checkAddressable;
using detail::makeLocale;
using detail::toUnicode;
using detail::toUtf8;

// ICU owns this shared instance, so callers must not delete it. The status is checked before the
// dereference because the pointer is usable only on success; the three getters below follow the
// same pattern.
icu::Normalizer2 const& nfcNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC");
    return *normalizer;
}

icu::Normalizer2 const& nfkcNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = icu::Normalizer2::getNFKCInstance(status);
    check(status, "NFKC");
    return *normalizer;
}

icu::Normalizer2 const& nfdNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = icu::Normalizer2::getNFDInstance(status);
    check(status, "NFD");
    return *normalizer;
}

icu::Normalizer2 const& nfkdNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = icu::Normalizer2::getNFKDInstance(status);
    check(status, "NFKD");
    return *normalizer;
}

icu::UnicodeString normalized(icu::Normalizer2 const& normalizer, icu::UnicodeString const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    auto result = normalizer.normalize(text, status);
    check(status, "normalisation");
    return result;
}

// Only the language counts, so tr_TR and tr_CY get the same answer.
bool isTurkic(icu::Locale const& locale)
{
    std::string_view const language = locale.getLanguage();
    return language == "tr" || language == "az";
}

// Making a locale is costly and a search folds many texts in one language: each thread remembers the last answer.
bool isTurkicLocale(std::string_view localeId)
{
    thread_local std::optional<std::pair<std::string, bool>> last;
    if (!last || last->first != localeId) {
        // Both arguments are computed before emplace replaces the pair, so an exception while
        // making the locale would leave the previous answer intact.
        last.emplace(std::string(localeId), isTurkic(makeLocale(localeId)));
    }
    return last->second;
}

// Works on its own copy of the text. Composing first gives equivalent spellings the same input;
// composing again is needed because folding can split a character: "ǰ" folds to "j" + U+030C,
// which the last step joins again.
icu::UnicodeString foldedCase(icu::UnicodeString text, std::string_view localeId)
{
    text = normalized(nfcNormalizer(), text);
    if (isTurkicLocale(localeId)) {
        // Lowering first turns a decomposed "I" + dot above into "i", which folding alone would not.
        text.toLower(makeLocale(localeId));
        text.foldCase(U_FOLD_CASE_EXCLUDE_SPECIAL_I);
    } else {
        text.foldCase(U_FOLD_CASE_DEFAULT);
    }
    return normalized(nfcNormalizer(), text);
}

// Decomposes so that accents become separate marks, drops the non-spacing ones (category Mn), then
// recomposes what is left, such as Hangul syllables split into jamo. "é" becomes "e" + U+0301 and
// then "e". A letter without a decomposition, such as "ø", stays, and so do spacing marks.
icu::UnicodeString withoutDiacritics(icu::UnicodeString const& text)
{
    auto const decomposed = normalized(nfdNormalizer(), text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 const c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            kept.append(c);
        }
        // Advances by a whole code point, which is two UTF-16 units for a surrogate pair; i + 1
        // would land inside the pair.
        i = decomposed.moveIndex32(i, 1);
    }
    return normalized(nfcNormalizer(), kept);
}

// ASCII folds to its lower case under every folding, except in Turkic languages (I to dotless ı).
std::optional<std::string> asciiFolded(std::string_view text, std::string_view localeId)
{
    // A single non-ASCII byte sends the caller to the full ICU path. This scan comes before the
    // locale test because that test may have to build a locale.
    for (char const c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;
        }
    }
    if (!localeId.empty() && isTurkicLocale(localeId)) {
        return std::nullopt;
    }
    std::string lowered(text);
    for (auto& c : lowered) {
        // The explicit range touches A to Z only and does not depend on the C library's locale.
        // ASCII holds no combining marks, so the result serves both kinds of folding.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

// Dictated text folds the same short words over and over: each thread remembers the latest ones.
class FoldMemo {
public:
    // Returns the stored result for this text, folding and locale, or runs fold and stores what it
    // gives. The reference holds only until a later call clears the map, so callers copy it. fold
    // must not call get on the same memo, because key_ would change while it is in use.
    template <typename Fold>
    std::string const& get(std::string_view text, Folding folding, std::string_view localeId, Fold fold)
    {
        // The key is a folding letter, the locale, a zero byte, then the text. Without the
        // separator, locale "f" with text "ra" would share a key with locale "fr" and text "a".
        key_.assign(1, folding == Folding::caseAndDiacritics ? 'd' : 'c');
        key_.append(localeId).push_back('\0');
        key_.append(text);
        auto found = entries_.find(key_);
        if (found == entries_.end()) {
            // A full memo is emptied at once instead of tracking which entries are old; the cost
            // is folding the current words again.
            if (entries_.size() >= capacity) {
                entries_.clear();
            }
            found = entries_.emplace(key_, fold()).first;
        }
        return found->second;
    }

    // In bytes of UTF-8. Together with the capacity it limits the texts held in keys to 4096 * 64
    // = 262,144 bytes per thread.
    static constexpr std::size_t longestText = 64;

private:
    static constexpr std::size_t capacity = 4096;
    std::string key_;
    std::unordered_map<std::string, std::string> entries_;
};

// The uncached path, which stays in UTF-16 so that a search can use the result directly. Case goes
// first, then marks: "Élève" becomes "élève", then "eleve".
icu::UnicodeString folded(std::string_view text, Folding folding, std::string_view localeId)
{
    auto result = foldedCase(toUnicode(text), localeId);
    return folding == Folding::caseAndDiacritics ? withoutDiacritics(result) : result;
}

std::weak_ordering toOrdering(int comparison)
{
    if (comparison < 0) {
        return std::weak_ordering::less;
    }
    return comparison > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Break iterators are costly to create and not thread-safe: one per thread.
icu::BreakIterator& foldingCharacterBreaks(icu::UnicodeString const& text)
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "découpage en caractères");
    }
    // The iterator refers to the caller's string, so text must stay alive and unchanged while the
    // result is used. Calling this again on the same thread moves the earlier reference to the new
    // text as well.
    iterator->setText(text);
    return *iterator;
}

// caseInsensitive and standard both use secondary strength, which sees accents but not case;
// standard also compares digit runs by value. standardTieBreak keeps the numeric rule and adds
// case through tertiary strength.
enum class CollationMode {
    caseInsensitive,
    standard,
    standardTieBreak,
};

// Collators are costly to create; each thread keeps one per locale and mode.
icu::Collator& collator(std::string_view localeId, CollationMode mode)
{
    // Nothing is evicted, so a thread's cache grows with the number of distinct locales it uses.
    // Map nodes do not move, which keeps returned references valid when other collators are added.
    thread_local std::map<std::pair<std::string, CollationMode>, std::unique_ptr<icu::Collator>> cache;
    auto key = std::make_pair(std::string(localeId), mode);
    auto found = cache.find(key);
    if (found != cache.end()) {
        return *found->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(makeLocale(localeId), status));
    check(status, "collation");
    created->setStrength(mode == CollationMode::standardTieBreak ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
    if (mode != CollationMode::caseInsensitive) {
        created->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        check(status, "collation numérique");
    }
    // A collator enters the cache only once it is fully configured, so a failed check above leaves
    // no half-configured entry.
    return *cache.emplace(std::move(key), std::move(created)).first->second;
}

std::weak_ordering collate(std::string_view a, std::string_view b, std::string_view localeId, CollationMode mode)
{
    // compareUTF8 reads ill-formed sequences as U+FFFD.
    UErrorCode status = U_ZERO_ERROR;
    // The lengths are narrowed to 32 bits here, so callers must run checkAddressable on both texts
    // first. StringPiece takes pointer and length, and the texts need no terminating zero.
    auto const result = collator(localeId, mode)
                            .compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    check(status, "comparaison");
    return toOrdering(result);
}

// Tries the cheapest way first: the ASCII shortcut, then the thread's memo for texts of up to 64
// bytes, and a direct fold for longer ones, which would fill the memo with text unlikely to recur.
std::string foldedText(std::string_view text, Folding folding, std::string_view localeId)
{
    if (auto ascii = asciiFolded(text, localeId)) {
        return std::move(*ascii);
    }
    if (text.size() > FoldMemo::longestText) {
        return toUtf8(folded(text, folding, localeId));
    }
    thread_local FoldMemo memo;
    return memo.get(text, folding, localeId, [&] { return toUtf8(folded(text, folding, localeId)); });
}

} // namespace

std::string nfc(std::string_view text) { return toUtf8(normalized(nfcNormalizer(), toUnicode(text))); }

std::string nfd(std::string_view text) { return toUtf8(normalized(nfdNormalizer(), toUnicode(text))); }

std::string nfkc(std::string_view text) { return toUtf8(normalized(nfkcNormalizer(), toUnicode(text))); }

std::string nfkd(std::string_view text) { return toUtf8(normalized(nfkdNormalizer(), toUnicode(text))); }

// Takes no locale because no case mapping is involved.
std::string foldDiacritics(std::string_view text) { return toUtf8(withoutDiacritics(toUnicode(text))); }

std::string foldCase(std::string_view text, std::string_view localeId)
{
    return foldedText(text, Folding::caseOnly, localeId);
}

std::string foldCaseAndDiacritics(std::string_view text, std::string_view localeId)
{
    return foldedText(text, Folding::caseAndDiacritics, localeId);
}

// Folds both sides and compares the bytes as unsigned values, so accented letters follow ASCII:
// "Z" against "é" compares "z" (0x7A) with 0xC3 and gives less.
std::weak_ordering compareInsensitive(
    std::string_view a, std::string_view b, Folding folding, std::string_view localeId)
{
    // UTF-8 byte order is code-point order.
    return foldedText(a, folding, localeId).compare(foldedText(b, folding, localeId)) <=> 0;
}

bool containsInsensitive(std::string_view haystack, std::string_view needle, Folding folding, std::string_view localeId)
{
    auto const foldedNeedle = folded(needle, folding, localeId);
    // Tested before the haystack is folded. A needle made only of combining marks also ends up
    // empty when diacritics are ignored.
    if (foldedNeedle.isEmpty()) {
        return false;
    }
    auto const foldedHaystack = folded(haystack, folding, localeId);
    auto& breaks = foldingCharacterBreaks(foldedHaystack);
    for (int32_t at = foldedHaystack.indexOf(foldedNeedle); at >= 0;
         at = foldedHaystack.indexOf(foldedNeedle, at + 1)) {
        // Both ends of a hit must fall between characters. Searching "x" in "x" + U+0302 hits at
        // 0, but 1 is inside the character, so the hit is refused. The search resumes one unit
        // further, since a valid hit may overlap a refused one.
        if (breaks.isBoundary(at) && breaks.isBoundary(at + foldedNeedle.length())) {
            return true;
        }
    }
    return false;
}

std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view localeId)
{
    // Must come before collate, which narrows the lengths to 32 bits.
    checkAddressable(a);
    checkAddressable(b);
    return collate(a, b, localeId, CollationMode::caseInsensitive);
}

std::string localizedCaseInsensitiveSortKey(std::string_view text, std::string_view localeId)
{
    checkAddressable(text);
    auto const unicode = toUnicode(text); // ill-formed sequences read as U+FFFD, as the comparison reads them
    auto& sorter = collator(localeId, CollationMode::caseInsensitive);
    // A first guess at the size: 5 UTF-16 units give 5 * 2 + 16 = 26 bytes. The loop corrects it
    // when it is too small.
    std::string key(static_cast<std::size_t>(unicode.length()) * 2 + 16, '\0');
    for (;;) {
        // getSortKey returns the full size needed, terminator included, even when the buffer is
        // too short. If it asks for 40 bytes against 26, the buffer grows to 40 and the next pass
        // fits.
        auto const needed
            = sorter.getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (needed <= 0)
            throw TextError(TextError::Kind::icuFailure, "clé de tri");
        if (static_cast<std::size_t>(needed) <= key.size()) {
            key.resize(static_cast<std::size_t>(needed) - 1); // without the terminating zero byte
            return key;
        }
        key.resize(static_cast<std::size_t>(needed));
    }
}

// Runs up to three comparisons, each used only when the one before ties. "file2" precedes "file10"
// at once, by value. "File2" and "file2" tie there, and case decides. "file02" and "file2" tie in
// both collations, so the bytes decide: '0' is below '2', and "file02" comes first.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b, std::string_view localeId)
{
    checkAddressable(a);
    checkAddressable(b);
    auto order = collate(a, b, localeId, CollationMode::standard);
    if (order == 0) {
        order = collate(a, b, localeId, CollationMode::standardTieBreak);
    }
    return order != 0 ? order : a.compare(b) <=> 0;
}

// Unlike foldCase, this maps for display: "ß" stays as it is, and a capital sigma at the end of a
// word becomes "ς".
std::string lowercased(std::string_view text, std::string_view localeId)
{
    // ASCII lowers the same in every language but the Turkic ones, which is what asciiFolded answers.
    if (auto ascii = asciiFolded(text, localeId)) {
        return std::move(*ascii);
    }
    auto unicode = toUnicode(text);
    unicode.toLower(makeLocale(localeId));
    return toUtf8(unicode);
}

// The result can be longer than the input, as "straße" gives "STRASSE". A Turkish locale turns "i"
// into "İ", so even ASCII input can leave ASCII.
std::string uppercased(std::string_view text, std::string_view localeId)
{
    auto unicode = toUnicode(text);
    unicode.toUpper(makeLocale(localeId));
    return toUtf8(unicode);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    // Scanned in place from both ends: the whole of a long dictation need not be converted to find its edges.
    checkAddressable(text);
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    std::int32_t const size = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < size) {
        // U8_NEXT advances the index it is given, so it works on a copy; start moves only once the
        // scalar proves to be white space. An ill-formed sequence counts as content and stops the
        // trimming.
        auto next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, size, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) {
            break;
        }
        start = next;
    }
    std::int32_t end = size;
    // For a text of white space alone, start has already reached size, so this loop does not run
    // and the result is empty. Passing start to U8_PREV keeps the backward read out of the part
    // already trimmed.
    while (end > start) {
        auto previous = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) {
            break;
        }
        end = previous;
    }
    auto const trimmed = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // Checks the remaining bytes so that well-formed text is copied without conversion. Only the
    // trimmed part is converted when a bad sequence turns up.
    for (std::int32_t at = start; at < end;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, end, scalar);
        if (scalar < 0) {
            return toUtf8(toUnicode(trimmed)); // each ill-formed sequence becomes U+FFFD
        }
    }
    return std::string(trimmed);
}

std::size_t graphemeCount(std::string_view text)
{
    auto const unicode = toUnicode(text);
    auto& breaks = foldingCharacterBreaks(unicode);
    std::size_t count = 0;
    // setText leaves the iterator at 0, so each next() reaches the end of one character. "e" +
    // U+0301 + "a" stops at 2 and 3 and counts 2; an empty text gives DONE at once and counts 0.
    for (int32_t at = breaks.next(); at != icu::BreakIterator::DONE; at = breaks.next()) {
        ++count;
    }
    return count;
}

} // namespace lumora::text
