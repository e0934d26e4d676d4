#pragma once

#include <optional>
#include <variant>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/Node.hpp"

// Reading back what a control's face paints.

namespace lumora::test {

inline std::optional<ui::Paint> backgroundOf(ui::Node const& node)
{
    for (auto const& modifier : node.modifiers) {
        if (auto const* decoration = std::get_if<ui::Decoration<ui::NodePtr>>(&modifier);
            decoration && !decoration->overlay) {
            return decoration->content->fill;
        }
    }
    return std::nullopt;
}

// The first node under a button that carries a background: the face's decorations.
inline ui::Node const& faceOf(ui::NodeRef const& button)
{
    ui::Node const* node = &button.node();
    while (!node->children.empty() && !backgroundOf(*node)) {
        node = node->children.front().get();
    }
    return *node;
}

inline bool hasStroke(ui::Node const& node, std::optional<ui::Paint> const& paint = std::nullopt)
{
    for (auto const& modifier : node.modifiers) {
        if (auto const* stroke = std::get_if<ui::Stroke>(&modifier); stroke && (!paint || stroke->paint == *paint)) {
            return true;
        }
    }
    return false;
}

} // namespace lumora::test
