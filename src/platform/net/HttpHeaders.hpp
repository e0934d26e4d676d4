#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::net {

struct HttpHeader {
    std::string name;
    std::string value;
    // A sensitive header (credentials, keys) is never carried to another origin on a redirect.
    bool sensitive = false;
};

// Header fields in the order they were added or received; names compare without regard to case.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<HttpHeader> headers);

    void add(std::string name, std::string value, bool sensitive = false);
    // Replaces every field of that name by one field.
    void set(std::string name, std::string value, bool sensitive = false);
    void remove(std::string_view name);

    // The first field of that name.
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool contains(std::string_view name) const;

    std::vector<HttpHeader> const& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    // Authorization, Proxy-Authorization and Cookie count as sensitive whatever their flag says.
    static bool isAlwaysSensitive(std::string_view name);

private:
    std::vector<HttpHeader> fields_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace lumora::net
