/*
 * Removes a prefix from the start of a text, ignoring case and white space. Two positions advance
 * code point by code point, one through the text and one through the trimmed prefix, until the
 * prefix is used up or a difference ends the match.
 */
#include "library/RemainderAfterPrefix.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "library/LibraryText.hpp"

namespace lumora::library {
namespace {

// One code point at `position`, moving past it; ill-formed bytes read as U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& position)
{
    UChar32 c = 0;
    auto index = static_cast<std::int32_t>(position);
    U8_NEXT(reinterpret_cast<std::uint8_t const*>(text.data()), index, static_cast<std::int32_t>(text.size()), c);
    position = static_cast<std::size_t>(index);
    return c < 0 ? 0xFFFD : c;
}

// `position` is a copy here, so the caller's place does not move.
UChar32 peekCodePoint(std::string_view text, std::size_t position) { return nextCodePoint(text, position); }

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }

} // namespace

// For "Hello, World now" and "hello,world" the result is " now": the rest keeps its leading space.
// A blank prefix returns the whole text; a text that ends too early gives nullopt.
std::optional<std::string> remainderAfterPrefix(std::string_view text, std::string_view prefix)
{
    auto const p = trimmed(prefix);
    if (p.empty()) {
        return std::string(text);
    }
    std::size_t t = 0;
    std::size_t q = 0;
    while (true) {
        while (q < p.size() && isSpace(peekCodePoint(p, q))) {
            nextCodePoint(p, q);
        }
        if (q >= p.size()) {
            return std::string(text.substr(t));
        }
        if (t >= text.size()) {
            return std::nullopt;
        }
        auto const c = nextCodePoint(text, t);
        if (isSpace(c)) {
            continue;
        }
        // Lower-casing maps one code point to one, so "ß" does not match "ss".
        if (u_tolower(c) != u_tolower(nextCodePoint(p, q))) {
            return std::nullopt;
        }
        if (q >= p.size()) {
            return std::string(text.substr(t));
        }
    }
}

} // namespace lumora::library
