#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velquor::detail {

// The parts of an absolute address (any scheme) that the engine reads.
struct ParsedAddress {
    std::string host; // empty when the address has none
    std::optional<int> port; // only when written explicitly
};

// None when the text is not an absolute address (no scheme, spaces, bad characters).
std::optional<ParsedAddress> parseAddress(std::string_view text);

} // namespace velquor::detail
