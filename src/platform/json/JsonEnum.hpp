#pragma once

// Enumerations with string raw values, declared once with LUMORA_RAW_VALUE_ENUM next to the enumeration:
//
//     enum class LocalRetentionMode { forever, twentyFourHours, never };
//     LUMORA_RAW_VALUE_ENUM(LocalRetentionMode,
//         { { LocalRetentionMode::forever, "forever" }, ... })
//
// gives rawValue(mode), fromRawValue<LocalRetentionMode>(text), allCases<LocalRetentionMode>() in table order, and a
// JSON form as the raw value whose reading fails on any other text (nlohmann's own enum macro reads an unknown text
// as the first case, which would turn a damaged or foreign value into a real setting).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json/JsonDecodeError.hpp"

namespace lumora {

template <class Enum>
concept RawValueEnum = std::is_enum_v<Enum> && requires(Enum value)
{
    rawValueTable(value);
};

template <RawValueEnum Enum>
constexpr std::string_view rawValue(Enum value)
{
    for (auto const& [candidate, name] : rawValueTable(Enum {})) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

// Exactly a raw value, case included; any other text gives nothing.
template <RawValueEnum Enum>
constexpr std::optional<Enum> fromRawValue(std::string_view raw)
{
    for (auto const& [candidate, name] : rawValueTable(Enum {})) {
        if (name == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

template <RawValueEnum Enum>
constexpr auto allCases()
{
    constexpr auto table = rawValueTable(Enum {});
    std::array<Enum, table.size()> cases {};
    for (std::size_t index = 0; index < table.size(); ++index) {
        cases[index] = table[index].first;
    }
    return cases;
}

namespace json {

// Throws JsonDecodeError: typeMismatch for a value that is no text, dataCorrupted for a text that is no raw value.
template <RawValueEnum Enum>
Enum decodeRawValue(nlohmann::json const& value)
{
    if (!value.is_string()) {
        throw JsonDecodeError::typeMismatch("chaîne", value);
    }
    auto const& raw = value.get_ref<std::string const&>();
    if (auto const found = fromRawValue<Enum>(raw)) {
        return *found;
    }
    throw JsonDecodeError::dataCorrupted("Valeur inconnue : " + raw);
}

} // namespace json
} // namespace lumora

// In the enumeration's namespace; the table lists every case with its raw value, in case order.
#define LUMORA_RAW_VALUE_ENUM(Enum, ...)                                                                               \
    constexpr auto rawValueTable(Enum) { return std::to_array<std::pair<Enum, std::string_view>>(__VA_ARGS__); }       \
    inline void to_json(::nlohmann::json& json, Enum value) { json = std::string(::lumora::rawValue(value)); }         \
    inline void from_json(::nlohmann::json const& json, Enum& value)                                                   \
    {                                                                                                                  \
        value = ::lumora::json::decodeRawValue<Enum>(json);                                                            \
    }
