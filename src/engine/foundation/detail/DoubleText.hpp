#pragma once

#include <charconv>
#include <string>

namespace velquor::detail {

// The shortest decimal text that reads back as `value`, with ".0" on whole numbers ("48000.0", "0.3333333333333333",
// "nan"), as the engine's log lines print doubles.
inline std::string shortestDoubleText(double value)
{
    char buffer[64];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_not_of("-0123456789") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace velquor::detail
