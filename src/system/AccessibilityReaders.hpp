#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/Accessibility.hpp"

namespace lumora {

// Reads that never fail loudly: an Accessibility error, a missing value and a value of another type all read as
// nothing. Main thread.
std::optional<accessibility::Element> copyElementAttribute(
    accessibility::Accessibility& ax, accessibility::Element element, std::string_view attribute);
// Only a range whose location and length are both at least 0.
std::optional<accessibility::Range> copyRangeAttribute(
    accessibility::Accessibility& ax, accessibility::Element element, std::string_view attribute);
std::optional<std::string> copyStringAttribute(
    accessibility::Accessibility& ax, accessibility::Element element, std::string_view attribute);
// Empty (not nothing) for a length below 1.
std::optional<std::string> stringForRange(
    accessibility::Accessibility& ax, accessibility::Element element, std::int64_t location, std::int64_t length);
// An error counts as not settable.
bool isAttributeSettable(accessibility::Accessibility& ax, accessibility::Element element, std::string_view attribute);

} // namespace lumora
