#pragma once

// Reading our types out of JSON, for the from_json of every Codable type:
//
//     void from_json(Json const& json, Snippet& snippet)
//     {
//         snippet.id = requiredField<UUID>(json, "id");
//         snippet.trigger = requiredField<std::string>(json, "trigger");
//         snippet.note = optionalField<std::string>(json, "note");
//         snippet.enabled = fieldOr(json, "enabled", true);
//     }
//
// Every failure is a JsonDecodeError carrying the full path ("snippets[3].trigger");
// nlohmann's own exceptions never reach the caller. Primitive values are read
// strictly: a boolean is no number, 3.5 is no integer, 300 is no uint8_t.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/JsonDecodeError.hpp"
#include "platform/text/UUID.hpp"

namespace lumora::json {

using Json = nlohmann::json;

template <class T>
T decodeValue(Json const& value);

namespace detail {

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <class T>
struct IsList : std::false_type {
};
template <class T>
struct IsList<std::vector<T>> : std::true_type {
};
template <class T>
struct IsList<std::set<T>> : std::true_type {
};
template <class T>
struct IsList<std::unordered_set<T>> : std::true_type {
};

template <class T>
struct IsStringMap : std::false_type {
};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {
};
template <class T>
struct IsStringMap<std::unordered_map<std::string, T>> : std::true_type {
};

// What a value of type T is called in error messages.
template <class T>
std::string_view expectedName()
{
    if constexpr (std::same_as<T, bool>) {
        return "booléen";
    } else if constexpr (std::integral<T>) {
        return "entier";
    } else if constexpr (std::floating_point<T>) {
        return "nombre";
    } else if constexpr (std::same_as<T, std::string>) {
        return "chaîne";
    } else if constexpr (std::same_as<T, UUID>) {
        return "UUID";
    } else if constexpr (IsList<T>::value) {
        return "tableau";
    } else if constexpr (IsStringMap<T>::value || std::is_class_v<T>) {
        return "objet";
    } else {
        return "valeur";
    }
}

// The value under `key`, or null when the key is absent. Throws typeMismatch when `object` is no object.
Json const* findField(Json const& object, std::string_view key);

// Runs `decode`, adding `key` or `index` to the path of any JsonDecodeError on its way out.
template <class Decode>
auto atKey(std::string_view key, Decode&& decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (JsonDecodeError& error) {
        error.prependKey(key);
        throw;
    }
}

template <class Decode>
auto atIndex(std::size_t index, Decode&& decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (JsonDecodeError& error) {
        error.prependIndex(index);
        throw;
    }
}

[[noreturn]] void throwNumberDoesNotFit(Json const& value, std::string_view typeName);

template <std::integral T>
T decodeInteger(Json const& value)
{
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_float()) {
        // An integral float (3.0) is accepted when it fits; the bounds keep the casts defined.
        auto const number = value.get<double>();
        if (number == std::trunc(number) && number >= -0x1p63 && number < 0x1p64) {
            if (number < 0x1p63 && std::in_range<T>(static_cast<std::int64_t>(number))) {
                return static_cast<T>(static_cast<std::int64_t>(number));
            }
            if (number >= 0 && std::in_range<T>(static_cast<std::uint64_t>(number))) {
                return static_cast<T>(static_cast<std::uint64_t>(number));
            }
        }
    } else {
        throw JsonDecodeError::typeMismatch(expectedName<T>(), value);
    }
    throwNumberDoesNotFit(value, expectedName<T>());
}

template <std::floating_point T>
T decodeFloatingPoint(Json const& value)
{
    if (!value.is_number()) {
        throw JsonDecodeError::typeMismatch(expectedName<T>(), value);
    }
    auto const number = value.get<double>();
    if constexpr (!std::same_as<T, double>) {
        if (std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max())) {
            throwNumberDoesNotFit(value, expectedName<T>());
        }
    }
    return static_cast<T>(number);
}

template <class List>
List decodeList(Json const& value)
{
    using Element = typename List::value_type;
    if (!value.is_array()) {
        throw JsonDecodeError::typeMismatch(expectedName<List>(), value);
    }
    List result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto element = atIndex(index, [&] { return decodeValue<Element>(value[index]); });
        if constexpr (std::same_as<List, std::vector<Element>>) {
            result.push_back(std::move(element));
        } else {
            result.insert(std::move(element));
        }
    }
    return result;
}

template <class Map>
Map decodeStringMap(Json const& value)
{
    using Mapped = typename Map::mapped_type;
    if (!value.is_object()) {
        throw JsonDecodeError::typeMismatch(expectedName<Map>(), value);
    }
    Map result;
    for (auto const& item : value.items()) {
        auto const& element = item.value(); // a plain reference: clang 14 cannot capture structured bindings
        result.emplace(item.key(), atKey(item.key(), [&] { return decodeValue<Mapped>(element); }));
    }
    return result;
}

// A type with its own from_json; nlohmann's exceptions from inside it become ours.
template <class T>
T decodeWithFromJson(Json const& value)
{
    try {
        return value.get<T>();
    } catch (nlohmann::json::out_of_range const& error) {
        throw JsonDecodeError::dataCorrupted(error.what());
    } catch (nlohmann::json::exception const&) {
        throw JsonDecodeError::typeMismatch(expectedName<T>(), value);
    }
}

} // namespace detail

// One value of type T: primitives strictly, std::optional (null -> nullopt), std::vector,
// std::set and std::unordered_set (from arrays), string-keyed maps (from objects), Json
// itself, and every type with a from_json.
template <class T>
T decodeValue(Json const& value)
{
    if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value.is_null()) {
            return std::nullopt;
        }
        return decodeValue<typename T::value_type>(value);
    } else if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean()) {
            throw JsonDecodeError::typeMismatch(detail::expectedName<T>(), value);
        }
        return value.get<bool>();
    } else if constexpr (std::integral<T>) {
        return detail::decodeInteger<T>(value);
    } else if constexpr (std::floating_point<T>) {
        return detail::decodeFloatingPoint<T>(value);
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string()) {
            throw JsonDecodeError::typeMismatch(detail::expectedName<T>(), value);
        }
        return value.get_ref<std::string const&>();
    } else if constexpr (detail::IsList<T>::value) {
        return detail::decodeList<T>(value);
    } else if constexpr (detail::IsStringMap<T>::value) {
        return detail::decodeStringMap<T>(value);
    } else {
        return detail::decodeWithFromJson<T>(value);
    }
}

// A field that must be present. Absent: keyNotFound; null (unless T is an optional):
// valueNotFound; otherwise as decodeValue, with the key added to the path.
template <class T>
T requiredField(Json const& object, std::string_view key)
{
    auto const* value = detail::findField(object, key);
    if (value == nullptr) {
        throw JsonDecodeError::keyNotFound(key);
    }
    return detail::atKey(key, [&]() -> T {
        if (value->is_null() && !detail::IsOptional<T>::value) {
            throw JsonDecodeError::valueNotFound(detail::expectedName<T>());
        }
        return decodeValue<T>(*value);
    });
}

// A field that may be left out: absent or null give nothing; a value of the wrong type throws.
template <class T>
std::optional<T> optionalField(Json const& object, std::string_view key)
{
    auto const* value = detail::findField(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return detail::atKey(key, [&] { return decodeValue<T>(*value); });
}

// A field with a default, strict form: absent or null give `fallback`; a value that
// does not decode throws, so a damaged document is noticed rather than reset.
template <class T>
T fieldOr(Json const& object, std::string_view key, T fallback)
{
    auto value = optionalField<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

// A field with a default, tolerant form: absent, null, or any value that does not
// decode as T (wrong type, bad content) give `fallback`. For settings that must
// survive older or foreign documents. The object itself must still be an object.
template <class T>
T tolerantFieldOr(Json const& object, std::string_view key, T fallback)
{
    try {
        return fieldOr<T>(object, key, fallback);
    } catch (JsonDecodeError const&) {
        if (!object.is_object()) {
            throw;
        }
        return fallback;
    }
}

// Writing: sets `key` only when there is a value, as optional fields are written.
template <class T>
void encodeIfPresent(Json& object, std::string_view key, std::optional<T> const& value)
{
    if (value) {
        object[std::string(key)] = *value;
    }
}

} // namespace lumora::json
