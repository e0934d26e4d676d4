/*
 * Computes edit distance on text by splitting both sides into normalised characters and handing
 * the lists to the generic version in the header.
 */
#include "engine/foundation/StringUtils.hpp"

#include "platform/text/TextFolding.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace velquor {
namespace {

// The user-perceived characters of `text`, each in its composed form so that canonically equivalent ones are equal.
std::vector<std::string> characters(std::string_view text)
{
    // ICU works on UTF-16 with 32-bit indexes; malformed UTF-8 turns into replacement characters
    // instead of failing.
    auto const unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> result;
    if (U_FAILURE(status) || !breaks) {
        // Without break rules every code point stands alone.
        for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
            std::string piece;
            unicode.tempSubStringBetween(at, unicode.moveIndex32(at, 1)).toUTF8String(piece);
            result.push_back(lumora::text::nfc(piece));
        }
        return result;
    }
    // Each pair of neighbouring boundaries encloses one character. Empty text yields DONE at once
    // and so an empty list.
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        // Composing each piece makes "e" plus a combining acute equal to the single "é", at
        // distance 0.
        result.push_back(lumora::text::nfc(piece));
    }
    return result;
}

} // namespace

int StringUtils::levenshteinDistance(std::string_view a, std::string_view b)
{
    auto const left = characters(a);
    auto const right = characters(b);
    // The explicit spans select the template overload; its elements are whole characters, not
    // bytes.
    return levenshteinDistance(std::span<std::string const>(left), std::span<std::string const>(right));
}

} // namespace velquor
