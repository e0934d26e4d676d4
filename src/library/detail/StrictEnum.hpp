#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora::library::detail {

// Raw strings of an enumeration read exactly: some enumerations of other areas read leniently
// through nlohmann's enum macro, which would turn an unknown value into the first case.
template <class Enum, std::size_t Count>
using EnumNames = std::array<std::pair<Enum, std::string_view>, Count>;

template <class Enum, std::size_t Count>
std::string_view enumName(EnumNames<Enum, Count> const& names, Enum value)
{
    for (auto const& [candidate, name] : names) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <class Enum, std::size_t Count>
Enum decodeEnum(EnumNames<Enum, Count> const& names, json::Json const& value)
{
    auto const raw = json::decodeValue<std::string>(value);
    for (auto const& [candidate, name] : names) {
        if (name == raw) {
            return candidate;
        }
    }
    throw json::JsonDecodeError::dataCorrupted("Valeur inconnue : " + raw);
}

} // namespace lumora::library::detail
