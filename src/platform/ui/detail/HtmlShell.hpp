#pragma once

#include <string>
#include <vector>

#include "platform/ui/Node.hpp"

namespace lumora::ui::detail {

// A node's own markup with each child it shows written as a marker, and those children in the order written: two
// nodes whose markups are equal and whose children have the same identities differ at most in their children.
struct HtmlShell {
    std::string markup;
    std::vector<Node const*> children;
};

HtmlShell renderShell(Node const& node);

} // namespace lumora::ui::detail
