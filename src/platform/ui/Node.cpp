/*
 * Turns node kinds and key presses into text, joins a node's runs, tells whether it takes input
 * and drops its kept results. Only forgetDerived changes its object; the other functions just read
 * and return an answer.
 */
#include "platform/ui/Node.hpp"

#include <array>

namespace lumora::ui {

std::string_view toString(NodeKind kind)
{
    // Looked up by the enumerator's value, so the order must match NodeKind: button is 15 and
    // reads names[15].
    static constexpr std::array<std::string_view, 29> names
        = { "empty", "group", "column", "row", "layered", "scroll", "spacer", "divider", "grid", "firstFit", "custom",
              "sizeReader", "text", "symbol", "label", "button", "textField", "secureField", "textEditor", "toggle",
              "picker", "menu", "progress", "disclosure", "shape", "color", "sheet", "alert", "confirmationDialog" };
    return names[static_cast<std::size_t>(kind)];
}

std::string Node::plainText() const
{
    std::string out;
    for (auto const& run : runs)
        out += run.text;
    return out;
}

void Node::forgetDerived()
{
    measureCache.clear();
    placedIn.reset();
    written = {};
    drawnFill = {};
    // With `known` false again, the walks after layout go through the whole subtree instead of
    // skipping it on old sums.
    below = {};
    checked = {};
}

bool Node::interactive() const
{
    switch (kind) {
    case NodeKind::button:
    case NodeKind::textField:
    case NodeKind::secureField:
    case NodeKind::textEditor:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::menu:
    case NodeKind::disclosure:
        return true;
    default:
        return static_cast<bool>(onHover) || static_cast<bool>(onDrag) || !keyHandlers.empty();
    }
}

std::string KeyPress::display() const
{
    std::string out;
    if (modifiers.control)
        out += "⌃";
    if (modifiers.option)
        out += "⌥";
    if (modifiers.shift)
        out += "⇧";
    if (modifiers.command)
        out += "⌘";
    if (key == "return")
        return out + "↩";
    if (key == "escape")
        return out + "⎋";
    if (key == "up")
        return out + "↑";
    if (key == "down")
        return out + "↓";
    if (key == "left")
        return out + "←";
    if (key == "right")
        return out + "→";
    std::string k = key;
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
    // Command with "k" gives ⌘K.
    for (auto& c : k)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out + k;
}

} // namespace lumora::ui
