#include "system/AccessibilityReaders.hpp"

namespace lumora {

using accessibility::Element;
using accessibility::Range;

namespace {

template <typename T>
std::optional<T> copyAs(accessibility::Accessibility& ax, Element element, std::string_view attribute)
{
    auto answer = ax.copyAttributeValue(element, attribute);
    if (!answer.ok()) {
        return std::nullopt;
    }
    auto* value = std::get_if<T>(&answer.value);
    return value ? std::optional<T>(std::move(*value)) : std::nullopt;
}

} // namespace

std::optional<Element> copyElementAttribute(
    accessibility::Accessibility& ax, Element element, std::string_view attribute)
{
    return copyAs<Element>(ax, element, attribute);
}

std::optional<Range> copyRangeAttribute(accessibility::Accessibility& ax, Element element, std::string_view attribute)
{
    auto range = copyAs<Range>(ax, element, attribute);
    return range && range->location >= 0 && range->length >= 0 ? range : std::nullopt;
}

std::optional<std::string> copyStringAttribute(
    accessibility::Accessibility& ax, Element element, std::string_view attribute)
{
    return copyAs<std::string>(ax, element, attribute);
}

std::optional<std::string> stringForRange(
    accessibility::Accessibility& ax, Element element, std::int64_t location, std::int64_t length)
{
    if (length < 1) {
        return std::string();
    }
    auto answer = ax.copyParameterizedAttributeValue(
        element, accessibility::attribute::stringForRange, Range { location, length });
    if (!answer.ok()) {
        return std::nullopt;
    }
    auto* text = std::get_if<std::string>(&answer.value);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

bool isAttributeSettable(accessibility::Accessibility& ax, Element element, std::string_view attribute)
{
    auto const answer = ax.isAttributeSettable(element, attribute);
    return answer.ok() && answer.value;
}

} // namespace lumora
