#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// A titled card of a page: header (title, subtitle, action), a hairline, then
// the content. Under a settings search (the environment's
// `settingsSearchQuery`) it is shown only when its title or subtitle matches,
// and then reports one match; a hidden panel takes no space and reports
// nothing. Its content is never searched.
struct Panel {
    std::string title;
    std::string subtitle;
    ui::View action;
    ui::View content;

    ui::View body() const;
};

} // namespace lumora
