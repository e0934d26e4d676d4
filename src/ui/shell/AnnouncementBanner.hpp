#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/Announcement.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The newest unread announcement as a card along the top of the window: title, date, body, a dismiss button and,
// for an https link only, an open button. Nothing at all without an announcement. Titles and bodies are the feed's
// text, shown as it stands.
struct AnnouncementBanner {
    std::optional<Announcement> announcement;
    std::function<void(std::string const& url)> onOpen;
    std::function<void()> onDismiss;

    ui::View body() const;
};

// The date as the banner writes it: the locale's abbreviated date, no time, in the machine's time zone.
std::string announcementDateText(Date date, std::string const& localeId);

} // namespace lumora
