#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::accessibility {

// Accessibility counts text in UTF-16 units; our texts are UTF-8. Ill-formed bytes become U+FFFD. Any thread.
std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
std::int64_t utf16Length(std::string_view text);

} // namespace lumora::accessibility
