#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lumora {

// Fills the named placeholders of a catalog text ("{pane}") by plain replacement, in one pass: a value is never
// searched again, and a braced name without a value stays as written.
std::string fillingNamedPlaceholders(
    std::string_view text, std::map<std::string, std::string, std::less<>> const& values);

} // namespace lumora
