/*
 * Keeps header fields as an ordered list in which a name may occur more than once, and compares
 * names without regard to case. Lookups and removals scan the whole list through
 * equalsIgnoringCase(), so the spelling given to add() is kept.
 */
#include "platform/net/HttpHeaders.hpp"

#include <algorithm>

namespace lumora::net {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

HttpHeaders::HttpHeaders(std::initializer_list<HttpHeader> headers)
    : fields_(headers)
{
}

void HttpHeaders::add(std::string name, std::string value, bool sensitive)
{
    fields_.push_back({ std::move(name), std::move(value), sensitive });
}

void HttpHeaders::set(std::string name, std::string value, bool sensitive)
{
    // Must run before name is moved from. All fields of that name go, and the new one lands at the
    // end.
    remove(name);
    add(std::move(name), std::move(value), sensitive);
}

void HttpHeaders::remove(std::string_view name)
{
    std::erase_if(fields_, [&](HttpHeader const& field) { return equalsIgnoringCase(field.name, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    // The first match wins; values() returns the repeated ones too, in order.
    auto found = std::find_if(
        fields_.begin(), fields_.end(), [&](HttpHeader const& field) { return equalsIgnoringCase(field.name, name); });
    if (found == fields_.end()) {
        return std::nullopt;
    }
    return found->value;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const
{
    std::vector<std::string> result;
    for (auto const& field : fields_) {
        if (equalsIgnoringCase(field.name, name)) {
            result.push_back(field.value);
        }
    }
    return result;
}

bool HttpHeaders::contains(std::string_view name) const { return value(name).has_value(); }

bool HttpHeaders::isAlwaysSensitive(std::string_view name)
{
    // These names count as sensitive even when the field was added without the flag.
    return equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Proxy-Authorization")
        || equalsIgnoringCase(name, "Cookie");
}

} // namespace lumora::net
