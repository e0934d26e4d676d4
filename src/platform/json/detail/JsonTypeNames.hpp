#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora::json::detail {

// The JSON type of a value, as error messages name it.
std::string_view typeName(nlohmann::json const& value);

} // namespace lumora::json::detail
