#pragma once

#include "account/Announcement.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// A failure of the feed, with its French description.
class AnnouncementsError : public std::exception, public ComponentError {
public:
    enum class Kind { unexpectedStatus, insecureURL, malformedPayload };

    static AnnouncementsError unexpectedStatus(int status)
    {
        return AnnouncementsError(Kind::unexpectedStatus, status);
    }
    static AnnouncementsError insecureURL() { return AnnouncementsError(Kind::insecureURL, 0); }
    static AnnouncementsError malformedPayload() { return AnnouncementsError(Kind::malformedPayload, 0); }

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }
    char const* what() const noexcept override { return description_.c_str(); }

private:
    AnnouncementsError(Kind kind, int status);
    Kind kind_;
    int status_;
    std::string description_;
};

inline constexpr char const* readAnnouncementsDefaultsKey = "orvalin.announcements.read";
inline constexpr std::size_t maximumAnnouncements = 50;
// A feed is a few kilobytes; anything past this is refused before parsing.
inline constexpr std::size_t maximumAnnouncementsBodyBytes = 1024 * 1024;

// The feed's address at the root of an https backend address; nothing for any other address.
std::optional<std::string> announcementsFeedURL(std::string_view backendURL);

// GET of the feed on `background`. Throws AnnouncementsError or net::HttpError (redirects to
// http are refused by the client). At most the first 50 entries, in file order.
Task<std::vector<Announcement>> fetchAnnouncements(std::string url, net::HttpClient client, Executor& background);

// The unread entries whose date has come, newest first.
std::vector<Announcement> visibleAnnouncements(
    std::vector<Announcement> const& announcements, std::set<std::string> const& readIDs, Date now);

} // namespace lumora
