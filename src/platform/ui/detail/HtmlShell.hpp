#pragma once

#include <string>
#include <vector>

#include "platform/ui/Node.hpp"

namespace lumora::ui::detail {

// A node's own markup with each child it shows written as a marker naming the child, and those children in the
// order written: two nodes whose shells are equal differ at most in their children.
struct HtmlShell {
    std::string markup;
    std::vector<Node const*> children;
};

HtmlShell renderShell(Node const& node);

} // namespace lumora::ui::detail
