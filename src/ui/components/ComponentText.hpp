#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lumora {

// The catalog text of `key` in the interface language (the key itself when the catalog lacks it), with every
// occurrence of each named placeholder ("{count}") replaced, as plain text, by its value.
std::string componentText(std::string_view key, std::map<std::string, std::string, std::less<>> const& values = {});

} // namespace lumora
