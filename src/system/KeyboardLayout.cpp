/*
 * Translates between key codes and the characters they type, in both directions, by asking the
 * given layout. Both public functions go through translateKeyCode(), so characters are lower-cased
 * and cut to one code point in the same way. The reverse lookup keeps no table: it asks the layout
 * again on each call.
 */
#include "system/KeyboardLayout.hpp"

#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace lumora {
namespace {

constexpr std::uint16_t lastCandidateKeyCode = 50;

std::string lowerCased(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless "ı" and no longer match "i".
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::string firstLayoutCharacter(std::string const& text)
{
    auto unicode = icu::UnicodeString::fromUTF8(text);
    if (unicode.isEmpty()) {
        return {};
    }
    std::string first;
    // char32At() reads a whole code point, so a character stored as a surrogate pair is not cut in
    // half.
    icu::UnicodeString(unicode.char32At(0)).toUTF8String(first);
    return first;
}

std::optional<std::string> translateKeyCode(std::uint16_t keyCode, events::KeyboardLayoutSource const& layout)
{
    auto typed = layout.translate(keyCode);
    if (!typed || typed->empty()) {
        return std::nullopt;
    }
    return firstLayoutCharacter(lowerCased(*typed));
}

} // namespace

std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character, events::KeyboardLayoutSource const& layout)
{
    std::string const target = lowerCased(character);
    for (std::uint16_t keyCode = 0; keyCode <= lastCandidateKeyCode; ++keyCode) {
        // A key without translation gives nullopt, which equals no string and is passed over. A
        // target of several code points matches nothing.
        if (translateKeyCode(keyCode, layout) == target) {
            return keyCode;
        }
    }
    return std::nullopt;
}

std::optional<std::string> characterForKeyCode(std::uint32_t keyCode, events::KeyboardLayoutSource const& layout)
{
    // Checked before the cast, which would wrap: 65536 would become key 0.
    if (keyCode > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return translateKeyCode(static_cast<std::uint16_t>(keyCode), layout);
}

} // namespace lumora
