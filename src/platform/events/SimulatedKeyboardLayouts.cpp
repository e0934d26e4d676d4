#include "platform/events/SimulatedKeyboardLayouts.hpp"

#include <array>
#include <string_view>

namespace lumora::events {
namespace {

// What each key of codes 0 to 50 types without modifiers; empty for no key there and for a dead key.
constexpr std::array<std::string_view, 51> usANSI { "a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "", "b", "q", "w",
    "e", "r", "y", "t", "1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "o", "u", "[", "i", "p", "\r",
    "l", "j", "'", "k", ";", "\\", ",", "/", "n", "m", ".", "\t", " ", "`" };

// 33 is the circumflex and 42 the grave accent: dead keys.
constexpr std::array<std::string_view, 51> frenchAZERTY { "q", "s", "d", "f", "h", "g", "w", "x", "c", "v", "@", "b",
    "a", "z", "e", "r", "y", "t", "&", "é", "\"", "'", "§", "(", "-", "ç", "è", ")", "!", "à", "$", "o", "u", "", "i",
    "p", "\r", "l", "j", "ù", "k", "m", "", ";", "=", "n", ",", ":", "\t", " ", "<" };

} // namespace

SimulatedKeyboardLayouts::SimulatedKeyboardLayouts(Layout layout)
    : layout_(layout)
{
}

void SimulatedKeyboardLayouts::select(Layout layout)
{
    std::lock_guard lock(mutex_);
    layout_ = layout;
}

SimulatedKeyboardLayouts::Layout SimulatedKeyboardLayouts::selected() const
{
    std::lock_guard lock(mutex_);
    return layout_;
}

std::optional<std::string> SimulatedKeyboardLayouts::translate(KeyCode keyCode) const
{
    Layout const layout = selected();
    if (layout == Layout::none || keyCode >= usANSI.size()) {
        return std::nullopt;
    }
    std::string_view const typed = layout == Layout::usANSI ? usANSI[keyCode] : frenchAZERTY[keyCode];
    if (typed.empty()) {
        return std::nullopt;
    }
    return std::string(typed);
}

} // namespace lumora::events
