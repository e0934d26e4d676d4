#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::library {

// The first `count` user-perceived characters (grapheme clusters) of UTF-8 `text`.
std::string characterPrefix(std::string_view text, std::size_t count);

} // namespace lumora::library
