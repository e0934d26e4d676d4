#pragma once

// Bytes to JSON and back, with our error type and safe output.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::json {

using Json = nlohmann::json;

// Nesting deeper than this is refused: no document of ours comes close, and the limit
// keeps recursive walks over a hostile document from exhausting the stack.
inline constexpr std::size_t maximumJsonDepth = 512;

// One JSON value from `bytes` (a leading UTF-8 byte order mark is skipped). Throws
// JsonDecodeError::dataCorrupted naming the byte offset for ill-formed UTF-8, JSON syntax
// errors, a NUL byte, trailing content or nesting past maximumJsonDepth. The description never
// quotes the input, which may hold secrets.
Json parseJson(std::string_view bytes);

// Compact (indent < 0) or indented text; any ill-formed UTF-8 in strings is written as
// U+FFFD instead of failing. Slashes are not escaped, non-ASCII text is kept as is.
std::string serializeJson(Json const& value, int indent = -1);

} // namespace lumora::json
