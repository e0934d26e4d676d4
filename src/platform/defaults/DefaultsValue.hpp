#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora {

// One stored user-defaults value: a boolean, integer, double, text, data bytes, array or dictionary.
class DefaultsValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue, std::less<>>;

    enum class Type { boolean, integer, real, string, data, array, dictionary };

    DefaultsValue(bool value);
    DefaultsValue(std::int64_t value);
    DefaultsValue(int value);
    DefaultsValue(double value);
    DefaultsValue(std::string value);
    DefaultsValue(char const* value);
    DefaultsValue(Data value);
    DefaultsValue(Array value);
    DefaultsValue(Dictionary value);
    // A list of texts, the most common array.
    DefaultsValue(std::vector<std::string> const& texts);

    Type type() const;

    // Exact-type accessors; nullptr when the value holds another type.
    bool const* asBool() const { return std::get_if<bool>(&storage_); }
    std::int64_t const* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    double const* asDouble() const { return std::get_if<double>(&storage_); }
    std::string const* asString() const { return std::get_if<std::string>(&storage_); }
    Data const* asData() const { return std::get_if<Data>(&storage_); }
    Array const* asArray() const { return std::get_if<Array>(&storage_); }
    Dictionary const* asDictionary() const { return std::get_if<Dictionary>(&storage_); }

    // False when something inside has no file form: a NaN or infinite double, or a text or
    // dictionary key that is not valid UTF-8 (bytes belong in Data).
    bool isStorable() const;

    friend bool operator==(DefaultsValue const&, DefaultsValue const&);

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary> storage_;
};

bool isValidUtf8(std::string_view text);

} // namespace lumora
