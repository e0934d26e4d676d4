#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velquor::detail {

// Parts of an absolute http or https address; none for anything else.
struct HubURL {
    std::string scheme; // lower case
    std::string authority; // host and optional port, lower case, without user information
    std::string path; // as written, "/" when empty; no query or fragment

    static std::optional<HubURL> parse(std::string_view text);
    // scheme://authority, with the default port dropped.
    std::string origin() const;
};

} // namespace velquor::detail
