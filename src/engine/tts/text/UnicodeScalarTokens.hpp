#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// One text per Unicode scalar of `text`, in order, combining marks and whitespace included; an ill-formed sequence
// gives one U+FFFD. Never fails.
std::vector<std::string> unicodeScalarTokens(std::string_view text);

// Whether some scalar of one character (an extended grapheme cluster) has the Emoji_Presentation or the Emoji
// property; "#", "*" and the digits have the latter. Never fails.
bool containsEmoji(std::string_view character);

} // namespace velquor
