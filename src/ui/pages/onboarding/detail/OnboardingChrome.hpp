#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.hpp"
#include "ui/components/detail/ComponentChrome.hpp"

namespace lumora::onboarding {

// A text in the interface language, with its printf-style arguments filled in order.
std::string tr(std::string_view key, std::vector<std::string> const& arguments = {});
using components::stretched;
using components::wrapping;
// The first of two arrangements that fits: the head beside its control, else the control below, stretched.
ui::View sideBySideOrStacked(ui::View head, ui::View control);
// The framed card of the status card and the permission row: green when the step is done.
ui::View cardChrome(ui::View content, bool done);

} // namespace lumora::onboarding
