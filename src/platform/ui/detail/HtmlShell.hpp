#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Node.hpp"
#include "platform/ui/NodeIds.hpp"

namespace lumora::ui::detail {

// What a shell writes in place of each child.
constexpr char kChildMarker = '\x01';
// What a shell writes in place of a text field's or editor's value, kept apart: a long text is then neither escaped
// nor compared with the rest of the node's markup, and one the page already shows need not be written at all.
constexpr char kValueMarker = '\x02';

// A node's own markup with each child it shows written as a marker, and those children in the order written: two
// nodes whose markups are equal and whose children have the same identities differ at most in their children and in
// the value of a field, held unescaped in `value` when the markup holds its marker.
struct HtmlShell {
    std::string markup;
    std::vector<Node const*> children;
    std::optional<std::string> value;
    bool focused = false; // the markup says the node has the focus
    std::optional<std::string> bound; // what the markup of a switch, picker or disclosure read of its binding
};

HtmlShell renderShell(Node const& node, NodeIds& ids);

// What the markup of a switch, picker or disclosure shows of its binding; nothing for other nodes.
std::optional<std::string> boundValue(Node const& node);

// How the node takes the room its container offers, as the markup of its container reads it: nodes of equal bits are
// written alike there, whatever else differs below them.
unsigned drawnFill(Node const& node);

} // namespace lumora::ui::detail
