#pragma once

// Recognises dictated lists («premièrement …, deuxièmement …», «il faut du pain, du lait et des œufs») and writes
// them as bulleted lines. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::SpokenLists {

// Items introduced by ordinal words counted from one; nothing when the text is not such a list.
std::optional<std::string> ordinalList(std::string_view text);
// Three or more short items joined by commas and "et"/"and"; nothing when the text is not such a list.
std::optional<std::string> enumerationList(std::string_view text);
// The introduction line (when not empty), then "• " and each item, one per line.
std::string bulleted(std::string_view introduction, std::vector<std::string> const& items);

} // namespace lumora::SpokenLists
