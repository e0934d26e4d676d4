/*
 * Splits a text into its Unicode scalars and looks for emoji scalars in a character, both by
 * stepping through the bytes with decodeScalarAt.
 */
#include "engine/tts/text/UnicodeScalarTokens.hpp"

#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/ScalarProperties.hpp"

namespace velquor {

std::vector<std::string> unicodeScalarTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    for (std::size_t at = 0; at < text.size();) {
        auto const decoded = detail::decodeScalarAt(text, at);
        // Encoding the scalar again, not copying its bytes, turns an ill-formed sequence into a
        // valid U+FFFD.
        tokens.push_back(detail::encodedScalar(decoded.scalar));
        // The length is at least 1, so the loop ends on any bytes.
        at += decoded.length;
    }
    return tokens;
}

bool containsEmoji(std::string_view character)
{
    for (std::size_t at = 0; at < character.size();) {
        auto const decoded = detail::decodeScalarAt(character, at);
        if (lumora::text::isEmojiPresentationScalar(decoded.scalar) || lumora::text::isEmojiScalar(decoded.scalar)) {
            return true;
        }
        at += decoded.length;
    }
    return false;
}

} // namespace velquor
