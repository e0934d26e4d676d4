#pragma once

#include <charconv>
#include <string>

namespace velquor {

namespace detail {

inline std::string withWholeNumberMark(std::string text)
{
    if (text.find_first_not_of("-0123456789") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace detail

// The shortest decimal text that reads back as `value`, with ".0" on whole numbers ("48000.0", "0.3333333333333333",
// "nan"), as the engine's log lines print doubles.
inline std::string shortestDoubleText(double value)
{
    char buffer[64];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return detail::withWholeNumberMark(std::string(buffer, end));
}

// The same for a 32-bit float, from the float itself: 0.45f is "0.45", not the double's "0.44999998807907104".
inline std::string shortestFloatText(float value)
{
    char buffer[64];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return detail::withWholeNumberMark(std::string(buffer, end));
}

} // namespace velquor
