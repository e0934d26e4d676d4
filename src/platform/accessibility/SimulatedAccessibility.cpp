#include "platform/accessibility/SimulatedAccessibility.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/accessibility/Utf16.hpp"

namespace lumora::accessibility {
namespace {

constexpr char const* applicationRole = "AXApplication";

Range clampedRange(Range range, std::int64_t length)
{
    std::int64_t const location = std::clamp<std::int64_t>(range.location, 0, length);
    return { location, std::clamp<std::int64_t>(range.length, 0, length - location) };
}

} // namespace

SimulatedElementSpec SimulatedElementSpec::textField(std::optional<std::string> value, Range selection)
{
    SimulatedElementSpec spec;
    spec.value = std::move(value);
    spec.selection = selection;
    return spec;
}

SimulatedElementSpec SimulatedElementSpec::secureField(std::string value)
{
    auto spec = textField(std::move(value));
    spec.subrole = SimulatedAccessibility::secureSubrole;
    return spec;
}

SimulatedElementSpec SimulatedElementSpec::staticText(std::string value)
{
    auto spec = textField(std::move(value));
    spec.role = "AXStaticText";
    spec.subrole = std::nullopt;
    spec.valueSettable = spec.selectedTextSettable = spec.selectedRangeSettable = false;
    return spec;
}

SimulatedElementSpec SimulatedElementSpec::container(std::string role, std::optional<Element> parent)
{
    auto spec = staticText("");
    spec.role = std::move(role);
    spec.value = std::nullopt;
    spec.parent = parent;
    return spec;
}

Element SimulatedAccessibility::addElement(appkit::ProcessIdentifier pid, SimulatedElementSpec spec)
{
    Element const element { nextIdentity_++ };
    nodes_[element.identity] = Node { pid, std::move(spec), {}, std::nullopt };
    return element;
}

void SimulatedAccessibility::focus(appkit::ProcessIdentifier pid, std::optional<Element> element)
{
    if (element) {
        focused_[pid] = *element;
    } else {
        focused_.erase(pid);
    }
    announce();
}

std::optional<Element> SimulatedAccessibility::focusedElement(appkit::ProcessIdentifier pid) const
{
    auto found = focused_.find(pid);
    return found == focused_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<Element> SimulatedAccessibility::elements(appkit::ProcessIdentifier pid) const
{
    std::vector<Element> found;
    for (auto const& [identity, node] : nodes_) {
        if (node.pid == pid && node.spec.role != applicationRole) {
            found.push_back({ identity });
        }
    }
    return found;
}

SimulatedElementSpec& SimulatedAccessibility::state(Element element)
{
    auto* node = find(element);
    if (!node) {
        throw std::out_of_range("no simulated element " + std::to_string(element.identity));
    }
    return node->spec;
}

SimulatedElementSpec const& SimulatedAccessibility::state(Element element) const
{
    return const_cast<SimulatedAccessibility*>(this)->state(element);
}

SimulatedElementFaults& SimulatedAccessibility::faults(Element element)
{
    state(element);
    return find(element)->faults;
}

bool SimulatedAccessibility::isSecure(Element element) const { return state(element).subrole == secureSubrole; }

bool SimulatedAccessibility::typeText(appkit::ProcessIdentifier pid, std::u16string const& text)
{
    auto focused = focusedElement(pid);
    if (!focused || !state(*focused).value) {
        return false;
    }
    replaceSelection(*focused, text);
    return true;
}

bool SimulatedAccessibility::deleteBackward(appkit::ProcessIdentifier pid)
{
    auto focused = focusedElement(pid);
    if (!focused || !state(*focused).value) {
        return false;
    }
    auto& spec = state(*focused);
    auto units = toUtf16(*spec.value);
    Range range = clampedRange(spec.selection, std::int64_t(units.size()));
    if (range.length == 0 && range.location > 0) {
        // One character back; a surrogate pair goes as a whole.
        std::int64_t width = 1;
        if (range.location >= 2 && units[std::size_t(range.location - 1)] >= 0xDC00
            && units[std::size_t(range.location - 1)] <= 0xDFFF && units[std::size_t(range.location - 2)] >= 0xD800
            && units[std::size_t(range.location - 2)] <= 0xDBFF) {
            width = 2;
        }
        range = { range.location - width, width };
    }
    units.erase(std::size_t(range.location), std::size_t(range.length));
    spec.value = toUtf8(units);
    spec.selection = { range.location, 0 };
    announce();
    return true;
}

void SimulatedAccessibility::replaceSelection(Element element, std::u16string const& text)
{
    auto& spec = state(element);
    auto units = toUtf16(spec.value.value_or(""));
    Range const range = clampedRange(spec.selection, std::int64_t(units.size()));
    units.replace(std::size_t(range.location), std::size_t(range.length), text);
    spec.value = toUtf8(units);
    spec.selection = { range.location + std::int64_t(text.size()), 0 };
    announce();
}

Element SimulatedAccessibility::applicationElement(appkit::ProcessIdentifier pid)
{
    auto found = applicationElements_.find(pid);
    if (found != applicationElements_.end()) {
        return found->second;
    }
    SimulatedElementSpec spec;
    spec.role = applicationRole;
    spec.subrole = std::nullopt;
    spec.value = std::nullopt;
    Element const element = addElement(pid, std::move(spec));
    applicationElements_[pid] = element;
    return element;
}

Answer<Value> SimulatedAccessibility::copyAttributeValue(Element element, std::string_view attribute)
{
    if (!trusted_) {
        return { AXError::apiDisabled };
    }
    auto* node = find(element);
    if (!node) {
        return { AXError::invalidElement };
    }
    return read(*node, attribute);
}

Answer<Value> SimulatedAccessibility::read(Node& node, std::string_view attribute)
{
    std::string const name(attribute);
    if (node.faults.readErrors.contains(name)) {
        return { AXError::cannotComplete };
    }
    if (auto wrong = node.faults.wrongTyped.find(name); wrong != node.faults.wrongTyped.end()) {
        return { AXError::success, wrong->second };
    }
    auto& spec = node.spec;
    if (name == attribute::focusedUIElement && spec.role == applicationRole) {
        auto focused = focusedElement(node.pid);
        return focused ? Answer<Value> { AXError::success, *focused } : Answer<Value> { AXError::noValue };
    }
    if (name == attribute::parent) {
        return spec.parent ? Answer<Value> { AXError::success, *spec.parent } : Answer<Value> { AXError::noValue };
    }
    if (name == attribute::role) {
        return { AXError::success, spec.role };
    }
    if (name == attribute::subrole) {
        return spec.subrole ? Answer<Value> { AXError::success, *spec.subrole } : Answer<Value> { AXError::noValue };
    }
    if (name == attribute::value || name == attribute::selectedText || name == attribute::selectedTextRange
        || name == attribute::numberOfCharacters) {
        return readText(node, attribute);
    }
    if (auto found = spec.attributes.find(name); found != spec.attributes.end()) {
        return { AXError::success, found->second };
    }
    return { AXError::attributeUnsupported };
}

Answer<Value> SimulatedAccessibility::readText(Node& node, std::string_view attribute)
{
    auto const& spec = node.spec;
    bool const secure = spec.subrole == secureSubrole;
    if (attribute == attribute::selectedTextRange) {
        std::int64_t const length
            = spec.value ? utf16Length(*spec.value) : spec.selection.location + spec.selection.length;
        return { AXError::success, clampedRange(spec.selection, length) };
    }
    if (!spec.value) {
        if (attribute == attribute::selectedText && node.shownSelected) {
            return { AXError::success, *node.shownSelected };
        }
        return { AXError::noValue };
    }
    auto const units = toUtf16(*spec.value);
    if (attribute == attribute::numberOfCharacters) {
        return spec.reportsNumberOfCharacters ? Answer<Value> { AXError::success, std::int64_t(units.size()) }
                                              : Answer<Value> { AXError::noValue };
    }
    if (secure) {
        return { AXError::noValue };
    }
    if (attribute == attribute::value) {
        return { AXError::success, *spec.value };
    }
    Range const range = clampedRange(spec.selection, std::int64_t(units.size()));
    return { AXError::success,
        toUtf8(std::u16string_view(units).substr(std::size_t(range.location), std::size_t(range.length))) };
}

Answer<Value> SimulatedAccessibility::copyParameterizedAttributeValue(
    Element element, std::string_view attribute, Value const& parameter)
{
    if (!trusted_) {
        return { AXError::apiDisabled };
    }
    auto* node = find(element);
    if (!node) {
        return { AXError::invalidElement };
    }
    if (attribute != attribute::stringForRange) {
        return { AXError::attributeUnsupported };
    }
    if (node->faults.readErrors.contains(std::string(attribute))) {
        return { AXError::cannotComplete };
    }
    auto const* range = std::get_if<Range>(&parameter);
    if (!range) {
        return { AXError::illegalArgument };
    }
    if (!node->spec.value || node->spec.subrole == secureSubrole) {
        return { AXError::noValue };
    }
    auto const units = toUtf16(*node->spec.value);
    if (range->location < 0 || range->length < 0 || range->location + range->length > std::int64_t(units.size())) {
        return { AXError::illegalArgument };
    }
    return { AXError::success,
        toUtf8(std::u16string_view(units).substr(std::size_t(range->location), std::size_t(range->length))) };
}

Answer<bool> SimulatedAccessibility::isAttributeSettable(Element element, std::string_view attribute)
{
    if (!trusted_) {
        return { AXError::apiDisabled };
    }
    auto* node = find(element);
    if (!node) {
        return { AXError::invalidElement };
    }
    if (node->faults.readErrors.contains(std::string(attribute))) {
        return { AXError::cannotComplete };
    }
    auto const& spec = node->spec;
    if (attribute == attribute::value) {
        return { AXError::success, spec.valueSettable };
    }
    if (attribute == attribute::selectedText) {
        return { AXError::success, spec.selectedTextSettable };
    }
    if (attribute == attribute::selectedTextRange) {
        return { AXError::success, spec.selectedRangeSettable };
    }
    return { AXError::success, false };
}

AXError SimulatedAccessibility::setAttributeValue(Element element, std::string_view attribute, Value const& value)
{
    auto const settable = isAttributeSettable(element, attribute);
    if (!settable.ok()) {
        return settable.error;
    }
    if (!settable.value) {
        return AXError::attributeUnsupported;
    }
    auto& node = *find(element);
    auto& spec = node.spec;
    if (attribute == attribute::selectedTextRange) {
        auto const* range = std::get_if<Range>(&value);
        if (!range || range->location < 0 || range->length < 0) {
            return AXError::illegalArgument;
        }
        if (!node.faults.writesIgnored) {
            spec.selection
                = clampedRange(*range, spec.value ? utf16Length(*spec.value) : range->location + range->length);
            announce();
        }
        return AXError::success;
    }
    auto const* text = std::get_if<std::string>(&value);
    if (!text) {
        return AXError::illegalArgument;
    }
    if (node.faults.writesIgnored) {
        return AXError::success;
    }
    if (attribute == attribute::value) {
        spec.value = *text;
        spec.selection = { utf16Length(*text), 0 };
        announce();
    } else if (!spec.value) {
        node.shownSelected = *text;
        announce();
    } else {
        replaceSelection(element, toUtf16(*text));
    }
    return AXError::success;
}

SimulatedAccessibility::Node* SimulatedAccessibility::find(Element element)
{
    auto found = nodes_.find(element.identity);
    return found == nodes_.end() ? nullptr : &found->second;
}

void SimulatedAccessibility::announce()
{
    if (changed_) {
        changed_();
    }
}

} // namespace lumora::accessibility
