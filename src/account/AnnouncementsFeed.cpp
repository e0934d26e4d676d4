/*
 * Downloads the announcements list, caps its size and picks the entries to show.
 * announcementsFeedURL derives the address, fetchAnnouncements transfers and decodes the list on
 * the background executor, and visibleAnnouncements filters and sorts a list already in memory. A
 * bad address, status, size or JSON becomes an AnnouncementsError, while transfer errors pass
 * through unchanged.
 */
#include "account/AnnouncementsFeed.hpp"
#include "app/LocalizedCatalogStore.hpp"

#include "account/detail/URLParts.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "runtime/ResumeOn.hpp"

#include <algorithm>

namespace lumora {
namespace {

// Thrown from the chunk callback to abandon the transfer; fetchAnnouncements turns it into
// malformedPayload.
struct BodyTooLarge { };

} // namespace

// The text is looked up once, in the interface language at construction, so what() only returns a
// stored string.
AnnouncementsError::AnnouncementsError(Kind kind, int status)
    : kind_(kind)
    , status_(status)
{
    switch (kind) {
    case Kind::unexpectedStatus:
        description_ = localizedText("announcements.error.status", uiLanguageCode(), { std::to_string(status) });
        break;
    case Kind::insecureURL:
        description_ = localizedText("announcements.error.insecure", uiLanguageCode());
        break;
    case Kind::malformedPayload:
        description_ = localizedText("announcements.error.malformed", uiLanguageCode());
        break;
    }
}

std::optional<std::string> announcementsFeedURL(std::string_view backendURL)
{
    auto parts = detail::URLParts::parse(backendURL);
    if (!parts || parts->scheme != "https") {
        return std::nullopt;
    }
    return detail::appendingPath(backendURL, "announcements.json");
}

Task<std::vector<Announcement>> fetchAnnouncements(std::string url, net::HttpClient client, Executor& background)
{
    auto parts = detail::URLParts::parse(url);
    if (!parts || !parts->scheme || detail::asciiLowercased(*parts->scheme) != "https") {
        throw AnnouncementsError::insecureURL();
    }
    // The streaming call below runs synchronously, so the coroutine moves to the background first;
    // nothing here moves it back.
    co_await resumeOn(background);
    net::HttpRequest request;
    request.url = std::move(url);
    int status = 0;
    std::string body;
    auto const stop = co_await currentStopToken();
    try {
        client.performStreaming(
            request, [&](net::HttpResponse const& head) { status = head.status; },
            [&](std::string_view chunk) {
                // Tested before appending, so the body never passes the limit: with 1,048,000
                // bytes held, a chunk of 576 still fits and one of 577 aborts.
                if (body.size() + chunk.size() > maximumAnnouncementsBodyBytes) {
                    throw BodyTooLarge {};
                }
                body.append(chunk);
            },
            stop);
    } catch (BodyTooLarge const&) {
        throw AnnouncementsError::malformedPayload();
    }
    if (status < 200 || status > 299) {
        throw AnnouncementsError::unexpectedStatus(status);
    }
    std::vector<Announcement> announcements;
    try {
        announcements = json::decodeValue<std::vector<Announcement>>(json::parseJson(body));
    } catch (json::JsonDecodeError const&) {
        throw AnnouncementsError::malformedPayload();
    }
    // The cut comes after decoding, so entries past the fiftieth are decoded too.
    if (announcements.size() > maximumAnnouncements) {
        announcements.resize(maximumAnnouncements);
    }
    co_return announcements;
}

std::vector<Announcement> visibleAnnouncements(
    std::vector<Announcement> const& announcements, std::set<std::string> const& readIDs, Date now)
{
    std::vector<Announcement> visible;
    for (auto const& announcement : announcements) {
        if (!readIDs.contains(announcement.id) && announcement.date <= now) {
            visible.push_back(announcement);
        }
    }
    // The sort is stable, so entries with equal dates keep their feed order.
    std::ranges::stable_sort(visible, [](auto const& a, auto const& b) { return a.date > b.date; });
    return visible;
}

} // namespace lumora
