/*
 * Cuts text on the boundaries of ICU's character break iterator, so a letter and its combining
 * accent stay together and count as one.
 */
#include "library/CharacterPrefix.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace lumora::library {

std::string characterPrefix(std::string_view text, std::size_t count)
{
    auto const unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the whole text comes back, longer than asked.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    breaks->setText(unicode);
    // A count of 0 leaves this at 0 and gives an empty string.
    std::int32_t end = breaks->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        auto const next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            return std::string(text);
        }
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace lumora::library
