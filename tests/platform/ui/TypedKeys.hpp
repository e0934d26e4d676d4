#pragma once

#include <cstddef>
#include <string>

namespace lumora::ui::testing {

// Whether every key of `keys` stands in `text` in the order typed, whatever else stands between them.
inline bool keysInOrder(std::string const& text, std::string const& keys)
{
    std::size_t at = 0;
    for (char c : text)
        at += at < keys.size() && c == keys[at];
    return at == keys.size();
}

} // namespace lumora::ui::testing
