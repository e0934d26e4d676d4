#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.hpp"

namespace lumora::onboarding {

// A text in the interface language, with its printf-style arguments filled in order.
std::string tr(std::string_view key, std::vector<std::string> const& arguments = {});
// A text that grows downwards and is never cut across.
ui::View wrapping(ui::View text);
// The full width on offer, content at the leading edge.
ui::View stretched(ui::View content);
// The first of two arrangements that fits: the head beside its control, else the control below, stretched.
ui::View sideBySideOrStacked(ui::View head, ui::View control);
// The framed card of the status card and the permission row: green when the step is done.
ui::View cardChrome(ui::View content, bool done);

} // namespace lumora::onboarding
