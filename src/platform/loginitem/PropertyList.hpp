#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumora::loginitem {

// A property-list value: a Boolean, an integer, a text, an array or a dictionary of them.
struct PropertyList {
    using Array = std::vector<PropertyList>;
    // Keys are written sorted, whatever the order given here.
    using Dictionary = std::vector<std::pair<std::string, PropertyList>>;

    std::variant<bool, std::int64_t, std::string, Array, Dictionary> value;

    friend bool operator==(PropertyList const&, PropertyList const&) = default;
};

// The value as an XML property list, version 1.0, UTF-8, with a tab per level of nesting. Throws
// LoginItemError(invalidPropertyList) for a text or key that is not UTF-8 or holds a character XML cannot carry
// (a control character other than tab, line feed and carriage return), and for a key repeated in one dictionary.
std::string xmlPropertyList(PropertyList const& root);

} // namespace lumora::loginitem
