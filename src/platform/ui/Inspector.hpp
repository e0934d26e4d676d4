#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Node.hpp"
#include "platform/ui/ViewGraph.hpp"

namespace lumora::ui {

class Inspector;

// A node found by the inspector, named by its identity so that it stays valid across renders; every read
// renders first when something changed.
class NodeRef {
public:
    NodeRef(Inspector& inspector, std::string identity)
        : inspector_(&inspector)
        , identity_(std::move(identity))
    {
    }

    Node const& node() const;
    std::string const& identity() const { return identity_; }
    NodeKind kind() const { return node().kind; }

    // Reads
    std::string text() const; // own runs, else the text of the descendants
    bool enabled() const { return node().style.enabled; }
    bool selected() const;
    bool isOn() const; // toggles, disclosure groups
    std::string value() const; // field text (a secure field's too), picker selection, progress
    std::optional<Paint> foreground() const;
    Font font() const { return node().style.font; }
    Rect frame() const { return node().frame; }
    Accessibility const& accessibility() const { return node().accessibility; }
    std::string help() const { return node().help; }
    bool focused() const;

    // Actions; each refuses a disabled node with UiError(disabled)
    void press() const; // buttons, toggles, disclosure groups, menus' items
    void type(std::string const& text) const; // replaces the field's text
    void append(std::string const& text) const;
    void select(std::string const& tag) const; // pickers
    void focus() const;
    void blur() const; // the node gives the focus up, if it has it
    void hover(bool inside) const;
    // The scroll area at or above this node scrolled to `offset` of its content, as the page reports it.
    void scrollTo(Point offset) const;
    Point scrollOffset() const { return node().scrollOffset; } // scroll areas: as laid out
    // The pointer's button held down on the button at or above this node, or let go: its face shows it pressed.
    void hold(bool down) const;
    // To the nearest view that takes drags, at or above this node: one phase, or a whole drag (began, ended).
    void drag(DragGesture const& gesture) const;
    void drag(Point translation) const;

private:
    Inspector* inspector_;
    std::string identity_;
};

// Renders a view graph headlessly and drives it as a user would: finding nodes, pressing, typing and sending
// keys to the focused view. Screen tests use it instead of reading markup.
class Inspector {
public:
    explicit Inspector(ViewGraph& graph, Size windowSize = { 800, 600 });

    ViewGraph& graph() { return graph_; }
    Node const& root(); // renders first when needed

    NodeRef byText(std::string const& text); // text, label, control title or a field's placeholder
    NodeRef byLabel(std::string const& accessibilityLabel);
    NodeRef byId(std::string const& id); // explicit id or accessibility identifier
    std::vector<NodeRef> all(std::function<bool(Node const&)> const& match);
    std::optional<NodeRef> first(std::function<bool(Node const&)> const& match);
    bool exists(std::function<bool(Node const&)> const& match) { return first(match).has_value(); }
    bool hasText(std::string const& text);

    // A key to the focused view, then up its ancestors, then to the presented dialog's default or cancel
    // action, then to a button with that shortcut. Returns whether something handled it.
    bool sendKey(KeyPress const& key);

    Node const& resolve(std::string const& identity);

private:
    NodeRef only(std::function<bool(Node const&)> const& match, std::string const& what);

    ViewGraph& graph_;
    Size windowSize_;
};

} // namespace lumora::ui
