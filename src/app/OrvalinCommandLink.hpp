#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/OrvalinCommand.hpp"

namespace lumora {

// Command links of the "lumora" scheme: "lumora://dictate", "lumora://copy-last", "lumora://scratchpad".
// Scheme and host compare without regard to case; path, query and fragment are not looked at.
struct OrvalinCommandLink {
    static std::optional<OrvalinCommand> command(std::string_view url);
    // The host, lower-cased, of a link whose scheme is "lumora" in any letter case; nothing for another scheme or
    // no host.
    static std::optional<std::string> lumoraHost(std::string_view url);
    // Whether a link, as given and with its percent escapes resolved, is free of NUL, ill-formed UTF-8 and the
    // explicit direction controls (U+202A to U+202E, U+2066 to U+2069) that make a text read other than it is.
    static bool isSafeText(std::string_view url);
};

} // namespace lumora
