#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor::detail {

// Whether the bytes are well-formed UTF-8 (a sequence cut at the end counts as malformed).
bool isValidUtf8(std::string_view bytes);
// The text without white space and line ends (ASCII and Unicode) at both ends.
std::string_view trimmedWhitespace(std::string_view text);
// ASCII letters in lower case, other bytes unchanged.
std::string asciiLowercase(std::string_view text);
// The first `count` code points of well-formed UTF-8 text.
std::string_view firstCodePoints(std::string_view text, std::size_t count);

} // namespace velquor::detail
