/*
 * Finds nodes in a rendered view tree and acts on them as a user would. A query walks the shown
 * nodes and hands back NodeRefs, which keep an identity instead of a pointer; reads and actions
 * start from that identity again, after Inspector::root has rendered if the graph asks for it. An
 * action takes the path from the root to its node and searches it backwards, so that a container
 * can answer for a node inside it. Node references and paths hold only until the next render,
 * which a handler or a changed binding may bring about.
 */
#include "platform/ui/Inspector.hpp"

#include <fmt/format.h>

#include "platform/ui/UiError.hpp"

namespace lumora::ui {

namespace {

using Path = std::vector<Node*>;

// Calls `visit` on the nodes right below `node` that a person could see: decorations, the chosen alternative of a
// first-fitting container, and presented sheets and dialogs. Stops at the first for which it returns true.
template <typename Visit>
bool anyShownBelow(Node& node, Visit&& visit)
{
    // Decorations come first, then children, then presentations. sendKey relies on presentations
    // being last: what is presented is then visited after the content it covers.
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m); deco && visit(*deco->content))
            return true;
    }
    // `chosen` is written by the layout, so a first-fitting container must have been laid out
    // before it is walked. With chosen 1 of three children, only children[1] is visited.
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if ((node.kind != NodeKind::firstFit || static_cast<int>(i) == node.chosen) && visit(*node.children[i]))
            return true;
    }
    for (auto& shown : node.presentations) {
        if (visit(*shown))
            return true;
    }
    return false;
}

// Visits every node a person could see. Returning true from `visit` stops the walk.
bool walk(Node& node, Path& path, std::function<bool(Node&, Path const&)> const& visit)
{
    // The path runs from the root to the node being visited, that node included. When the walk
    // stops, the pop below is skipped, and the path still ends at the node that stopped it.
    path.push_back(&node);
    if (visit(node, path) || anyShownBelow(node, [&](Node& below) { return walk(below, path, visit); }))
        return true;
    path.pop_back();
    return false;
}

// The walk above, entering only nodes whose identity begins the one sought: a node's identity mostly extends its
// ancestors', so this finds most nodes without visiting the rest of the tree. The few that do not (a presented
// sheet's extends its presenter's view, not the node it hangs on) are found by the whole walk.
bool descend(Node& node, Path& path, std::string_view identity)
{
    // A plain prefix test on characters: seeking "a/12" also enters a node named "a/1". That costs
    // a few visits but gives no wrong match, since the sizes are compared next.
    if (!identity.starts_with(node.identity))
        return false;
    path.push_back(&node);
    // After the prefix test, equal length means equal identity.
    if (node.identity.size() == identity.size()
        || anyShownBelow(node, [&](Node& below) { return descend(below, path, identity); }))
        return true;
    path.pop_back();
    return false;
}

// Gives the nodes from the root down to the one sought, which is last, or an empty path when no
// shown node has the identity.
Path pathTo(Node& root, std::string const& identity)
{
    if (Path path; descend(root, path, identity))
        return path;
    Path path, found;
    // `found` is a copy taken at the match, so the result does not depend on how the walk leaves
    // its working path.
    walk(root, path, [&](Node& n, Path const& p) {
        if (n.identity != identity)
            return false;
        found = p;
        return true;
    });
    return found;
}

// Kinds matched by their own runs. A button is not among them: its title is matched as a text node
// inside it, and press climbs from there to the button.
bool textual(Node const& n)
{
    switch (n.kind) {
    case NodeKind::text:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::menu:
    case NodeKind::disclosure:
    case NodeKind::sheet:
    case NodeKind::alert:
    case NodeKind::confirmationDialog:
        return true;
    default:
        return false;
    }
}

// A node's own runs win, and its children are then not asked. Otherwise the children's texts are
// joined by one space and empty ones skipped: "A", a spacer and "B" give "A B".
std::string descendantText(Node const& n)
{
    if (!n.runs.empty())
        return n.plainText();
    std::string out;
    for (auto const& c : n.children) {
        auto t = descendantText(*c);
        if (t.empty())
            continue;
        if (!out.empty())
            out += " ";
        out += t;
    }
    return out;
}

bool isField(Node const& n)
{
    return n.kind == NodeKind::textField || n.kind == NodeKind::secureField || n.kind == NodeKind::textEditor;
}

bool isPresentation(Node const& n)
{
    return n.kind == NodeKind::sheet || n.kind == NodeKind::alert || n.kind == NodeKind::confirmationDialog;
}

// Called before an action changes anything, so that a refused action leaves the tree and its
// bindings as they were.
void requireEnabled(Node const& n)
{
    if (!n.style.enabled)
        throw UiError(UiError::Kind::disabled, n.identity);
}

} // namespace

Inspector::Inspector(ViewGraph& graph, Size windowSize)
    : graph_(graph)
    , windowSize_(windowSize)
{
}

Node const& Inspector::root()
{
    // A graph that has not rendered yet has no root, whatever needsUpdate says, so both are asked.
    // Nodes taken before this call may be gone after it.
    if (graph_.needsUpdate() || !graph_.root())
        graph_.update(windowSize_);
    return *graph_.root();
}

Node const& Inspector::resolve(std::string const& identity)
{
    // Called for its rendering alone; the path is then sought in the graph's own root, as pathTo
    // needs nodes it can change.
    root();
    auto path = pathTo(*graph_.root(), identity);
    if (path.empty())
        throw UiError(UiError::Kind::nodeNotFound, "identity " + identity);
    return *path.back();
}

std::vector<NodeRef> Inspector::all(std::function<bool(Node const&)> const& match)
{
    root();
    std::vector<NodeRef> found;
    Path path;
    walk(*graph_.root(), path, [&](Node& n, Path const&) {
        // Matches are kept in walk order, a node before what is below it. They are stored by
        // identity, so the list outlives the tree it was made from.
        if (match(n))
            found.emplace_back(*this, n.identity);
        return false;
    });
    return found;
}

std::optional<NodeRef> Inspector::first(std::function<bool(Node const&)> const& match)
{
    // The whole tree is walked even when its first node matches, so `match` must not count on
    // being called once.
    auto found = all(match);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

NodeRef Inspector::only(std::function<bool(Node const&)> const& match, std::string const& what)
{
    // None and several are both errors, so a test cannot press the wrong one of two equal buttons.
    // The message carries the count, as in: text "Save" (2 matches).
    auto found = all(match);
    if (found.empty())
        throw UiError(UiError::Kind::nodeNotFound, what);
    if (found.size() > 1)
        throw UiError(UiError::Kind::ambiguousQuery, fmt::format("{} ({} matches)", what, found.size()));
    return found.front();
}

NodeRef Inspector::byText(std::string const& text)
{
    // The whole text must be equal, not a part of it. A field answers to its placeholder and not
    // to what is typed in it.
    return only(
        [&](Node const& n) { return (textual(n) && n.plainText() == text) || (isField(n) && n.placeholder == text); },
        "text \"" + text + "\"");
}

NodeRef Inspector::byLabel(std::string const& label)
{
    return only([&](Node const& n) { return n.accessibility.label == label; }, "accessibility label \"" + label + "\"");
}

NodeRef Inspector::byId(std::string const& id)
{
    return only([&](Node const& n) { return n.id == id || n.accessibility.identifier == id; }, "id \"" + id + "\"");
}

bool Inspector::hasText(std::string const& text)
{
    // Unlike byText, this accepts several matches and leaves placeholders out.
    return exists([&](Node const& n) { return textual(n) && n.plainText() == text; });
}

bool Inspector::sendKey(KeyPress const& key)
{
    // root() hands out a const node, while the walk and the handlers below need one they can
    // change.
    Node& top = const_cast<Node&>(root());
    // The front-most presentation takes keys; without one the whole window does.
    Node* context = &top;
    Path scratch;
    // The walk does not stop at a match, so the last presentation visited wins. A sheet is visited
    // before an alert it presents, which makes the alert the context.
    walk(top, scratch, [&](Node& n, Path const&) {
        if (isPresentation(n))
            context = &n;
        return false;
    });

    if (Node* focused = graph_.focusedNode()) {
        Path path = pathTo(top, focused->identity);
        // From the focused node outwards. At each node anyKey is asked before the bound keys, and
        // a handler that returns false lets the key travel on.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if ((*it)->anyKey && (*it)->anyKey(key))
                return true;
            for (auto const& handler : (*it)->keyHandlers) {
                if (handler.key == key && handler.action && handler.action())
                    return true;
            }
        }
        // Tried once no handler on the path took Return: the nearest onSubmit runs, the field's
        // own first. A text editor is left out, so Return typed there submits nothing around it.
        if (key == kReturn && focused->kind != NodeKind::textEditor) {
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                if ((*it)->onSubmit) {
                    (*it)->onSubmit();
                    return true;
                }
            }
        }
    }

    // The window's own view is on the path of every focus, none included.
    if (!graph_.focusedNode() && context == &top) {
        for (auto const& handler : top.keyHandlers) {
            if (handler.key == key && handler.action && handler.action())
                return true;
        }
    }

    auto pressFirst = [&](Node& scope, std::function<bool(Node const&)> const& match) {
        // The walk only notes the target and the press follows it, since pressing may render and
        // replace the nodes being walked. Disabled buttons are passed over, so a later enabled
        // match can still be taken.
        std::optional<NodeRef> target;
        Path path;
        walk(scope, path, [&](Node& n, const Path&) {
            if (n.kind == NodeKind::button && n.style.enabled && match(n))
                target.emplace(*this, n.identity);
            return target.has_value();
        });
        if (target)
            target->press();
        return target.has_value();
    };

    if (key == kReturn && pressFirst(*context, [](Node const& n) { return n.defaultAction; }))
        return true;
    // In a presentation Escape is used up here at the latest: a cancel action, then a button with
    // the cancel role, then closing it through its flag. Without one it can still reach a shortcut
    // below.
    if (key == kEscape) {
        if (pressFirst(*context, [](Node const& n) { return n.cancelAction; }))
            return true;
        if (isPresentation(*context)) {
            if (pressFirst(*context, [](Node const& n) { return n.role == ButtonRole::cancel; }))
                return true;
            context->flag.set(false);
            return true;
        }
    }
    // Searched from the root and not from the context, so buttons outside the presentation count
    // too.
    return pressFirst(top, [&](Node const& n) { return n.shortcut && *n.shortcut == key; });
}

// ---- NodeRef

Node const& NodeRef::node() const { return inspector_->resolve(identity_); }

std::string NodeRef::text() const { return descendantText(node()); }

bool NodeRef::selected() const
{
    Node const& n = node();
    if (n.selected)
        return true;
    return std::find(n.accessibility.traits.begin(), n.accessibility.traits.end(), "selected")
        != n.accessibility.traits.end();
}

bool NodeRef::isOn() const { return node().flag.get(); }

std::string NodeRef::value() const
{
    Node const& n = node();
    // Progress without an amount reads as empty text; 0.5 reads as "0.5".
    if (n.kind == NodeKind::progress)
        return n.progress ? fmt::format("{}", *n.progress) : std::string();
    // An accessibility value replaces the bound one, except for fields and pickers, where the test
    // wants the real text or tag.
    if (n.accessibility.value && !isField(n) && n.kind != NodeKind::picker)
        return *n.accessibility.value;
    return n.textValue.get();
}

std::optional<Paint> NodeRef::foreground() const
{
    Node const& n = node();
    // The colour of a single run wins over the node's style. With several runs there is no one
    // colour, so the style answers.
    if (n.runs.size() == 1 && n.runs.front().color)
        return Paint(*n.runs.front().color);
    return n.style.foreground;
}

bool NodeRef::focused() const
{
    // Identities are compared because a render may have made new nodes. A node that is gone is
    // simply not focused, with no error.
    inspector_->root();
    Node* f = inspector_->graph().focusedNode();
    return f && f->identity == identity_;
}

void NodeRef::press() const
{
    inspector_->root();
    Path path = pathTo(*inspector_->graph().root(), identity_);
    if (path.empty())
        throw UiError(UiError::Kind::nodeNotFound, "identity " + identity_);
    // A text inside a button presses the button.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Node& n = **it;
        if (n.kind == NodeKind::button) {
            requireEnabled(n);
            auto& graph = inspector_->graph();
            graph.setPressed(n, true);
            // The action and the dialog's flag are copied before either is used: running the
            // action may render the tree anew, after which `n` and the path must not be touched.
            auto action = n.action;
            // A button of an alert or dialog also closes it, as the platform does.
            std::optional<Binding<bool>> dialog;
            // Only an alert or a confirmation dialog is closed. A button in a sheet leaves the
            // sheet open unless its action closes it.
            for (auto up = it; up != path.rend(); ++up) {
                if ((*up)->kind == NodeKind::alert || (*up)->kind == NodeKind::confirmationDialog) {
                    dialog = (*up)->flag;
                    break;
                }
            }
            graph.setPressed(n, false);
            if (action)
                action();
            if (dialog)
                dialog->set(false);
            return;
        }
        if (n.kind == NodeKind::toggle || n.kind == NodeKind::disclosure) {
            requireEnabled(n);
            n.flag.set(!n.flag.get());
            return;
        }
    }
    throw UiError(UiError::Kind::notInteractive, fmt::format("{} {}", toString(path.back()->kind), identity_));
}

void NodeRef::type(std::string const& text) const
{
    Node const& n = node();
    if (!isField(n))
        throw UiError(UiError::Kind::notInteractive, fmt::format("{} {}", toString(n.kind), identity_));
    requireEnabled(n);
    // Focusing may change the tree, so the node is looked up again before its text is set.
    inspector_->graph().focus(&n);
    node().textValue.set(text);
}

void NodeRef::append(std::string const& text) const
{
    // The old text is read first and the joined text goes through type, whose checks and focus
    // then apply: "ab" with "c" types "abc".
    std::string current = node().textValue.get();
    type(current + text);
}

void NodeRef::select(std::string const& tag) const
{
    Node const& n = node();
    if (n.kind != NodeKind::picker)
        throw UiError(UiError::Kind::notInteractive, fmt::format("{} {}", toString(n.kind), identity_));
    requireEnabled(n);
    // The tag is compared, not the title a person reads. An unknown tag is refused before the
    // binding changes.
    auto found = std::find_if(n.options.begin(), n.options.end(), [&](PickerOption const& o) { return o.tag == tag; });
    if (found == n.options.end())
        throw UiError(UiError::Kind::nodeNotFound, "picker option " + tag);
    n.textValue.set(tag);
}

void NodeRef::focus() const
{
    Node const& n = node();
    requireEnabled(n);
    inspector_->graph().focus(&n);
}

void NodeRef::blur() const
{
    inspector_->root();
    Node* focused = inspector_->graph().focusedNode();
    // Does nothing when another node has the focus, so a late blur does not take it from the next
    // field.
    if (focused && focused->identity == identity_)
        inspector_->graph().focus(nullptr);
}

void NodeRef::scrollTo(Point offset) const
{
    inspector_->root();
    Path path = pathTo(*inspector_->graph().root(), identity_);
    // The offset is handed on as given; placeScroll in the layout keeps it within the content.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->kind == NodeKind::scroll) {
            inspector_->graph().setScrollOffset((*it)->identity, offset);
            return;
        }
    }
    throw UiError(UiError::Kind::notInteractive, "no scroll area at or above " + identity_);
}

void NodeRef::hover(bool inside) const
{
    inspector_->root();
    Path path = pathTo(*inspector_->graph().root(), identity_);
    // The pointer leaving a node that is gone (replaced under it) leaves nothing hovered: nothing to refuse.
    if (path.empty() && !inside)
        return;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        // A button counts even without a hover handler, since its face can react by itself.
        if ((*it)->onHover || (*it)->kind == NodeKind::button) {
            inspector_->graph().setHovered(**it, inside);
            return;
        }
    }
    throw UiError(UiError::Kind::notInteractive, "nothing reacts to the pointer at " + identity_);
}

void NodeRef::hold(bool down) const
{
    inspector_->root();
    Path path = pathTo(*inspector_->graph().root(), identity_);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->kind == NodeKind::button) {
            // Only pressing needs an enabled button. Letting go must work on one that was disabled
            // while held, or it would stay pressed.
            if (down)
                requireEnabled(**it);
            inspector_->graph().setPressed(**it, down);
            return;
        }
    }
    throw UiError(UiError::Kind::notInteractive, "no button at " + identity_);
}

void NodeRef::drag(DragGesture const& gesture) const
{
    inspector_->root();
    Path path = pathTo(*inspector_->graph().root(), identity_);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->onDrag) {
            auto const action = (*it)->onDrag; // the handler may render the tree anew
            action(gesture);
            return;
        }
    }
    throw UiError(UiError::Kind::notInteractive, "nothing takes a drag at " + identity_);
}

void NodeRef::drag(Point translation) const
{
    // Both phases carry the whole translation. Each looks its node up anew, since the first may
    // have changed the tree.
    drag({ DragGesture::Phase::began, translation });
    drag({ DragGesture::Phase::ended, translation });
}

} // namespace lumora::ui
