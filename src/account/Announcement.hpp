#pragma once

#include "platform/text/DateFormats.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace lumora {

// One entry of the product's announcements feed, identified by `id`.
struct Announcement {
    std::string id;
    std::string title;
    std::string body;
    Date date; // JSON: seconds since 1970, fractions allowed
    std::optional<std::string> url;

    // The address an entry may open: https only, so a feed entry never sends the user to plain http
    // or to another scheme.
    std::optional<std::string> openableURL() const;

    friend bool operator==(Announcement const&, Announcement const&) = default;
};

// Reading throws json::JsonDecodeError; a "url" that is not a URL fails the entry.
void from_json(nlohmann::json const& json, Announcement& announcement);
void to_json(nlohmann::json& json, Announcement const& announcement);

} // namespace lumora
