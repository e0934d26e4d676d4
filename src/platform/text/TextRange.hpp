#pragma once

#include <cstddef>
#include <string_view>

namespace lumora::text {

// A range of bytes [begin, end) of a UTF-8 text, always on character boundaries.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }

    friend bool operator==(TextRange const&, TextRange const&) = default;
};

} // namespace lumora::text
