#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Shape.hpp"
#include "platform/ui/State.hpp"

namespace lumora::ui {

class Layout;
struct Node;
namespace detail {
struct StackMeasures;
struct LazyColumnState;
} // namespace detail
using NodePtr = std::shared_ptr<Node>;
using Modifier = ModifierOf<NodePtr>;

enum class NodeKind {
    empty,
    group, // group: children are spliced into the parent container
    column,
    row,
    layered,
    scroll,
    spacer,
    divider,
    grid,
    firstFit,
    custom,
    sizeReader,
    text,
    symbol,
    label,
    button,
    textField,
    secureField,
    textEditor,
    toggle,
    picker,
    menu,
    progress,
    disclosure,
    shape,
    color,
    sheet,
    alert,
    confirmationDialog,
};

std::string_view toString(NodeKind kind);

enum class Axis { vertical, horizontal };

// A piece of text with its own colour and decorations.
struct TextRun {
    std::string text;
    std::optional<Color> color;
    bool underline = false;
    bool strikethrough = false;
};

enum class ButtonStyle { automatic, plain, borderless, bordered, prominent, custom };
enum class ButtonRole { none, cancel, destructive };
enum class PickerStyle { menu, segmented, radio, inlineList };

struct Accessibility {
    enum class Grouping { none, combine, contain };
    std::optional<std::string> label, hint, value, identifier;
    std::vector<std::string> traits; // "button", "header", "selected", "image", ...
    bool hidden = false;
    Grouping grouping = Grouping::none;
};

struct PickerOption {
    std::string tag;
    std::string title;
};

struct GridArrangement {
    int columns = 0; // fixed number of columns, or 0 for adaptive columns
    double minColumnWidth = 0; // adaptive: as many columns of at least this width as fit
    double spacing = 0;
    double rowSpacing = 0;
};

// The inherited style a node was rendered with.
struct ResolvedStyle {
    Font font;
    std::optional<Paint> foreground;
    std::optional<Color> tint;
    bool enabled = true;
    std::optional<int> lineLimit;
    Truncation truncation = Truncation::tail;
    double tracking = 0;
    double minimumScale = 1;
    ControlSize controlSize = ControlSize::regular;
    TextAlignment textAlignment = TextAlignment::leading;
    bool dark = false; // the scheme the browser's own controls are drawn in
};

// What a bezelled button adds on each side of its face, by control size: the layout's room and the page's padding.
constexpr Size bezelPadding(ControlSize size)
{
    switch (size) {
    case ControlSize::small:
        return { 6, 1 };
    case ControlSize::large:
        return { 12, 6 };
    case ControlSize::regular:
        break;
    }
    return { 8, 3 };
}

struct KeyHandler {
    KeyPress key;
    std::function<bool()> action; // true when handled
};

// A drag of the pointer from where its button went down, in window points; every phase carries the whole
// distance so far.
struct DragGesture {
    enum class Phase { began, changed, ended };
    Phase phase = Phase::changed;
    Point translation;
};

struct FocusBinding {
    std::function<bool()> isFocused;
    std::function<void(bool)> setFocused;
};

// One element of a rendered tree: what the renderers draw and the inspector queries.
struct Node {
    NodeKind kind = NodeKind::empty;
    std::string identity; // stable path of the view in the tree
    std::string id; // explicit identity given by the caller, if any

    // Content
    std::vector<TextRun> runs; // text, and titles of controls
    std::string symbol;
    std::string symbolLabel; // what screen readers say for the glyph; empty: decoration
    std::string placeholder;
    double spacing = 0;
    Alignment alignment;
    Axis axis = Axis::vertical;
    GridArrangement grid;
    Shape shape;
    Paint fill;
    std::optional<double> progress; // 0...1; absent: indeterminate
    bool circularProgress = false;
    bool selected = false;
    std::vector<PickerOption> options;
    PickerStyle pickerStyle = PickerStyle::menu;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ButtonRole role = ButtonRole::none;
    std::shared_ptr<const Layout> layout;
    std::optional<std::string> scrollTarget; // identity the scroll view keeps visible
    // A lazily built column: rows [first, end) of `count` are its children, after a leading spacer when first > 0.
    struct LazyBuilt {
        std::size_t first = 0, end = 0, count = 0;
        std::shared_ptr<detail::LazyColumnState> state;
    };
    std::optional<LazyBuilt> lazy;

    // Behaviour
    std::function<void()> action;
    Binding<std::string> textValue; // fields and editors; picker selection
    Binding<bool> flag; // toggles, disclosure groups
    std::function<void(bool)> onHover;
    std::function<void(bool)> onPressing; // a button held down with the pointer, and let go
    std::function<void(DragGesture const&)> onDrag;
    std::function<void()> onSubmit;
    std::vector<KeyHandler> keyHandlers;
    // Offered every key while this node or a descendant has the focus, before its key handlers; true when handled.
    // The page then sends every key and reports when the element loses the focus.
    std::function<bool(KeyPress const&)> anyKey;
    FocusBinding focus;
    std::optional<KeyPress> shortcut;
    bool defaultAction = false;
    bool cancelAction = false;
    bool hovered = false;
    bool pressed = false;

    // Description
    Accessibility accessibility;
    std::string help;
    std::optional<Shape> hitArea;
    std::optional<Animation> animation;
    std::optional<Transition> transition;
    std::vector<Modifier> modifiers;
    ResolvedStyle style;
    std::map<void const*, std::any> preferences;

    std::vector<NodePtr> children;
    std::vector<NodePtr> presentations; // sheets, alerts and dialogs shown from this node

    // What this node and everything below it (children, decorations, presentations) hold, summed up when the view
    // graph builds the node, so that the walks after each layout skip the kept subtrees that hold none.
    struct Below {
        bool known = false; // false for trees not built by the view graph (walked whole) and for changed copies
        bool sizeReader = false;
        bool presentation = false;
        bool lazyColumn = false;
    };
    Below below;
    // Where the walk after layout last looked below this node: placed no more since, at the same place and with the
    // same part of the window showing, what it found there stands.
    struct Checked {
        bool valid = false;
        std::size_t placements = 0;
        Rect frame;
        Rect visible;
    };
    Checked checked;

    // Layout results, in window coordinates
    Rect frame; // outermost, all modifiers included
    Rect contentFrame; // the content inside its modifiers
    Point scrollOffset; // scroll views: how far the content is scrolled (asked for, then as laid out)
    int chosen = 0; // first-fitting containers: the alternative shown
    std::vector<std::pair<Proposal, Size>> measureCache; // valid while the node is kept unchanged
    std::shared_ptr<detail::StackMeasures> stackMeasures; // long stacks: their children's sizes, across renders

    // Kept while later renders reuse this node object unchanged, so that they redo only what changed.
    std::optional<Rect> placedIn; // bounds of the last placement
    std::size_t placements = 0; // how often it was placed
    struct Written {
        bool valid = false;
        std::size_t placements = 0; // when it was written
        bool liveBelow = false; // it or a node below shows a bound value, read when written
        std::string shell; // its markup with each child as a marker: what pages were last sent
        std::vector<Node const*> shown; // the children in those markers, in order; owned by this node
        std::optional<std::string> value; // a field's value, which the shell holds as a marker, as pages show it
        bool focused = false; // the shell says the node has the focus
        std::optional<std::string> bound; // what a switch's, picker's or disclosure's shell read of its binding
        std::uint64_t names = 0; // the sweep of the page's node names (NodeIds) that the shell's names belong to
    };
    mutable Written written; // kept by the markup writer of the local page
    // How the node takes the room its container offers, as the markup writer last worked it out (bits of its own).
    struct DrawnFill {
        bool valid = false;
        std::size_t placements = 0; // when it was worked out
        unsigned bits = 0;
    };
    mutable DrawnFill drawnFill;

    // The concatenated text of this node's runs.
    std::string plainText() const;
    bool interactive() const;
    // Drops layout and markup kept from earlier renders: for a copy that is about to change.
    void forgetDerived();
};

} // namespace lumora::ui
