#pragma once

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace velquor::detail {

// A float written as its shortest decimal form (0.9, not 0.8999999761581421), as its readers expect.
inline double jsonNumber(float value)
{
    if (!std::isfinite(value)) {
        return static_cast<double>(value);
    }
    return std::stod(fmt::format("{}", value));
}

// A required number: nlohmann::json's own error when the key is missing or holds no number.
template <typename Number>
Number requiredNumber(nlohmann::json const& json, char const* key)
{
    return json.at(key).get<Number>();
}

} // namespace velquor::detail
