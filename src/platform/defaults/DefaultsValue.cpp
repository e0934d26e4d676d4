/*
 * Holds a value of one of seven types in a variant and decides whether it can be written to the
 * file. The constructors fix the type, and the storability check walks nested arrays and
 * dictionaries, testing their texts with the UTF-8 validator.
 */
#include "platform/defaults/DefaultsValue.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {

DefaultsValue::DefaultsValue(bool value)
    : storage_(value)
{
}
DefaultsValue::DefaultsValue(std::int64_t value)
    : storage_(value)
{
}
// Without this overload a plain int would be ambiguous between the bool, 64-bit and double
// constructors.
DefaultsValue::DefaultsValue(int value)
    : storage_(std::int64_t { value })
{
}
DefaultsValue::DefaultsValue(double value)
    : storage_(value)
{
}
DefaultsValue::DefaultsValue(std::string value)
    : storage_(std::move(value))
{
}
// Without this overload a string literal would become a bool, since the built-in pointer
// conversion is preferred over building a std::string.
DefaultsValue::DefaultsValue(char const* value)
    : storage_(std::string(value))
{
}
DefaultsValue::DefaultsValue(Data value)
    : storage_(std::move(value))
{
}
DefaultsValue::DefaultsValue(Array value)
    : storage_(std::move(value))
{
}
DefaultsValue::DefaultsValue(Dictionary value)
    : storage_(std::move(value))
{
}
DefaultsValue::DefaultsValue(std::vector<std::string> const& texts)
    : storage_(Array(texts.begin(), texts.end()))
{
}

// Relies on Type listing its enumerators in the same order as the variant's alternatives; change
// both together.
DefaultsValue::Type DefaultsValue::type() const { return static_cast<Type>(storage_.index()); }

// Decodes each sequence to its code point and checks the range. C3 A9 gives (3 << 6) | 0x29 = 0xE9
// and passes; C0 80 gives 0, below the two-byte minimum of 0x80, and is refused as overlong. Empty
// text is valid.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t point = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, minimum = 0x10000;
        } else {
            // A continuation byte in lead position, or a lead of 0xF8 and above.
            return false;
        }
        // The text ends in the middle of a sequence; checking here keeps the loop below within
        // bounds.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past the Unicode range are not text.
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Recurses into containers, so one bad item at any depth makes the whole value unstorable.
// Booleans, integers and data fall through to true, as do empty containers.
bool DefaultsValue::isStorable() const
{
    if (auto const* number = asDouble()) {
        return std::isfinite(*number);
    }
    if (auto const* text = asString()) {
        return isValidUtf8(*text);
    }
    if (auto const* array = asArray()) {
        return std::all_of(array->begin(), array->end(), [](auto const& item) { return item.isStorable(); });
    }
    if (auto const* dictionary = asDictionary()) {
        return std::all_of(dictionary->begin(), dictionary->end(),
            [](auto const& entry) { return isValidUtf8(entry.first) && entry.second.isStorable(); });
    }
    return true;
}

// Compares the type as well as the content: integer 1 differs from double 1.0, and a NaN differs
// even from itself.
bool operator==(DefaultsValue const& lhs, DefaultsValue const& rhs) { return lhs.storage_ == rhs.storage_; }

} // namespace lumora
