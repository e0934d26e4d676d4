#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::library {

// What follows `prefix` at the start of `text`, comparing letters without regard to case and letting
// white space on either side go unmatched; nothing when `text` does not start with the prefix.
// A prefix that is blank gives back the whole text. Used to type only what live insertion has not.
std::optional<std::string> remainderAfterPrefix(std::string_view text, std::string_view prefix);

} // namespace lumora::library
