#include "platform/ui/HtmlPatcher.hpp"

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/detail/HtmlShell.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace lumora::ui {

namespace {

// Controls whose markup reads a bound value when written, so a kept node may still show something new.
bool showsBoundValue(Node const& n)
{
    switch (n.kind) {
    case NodeKind::textField:
    case NodeKind::textEditor:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::disclosure:
        return true;
    default:
        return false;
    }
}

// Whether the node writes an element of its own that a patch can replace.
bool addressable(Node const& n) { return n.kind != NodeKind::empty || !n.modifiers.empty(); }

// Its shell holds the names the page knows now, too.
bool keptAsWritten(Node const& n, NodeIds const& ids)
{
    return n.written.valid && n.written.placements == n.placements && n.written.names == ids.sweep();
}

// A kept child is the same object: only the children a render made again are looked at.
bool sameIdentities(std::vector<Node const*> const& before, std::vector<Node const*> const& now)
{
    if (before.size() != now.size())
        return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (before[i] != now[i] && before[i]->identity != now[i]->identity)
            return false;
    }
    return true;
}

// Two nodes that hold the same drawn data write the same shell: what the markup writer reads of a node and of the
// nodes below it. Behaviour counts by its presence, which is all the markup shows of it; bound values are read when
// written, so nodes that show one never count as the same.
bool sameRuns(std::vector<TextRun> const& a, std::vector<TextRun> const& b)
{
    return std::ranges::equal(a, b, [](TextRun const& x, TextRun const& y) {
        return x.text == y.text && x.color == y.color && x.underline == y.underline
            && x.strikethrough == y.strikethrough;
    });
}

bool sameStyle(ResolvedStyle const& a, ResolvedStyle const& b)
{
    return a.font == b.font && a.foreground == b.foreground && a.tint == b.tint && a.enabled == b.enabled
        && a.lineLimit == b.lineLimit && a.truncation == b.truncation && a.tracking == b.tracking
        && a.minimumScale == b.minimumScale && a.controlSize == b.controlSize && a.textAlignment == b.textAlignment
        && a.dark == b.dark;
}

bool sameAccessibility(Accessibility const& a, Accessibility const& b)
{
    return a.label == b.label && a.hint == b.hint && a.value == b.value && a.identifier == b.identifier
        && a.traits == b.traits && a.hidden == b.hidden && a.grouping == b.grouping;
}

// Subtrees already compared, by the newer node, with the older one it was compared with.
// Open addressing over the nodes' addresses, in one allocation: a change compares a few hundred nodes at most.
class Compared {
public:
    // The result for `now` when it was compared with `old`.
    std::optional<bool> find(Node const* now, Node const* old) const
    {
        if (slots_.empty())
            return std::nullopt;
        for (auto at = slotOf(now);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at].now == now)
                return slots_[at].old == old ? std::optional(slots_[at].same) : std::nullopt;
            if (!slots_[at].now)
                return std::nullopt;
        }
    }
    void set(Node const* now, Node const* old, bool same)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        auto at = slotOf(now);
        while (slots_[at].now && slots_[at].now != now)
            at = (at + 1) & (slots_.size() - 1);
        used_ += slots_[at].now ? 0 : 1;
        slots_[at] = { now, old, same };
    }

private:
    struct Slot {
        Node const* now = nullptr;
        Node const* old = nullptr;
        bool same = false;
    };
    std::size_t slotOf(Node const* node) const
    {
        auto const bits = reinterpret_cast<std::uintptr_t>(node) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(bits >> 32) & (slots_.size() - 1);
    }
    void grow()
    {
        std::vector<Slot> before(slots_.empty() ? 64 : slots_.size() * 2);
        before.swap(slots_);
        used_ = 0;
        for (auto const& slot : before) {
            if (slot.now)
                set(slot.now, slot.old, slot.same);
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

bool sameTree(Node const& a, Node const& b, Compared& compared); // below the node compared

// Where a decoration stands on its node, whatever is drawn in it.
bool sameDecorationPlace(Decoration<NodePtr> const& x, Decoration<NodePtr> const& y)
{
    return x.overlay == y.overlay && x.alignment == y.alignment && !x.content == !y.content;
}

// Below the node compared, only what decides how a node fills its container and whether it is only drawn counts: a
// modifier's kind, the frames and fixed sizes among them, and decorations.
bool sameModifier(Modifier const& a, Modifier const& b, Compared& compared, bool below)
{
    if (a.index() != b.index())
        return false;
    if (below && !std::holds_alternative<Frame>(a) && !std::holds_alternative<FixedSize>(a)
        && !std::holds_alternative<Decoration<NodePtr>>(a))
        return true;
    if (auto const* x = std::get_if<Padding>(&a))
        return x->insets == std::get<Padding>(b).insets;
    if (auto const* x = std::get_if<Frame>(&a)) {
        auto const& y = std::get<Frame>(b);
        return x->width == y.width && x->height == y.height && x->minWidth == y.minWidth
            && x->idealWidth == y.idealWidth && x->maxWidth == y.maxWidth && x->minHeight == y.minHeight
            && x->idealHeight == y.idealHeight && x->maxHeight == y.maxHeight && x->alignment == y.alignment;
    }
    if (auto const* x = std::get_if<Offset>(&a))
        return x->x == std::get<Offset>(b).x && x->y == std::get<Offset>(b).y;
    if (auto const* x = std::get_if<Scale>(&a)) {
        auto const& y = std::get<Scale>(b);
        return x->x == y.x && x->y == y.y && x->anchor == y.anchor;
    }
    if (auto const* x = std::get_if<Decoration<NodePtr>>(&a)) {
        auto const& y = std::get<Decoration<NodePtr>>(b);
        return sameDecorationPlace(*x, y) && (!x->content || sameTree(*x->content, *y.content, compared));
    }
    if (auto const* x = std::get_if<Clip>(&a))
        return x->shape == std::get<Clip>(b).shape;
    if (auto const* x = std::get_if<Stroke>(&a)) {
        auto const& y = std::get<Stroke>(b);
        return x->shape == y.shape && x->paint == y.paint && x->lineWidth == y.lineWidth && x->inner == y.inner;
    }
    if (auto const* x = std::get_if<Shadow>(&a)) {
        auto const& y = std::get<Shadow>(b);
        return x->color == y.color && x->radius == y.radius && x->x == y.x && x->y == y.y;
    }
    if (auto const* x = std::get_if<Opacity>(&a))
        return x->value == std::get<Opacity>(b).value;
    if (auto const* x = std::get_if<FixedSize>(&a)) {
        auto const& y = std::get<FixedSize>(b);
        return x->horizontal == y.horizontal && x->vertical == y.vertical;
    }
    return false;
}

bool sameNodes(std::vector<NodePtr> const& a, std::vector<NodePtr> const& b, Compared& compared)
{
    return std::ranges::equal(
        a, b, [&](NodePtr const& x, NodePtr const& y) { return x == y || (x && y && sameTree(*x, *y, compared)); });
}

// What a node's markup reads of its children, but for a shadow: how each fills the room it offers, and which are
// spacers. The rest of them is written in their own markup.
bool sameFills(std::vector<NodePtr> const& a, std::vector<NodePtr> const& b)
{
    return std::ranges::equal(a, b, [](NodePtr const& x, NodePtr const& y) {
        return x == y
            || (x && y && (x->kind == NodeKind::spacer) == (y->kind == NodeKind::spacer)
                && detail::drawnFill(*x) == detail::drawnFill(*y));
    });
}

// Presentations are written in their own markup: only their places count.
bool sameShown(std::vector<NodePtr> const& a, std::vector<NodePtr> const& b)
{
    return std::ranges::equal(a, b, [](NodePtr const& x, NodePtr const& y) { return !x == !y; });
}

// Whether the node's own markup reads a value when written: never taken as unchanged.
bool readsWhenWritten(Node const& n) { return showsBoundValue(n) || static_cast<bool>(n.focus.isFocused); }

// What a node's markup reads of a node below it: how it fills (its kind, axis, shape, chosen alternative and
// frames), what it is drawn with, and the same of the nodes below it.
bool sameBelowFields(Node const& a, Node const& b, Compared& compared)
{
    if (a.kind != b.kind || a.axis != b.axis || a.circularProgress != b.circularProgress || a.chosen != b.chosen
        || !(a.shape == b.shape) || a.modifiers.size() != b.modifiers.size())
        return false;
    for (std::size_t i = 0; i < a.modifiers.size(); ++i) {
        if (!sameModifier(a.modifiers[i], b.modifiers[i], compared, true))
            return false;
    }
    return sameNodes(a.children, b.children, compared);
}

bool sameTree(Node const& a, Node const& b, Compared& compared)
{
    if (&a == &b)
        return true;
    if (auto const found = compared.find(&b, &a))
        return *found;
    bool const same = sameBelowFields(a, b, compared);
    compared.set(&b, &a, same);
    return same;
}

bool sameFields(Node const& a, Node const& b, Compared& compared)
{
    bool same = a.kind == b.kind && a.identity == b.identity && a.id == b.id && sameRuns(a.runs, b.runs)
        && a.symbol == b.symbol && a.symbolLabel == b.symbolLabel && a.placeholder == b.placeholder
        && a.spacing == b.spacing && a.alignment == b.alignment && a.axis == b.axis && a.grid.columns == b.grid.columns
        && a.grid.minColumnWidth == b.grid.minColumnWidth && a.grid.spacing == b.grid.spacing
        && a.grid.rowSpacing == b.grid.rowSpacing && a.shape == b.shape && a.fill == b.fill && a.progress == b.progress
        && a.circularProgress == b.circularProgress && a.selected == b.selected && a.pickerStyle == b.pickerStyle
        && a.buttonStyle == b.buttonStyle && a.role == b.role && a.layout == b.layout
        && a.scrollTarget == b.scrollTarget && a.lazy.has_value() == b.lazy.has_value() && !!a.action == !!b.action
        && !!a.onHover == !!b.onHover && !!a.onPressing == !!b.onPressing && !!a.onDrag == !!b.onDrag
        && !!a.onSubmit == !!b.onSubmit && !!a.anyKey == !!b.anyKey && a.shortcut == b.shortcut
        && a.defaultAction == b.defaultAction && a.cancelAction == b.cancelAction && a.hovered == b.hovered
        && a.pressed == b.pressed && sameAccessibility(a.accessibility, b.accessibility) && a.help == b.help
        && a.hitArea == b.hitArea && a.animation == b.animation && a.transition.has_value() == b.transition.has_value()
        && sameStyle(a.style, b.style) && a.chosen == b.chosen && a.options.size() == b.options.size()
        && a.keyHandlers.size() == b.keyHandlers.size() && a.modifiers.size() == b.modifiers.size()
        && a.preferences.empty() && b.preferences.empty();
    if (!same)
        return false;
    if (a.lazy) {
        if (a.lazy->first != b.lazy->first || a.lazy->end != b.lazy->end || a.lazy->count != b.lazy->count
            || a.lazy->state != b.lazy->state)
            return false;
    }
    if (a.transition && (a.transition->kind != b.transition->kind || a.transition->edge != b.transition->edge))
        return false;
    for (std::size_t i = 0; i < a.options.size(); ++i) {
        if (a.options[i].tag != b.options[i].tag || a.options[i].title != b.options[i].title)
            return false;
    }
    for (std::size_t i = 0; i < a.keyHandlers.size(); ++i) {
        if (!(a.keyHandlers[i].key == b.keyHandlers[i].key) || !!a.keyHandlers[i].action != !!b.keyHandlers[i].action)
            return false;
    }
    // A shadow's markup reads what is drawn below the node: the subtree counts. Otherwise a decoration is written in
    // its own markup, and only its place counts.
    bool const castsShadow
        = std::ranges::any_of(a.modifiers, [](Modifier const& m) { return std::holds_alternative<Shadow>(m); });
    for (std::size_t i = 0; i < a.modifiers.size(); ++i) {
        auto const* x = castsShadow ? nullptr : std::get_if<Decoration<NodePtr>>(&a.modifiers[i]);
        auto const* y = x ? std::get_if<Decoration<NodePtr>>(&b.modifiers[i]) : nullptr;
        if (x ? !y || !sameDecorationPlace(*x, *y) : !sameModifier(a.modifiers[i], b.modifiers[i], compared, false))
            return false;
    }
    if (castsShadow)
        return sameNodes(a.children, b.children, compared) && sameNodes(a.presentations, b.presentations, compared);
    return sameFills(a.children, b.children) && sameShown(a.presentations, b.presentations);
}

// The nodes below `now` at the places of the children `old`'s shell shows (children, presentations, decorations),
// in trees that `sameTree` found the same; false when one is not below `old`.
bool pairBelow(Node const& old, Node const& now, std::vector<Node const*>& paired)
{
    std::vector<std::pair<Node const*, Node const*>> pairs;
    pairs.reserve(old.children.size() + old.presentations.size());
    for (std::size_t i = 0; i < old.modifiers.size(); ++i) {
        if (auto const* d = std::get_if<Decoration<NodePtr>>(&old.modifiers[i]); d && d->content)
            pairs.emplace_back(d->content.get(), std::get<Decoration<NodePtr>>(now.modifiers[i]).content.get());
    }
    for (std::size_t i = 0; i < old.children.size(); ++i)
        pairs.emplace_back(old.children[i].get(), now.children[i].get());
    for (std::size_t i = 0; i < old.presentations.size(); ++i)
        pairs.emplace_back(old.presentations[i].get(), now.presentations[i].get());
    // The shell shows them mostly in this order: each is looked for from where the last one was found.
    auto const& shown = old.written.shown;
    paired.clear();
    paired.reserve(shown.size());
    std::size_t at = 0;
    for (Node const* child : shown) {
        std::size_t tried = 0;
        while (tried < pairs.size() && pairs[at].first != child) {
            at = at + 1 == pairs.size() ? 0 : at + 1;
            ++tried;
        }
        if (tried == pairs.size())
            return false;
        paired.push_back(pairs[at].second);
    }
    return true;
}

constexpr char kMarker = detail::kChildMarker;

// Appends `shell[from, to)`, with a field's value written escaped in place of its marker.
void appendShell(std::string& out, std::string const& shell, std::size_t from, std::size_t to,
    std::optional<std::string> const& value)
{
    if (value) {
        auto const marker = shell.find(detail::kValueMarker, from);
        if (marker < to) {
            out.append(shell, from, marker - from);
            appendEscapedHtml(out, *value);
            from = marker + 1;
        }
    }
    out.append(shell, from, to - from);
}

// The tag of the element a node's markup starts with, when that element carries the node's identity: what stands in
// for a kept child. Empty when the markup starts otherwise.
std::string_view ownTag(std::string const& shell)
{
    if (shell.size() < 2 || shell[0] != '<')
        return {};
    auto const tagEnd = shell.find_first_of(" >/", 1);
    auto const openEnd = shell.find('>');
    if (tagEnd == std::string::npos || openEnd == std::string::npos
        || std::string_view(shell).substr(0, openEnd).find(" data-node=\"") == std::string_view::npos)
        return {};
    return std::string_view(shell).substr(1, tagEnd - 1);
}

bool isVoidTag(std::string_view tag)
{
    for (std::string_view v : { "area", "br", "col", "embed", "hr", "img", "input", "source", "track", "wbr" }) {
        if (tag == v)
            return true;
    }
    return false;
}

std::size_t markerCount(std::string const& shell)
{
    return static_cast<std::size_t>(std::count(shell.begin(), shell.end(), kMarker));
}

// A shell read as the page's parser reads it: its elements' start tags in order, each with its attributes, and
// everything between them (texts, markers, end tags).
struct ShellTag {
    std::string_view name;
    std::string_view attributes; // from the first space to the end of the tag, a closing slash left out
    std::string_view before; // what precedes the tag since the last one
};

std::vector<ShellTag> tagsOf(std::string_view shell, std::string_view& tail)
{
    std::vector<ShellTag> tags;
    std::size_t at = 0, last = 0;
    while ((at = shell.find('<', at)) != std::string_view::npos) {
        auto const end = shell.find('>', at);
        if (end == std::string_view::npos)
            break;
        if (shell[at + 1] != '/') {
            auto tag = shell.substr(at + 1, end - at - 1);
            if (!tag.empty() && tag.back() == '/')
                tag.remove_suffix(1);
            auto const space = std::min(tag.find(' '), tag.size());
            tags.push_back({ tag.substr(0, space), tag.substr(space), shell.substr(last, at - last) });
            last = end + 1;
        }
        at = end + 1;
    }
    tail = shell.substr(last);
    return tags;
}

// The attributes of a start tag, as written: ` name="value"` or a bare ` name`.
std::vector<std::pair<std::string_view, std::optional<std::string_view>>> attributesOf(std::string_view text)
{
    std::vector<std::pair<std::string_view, std::optional<std::string_view>>> found;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        auto const nameEnd = std::min(text.find_first_of(" =", at), text.size());
        if (nameEnd == at)
            break;
        auto const name = text.substr(at, nameEnd - at);
        if (nameEnd < text.size() && text[nameEnd] == '=' && nameEnd + 1 < text.size() && text[nameEnd + 1] == '"') {
            auto const close = std::min(text.find('"', nameEnd + 2), text.size());
            found.emplace_back(name, text.substr(nameEnd + 2, close - nameEnd - 2));
            at = close + 1;
        } else {
            found.emplace_back(name, std::nullopt);
            at = nameEnd;
        }
    }
    return found;
}

// Elements whose state the browser keeps apart from their attributes (a field's text, a switch, an open menu, a
// running animation): their changes go through the page's morphing, which carries that state over.
bool keepsBrowserState(ShellTag const& tag)
{
    for (std::string_view name : { "input", "textarea", "select", "option", "details" }) {
        if (tag.name == name)
            return true;
    }
    return tag.attributes.find(" data-repeat=") != std::string_view::npos;
}

// When `now` is `before` but for the attributes of some of its elements, the changes as empty elements: `data-at`
// the element's place among the shell's own elements (those of its children left out), `data-drop` the attributes
// it loses, and the others those it takes. Nothing when more than attributes changed.
std::optional<std::string> attributeChanges(std::string_view before, std::string_view now)
{
    std::string_view beforeTail, nowTail;
    auto const was = tagsOf(before, beforeTail);
    auto const is = tagsOf(now, nowTail);
    if (was.size() != is.size() || beforeTail != nowTail)
        return std::nullopt;
    std::string changes;
    for (std::size_t i = 0; i < is.size(); ++i) {
        if (was[i].name != is[i].name || was[i].before != is[i].before || keepsBrowserState(was[i])
            || keepsBrowserState(is[i]))
            return std::nullopt;
        if (was[i].attributes == is[i].attributes)
            continue;
        auto const old = attributesOf(was[i].attributes), taken = attributesOf(is[i].attributes);
        std::string dropped, set;
        for (auto const& [name, value] : old) {
            if (std::ranges::none_of(taken, [&](auto const& a) { return a.first == name; }))
                dropped.append(dropped.empty() ? "" : " ").append(name);
        }
        for (auto const& attribute : taken) {
            if (std::ranges::find(old, attribute) != old.end())
                continue;
            set.append(" ").append(attribute.first);
            if (attribute.second)
                set.append("=\"").append(*attribute.second).append("\"");
        }
        changes += "<i data-at=\"" + std::to_string(i) + "\"";
        if (!dropped.empty())
            changes += " data-drop=\"" + dropped + "\"";
        changes += set + "></i>";
    }
    return changes;
}

class Differ {
public:
    HtmlPatcher::Update& out;
    std::unordered_map<std::string, std::string>& reported;
    NodeIds& ids;
    Compared compared {};

    // Patches `now` against `old`, the node at its place in the last tree. True when `now` cannot be patched
    // on its own and its parent must be replaced.
    bool diff(Node const* old, Node const& now)
    {
        if (old == &now && keptAsWritten(now, ids) && !now.written.liveBelow)
            return false;
        if (old == &now && keptAsWritten(now, ids) && !readsWhenWritten(now))
            return diffBelowKept(now);
        bool copied = false;
        detail::HtmlShell shell = ownShell(old, now, copied);
        bool same = old && old->written.valid && (copied || old->written.shell == shell.markup)
            && sameIdentities(old->written.shown, shell.children) && showsValue(*old, now, shell.value);
        if (!same) {
            if (!old || !addressable(*old) || !addressable(now))
                return true;
            if (old->written.valid && old->written.names == ids.sweep() && !old->written.value && !shell.value
                && sameIdentities(old->written.shown, shell.children)
                && markerCount(shell.markup) == shell.children.size()) {
                if (auto changes = attributeChanges(old->written.shell, shell.markup)) {
                    patchAttributes(*old, now, std::move(shell), *changes);
                    return false;
                }
            }
            replace(*old, now, std::move(shell));
            return false;
        }
        // Read before `now.written` is set below: when `old` is `now`, they are the same list.
        std::vector<Node const*> const& before = old->written.shown;
        std::vector<Keep> keeps;
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            if (diff(before[i], *shell.children[i]))
                wholeAt(keeps, shell.children.size(), i);
        }
        if (!keeps.empty()) {
            if (!addressable(now))
                return true;
            // The children patched on their own stay as the page has them; the others come with this node.
            write(now, std::move(shell), keeps);
            return false;
        }
        keepWritten(now, std::move(shell));
        return false;
    }

    // Keeps the shells of a subtree just sent whole, for the next comparison.
    void remember(Node const& n)
    {
        if (keptAsWritten(n, ids) && !n.written.liveBelow)
            return;
        detail::HtmlShell shell = detail::renderShell(n, ids);
        for (Node const* child : shell.children)
            remember(*child);
        keepWritten(n, std::move(shell));
    }

private:
    // How a replaced node's child is written: as it stands on the page (only its own changes patched), or whole.
    enum class Keep : unsigned char { patched, whole };

    // Marks child `i` of `count` to be written whole; the list is made on the first.
    static void wholeAt(std::vector<Keep>& keeps, std::size_t count, std::size_t i)
    {
        if (keeps.empty())
            keeps.assign(count, Keep::patched);
        keeps[i] = Keep::whole;
    }

    void keepWritten(Node const& n, detail::HtmlShell shell)
    {
        n.written = { true, n.placements, liveBelow(n, shell.children), std::move(shell.markup),
            std::move(shell.children), std::move(shell.value), shell.focused, std::move(shell.bound), ids.sweep() };
    }

    // A node kept from the last render as it was written, whose own markup reads nothing: only what is below it
    // can have changed. Its children are the ones it showed.
    bool diffBelowKept(Node const& now)
    {
        auto const& children = now.written.shown;
        std::vector<Keep> keeps;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (diff(children[i], *children[i]))
                wholeAt(keeps, children.size(), i);
        }
        if (keeps.empty())
            return false;
        if (!addressable(now))
            return true;
        write(now, { now.written.shell, now.written.shown, now.written.value, now.written.focused, now.written.bound },
            keeps);
        return false;
    }

    // Whether the page shows the value of `now`'s field: as last written, or as the page that typed it reported it.
    // Equal shells hold the value's marker in both or in neither.
    bool showsValue(Node const& old, Node const& now, std::optional<std::string> const& value)
    {
        if (!value || (old.written.value && *old.written.value == *value))
            return true;
        auto found = reported.find(now.identity);
        if (found == reported.end() || found->second != *value)
            return false;
        out.reportedValues.push_back({ now.identity, std::move(found->second) });
        reported.erase(found);
        return true;
    }

    // `now`'s shell: `old`'s, with its children in their places below `now`, when the two hold the same drawn data
    // and `old`'s is as it was written (`copied` then); else written anew. A field's value is read again.
    detail::HtmlShell ownShell(Node const* old, Node const& now, bool& copied)
    {
        if (!old || !keptAsWritten(*old, ids) || !sameShellAs(*old, now))
            return detail::renderShell(now, ids);
        detail::HtmlShell shell { old->written.shell, {}, std::nullopt, old->written.focused, old->written.bound };
        if (old == &now) {
            shell.children = old->written.shown;
        } else if (!pairBelow(*old, now, shell.children)) {
            return detail::renderShell(now, ids);
        }
        if (old->written.value)
            shell.value = now.textValue.get();
        copied = true;
        return shell;
    }

    // Whether `now` writes `old`'s shell. Of what is read when written, only a field's value (kept apart), a
    // control's bound value and the focus, the same as then, are allowed.
    bool sameShellAs(Node const& old, Node const& now)
    {
        if (writesValueApart(old) || old.written.bound) {
            if (old.written.focused != focusedNow(now)
                || (old.written.bound && old.written.bound != detail::boundValue(now)))
                return false;
        } else if (readsWhenWritten(old) || readsWhenWritten(now)) {
            return false;
        }
        return &old == &now || sameOwn(old, now);
    }

    static bool focusedNow(Node const& n) { return n.focus.isFocused && n.focus.isFocused(); }
    // A text field or editor whose shell holds its value's marker.
    static bool writesValueApart(Node const& n)
    {
        return (n.kind == NodeKind::textField || n.kind == NodeKind::textEditor) && n.written.valid
            && n.written.value.has_value();
    }

    bool sameOwn(Node const& old, Node const& now)
    {
        // Only laid-out containers and pickers write where the layout put things.
        if (now.kind == NodeKind::custom || now.kind == NodeKind::picker) {
            if (old.contentFrame != now.contentFrame || old.children.size() != now.children.size())
                return false;
            for (std::size_t i = 0; i < old.children.size(); ++i) {
                if (old.children[i]->frame != now.children[i]->frame)
                    return false;
            }
        }
        return sameFields(old, now, compared);
    }

    static bool liveBelow(Node const& n, std::vector<Node const*> const& children)
    {
        bool live = showsBoundValue(n);
        for (Node const* child : children)
            live = live || child->written.liveBelow;
        return live;
    }

    // Patches `now`, whose own elements are `old`'s but for some of their attributes, with the same children: each
    // child gets its own patches, and the node only the attributes that changed, as
    // `<template data-target="NAME" data-attributes>` (see attributeChanges). A child that cannot be patched on its
    // own has the node written whole.
    void patchAttributes(Node const& old, Node const& now, detail::HtmlShell shell, std::string const& changes)
    {
        std::vector<Node const*> const before = old.written.shown; // `old` may be `now`
        std::vector<Keep> keeps;
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            if (diff(before[i], *shell.children[i]))
                wholeAt(keeps, shell.children.size(), i);
        }
        if (!keeps.empty()) {
            write(now, std::move(shell), keeps);
            return;
        }
        out.targets.push_back(now.identity);
        out.markup += "<template data-target=\"";
        out.markup += ids.of(now.identity);
        out.markup += "\" data-attributes>";
        out.markup += changes;
        out.markup += "</template>";
        keepWritten(now, std::move(shell));
    }

    // Replaces `now`, whose own markup or list of children changed: the children the page already shows, found by
    // identity among `old`'s, stay there and get their own patches; only the new ones are written.
    void replace(Node const& old, Node const& now, detail::HtmlShell shell)
    {
        if (markerCount(shell.markup) != shell.children.size()) {
            now.written = {};
            replaceWhole(now);
            return;
        }
        std::unordered_map<std::string_view, Node const*> shown;
        for (Node const* child : old.written.shown) {
            auto [at, added] = shown.try_emplace(child->identity, child);
            if (!added)
                at->second = nullptr; // identities shown twice cannot be told apart on the page
        }
        std::vector<Keep> keeps(shell.children.size(), Keep::whole);
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            Node const& child = *shell.children[i];
            auto found = shown.find(child.identity);
            if (found == shown.end() || !found->second)
                continue;
            Node const& before = *found->second;
            shown.erase(found); // a second child of that identity is written whole
            auto const tag = std::string(ownTag(before.written.shell));
            if (tag.empty())
                continue;
            std::size_t markupSize = out.markup.size(), targetCount = out.targets.size();
            if (!diff(&before, child) && ownTag(child.written.shell) == tag) {
                keeps[i] = Keep::patched;
            } else {
                out.markup.resize(markupSize);
                out.targets.resize(targetCount);
            }
        }
        write(now, std::move(shell), keeps);
    }

    // Writes `now` as a patch from its shell: each kept child as an empty element of its tag and identity, which the
    // page takes the element it has in place of, each other child whole.
    void write(Node const& now, detail::HtmlShell shell, std::vector<Keep> const& keeps)
    {
        if (markerCount(shell.markup) != shell.children.size()) {
            // A text of its own holds the marker: write the subtree whole.
            now.written = {};
            replaceWhole(now);
            return;
        }
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            if (keeps[i] == Keep::whole)
                remember(*shell.children[i]);
        }
        now.written = { true, now.placements, liveBelow(now, shell.children), std::move(shell.markup),
            std::move(shell.children), std::move(shell.value), shell.focused, std::move(shell.bound), ids.sweep() };
        open(now);
        if (now.written.value)
            out.fieldsWritten.push_back(now.identity);
        auto const& markup = now.written.shell;
        auto const& children = now.written.shown;
        auto const& value = now.written.value;
        std::size_t at = 0, next = 0;
        for (auto marker = markup.find(kMarker); marker != std::string::npos; marker = markup.find(kMarker, at)) {
            appendShell(out.markup, markup, at, marker, value);
            Node const& child = *children[next];
            auto const tag = ownTag(child.written.shell);
            if (keeps[next++] == Keep::patched && !tag.empty()) {
                out.markup += '<';
                out.markup += tag;
                out.markup += " data-node=\"";
                out.markup += ids.of(child.identity);
                out.markup += "\" data-keep>";
                if (!isVoidTag(tag)) {
                    out.markup += "</";
                    out.markup += tag;
                    out.markup += '>';
                }
            } else if (auto const childStart = out.markup.size(); !compose(child, out.markup)) {
                out.markup.resize(childStart);
                out.markup += renderHtml(child, ids);
                fieldsIn(child);
            }
            at = marker + 1;
        }
        appendShell(out.markup, markup, at, markup.size(), value);
        out.markup += "</template>";
    }

    // The text fields and editors of a subtree written whole.
    void fieldsIn(Node const& n)
    {
        if (n.kind == NodeKind::textField || n.kind == NodeKind::textEditor)
            out.fieldsWritten.push_back(n.identity);
        for (auto const& below : { &n.children, &n.presentations }) {
            for (auto const& child : *below)
                fieldsIn(*child);
        }
        for (auto const& m : n.modifiers) {
            if (auto const* d = std::get_if<Decoration<NodePtr>>(&m); d && d->content)
                fieldsIn(*d->content);
        }
    }

    void open(Node const& now)
    {
        out.targets.push_back(now.identity);
        out.markup += "<template data-target=\"";
        out.markup += ids.of(now.identity);
        out.markup += "\">";
    }

    void replaceWhole(Node const& now)
    {
        open(now);
        remember(now);
        // The subtree's markup is its shells put together: the kept ones are not written again.
        auto const start = out.markup.size();
        if (!compose(now, out.markup)) {
            out.markup.resize(start);
            out.markup += renderHtml(now, ids);
            fieldsIn(now);
        }
        out.markup += "</template>";
    }

    // Writes `n`'s markup from the shells just remembered, each marker taking its child's; false when a text holds
    // the marker's character, so that markers and children cannot be matched.
    bool compose(Node const& n, std::string& markup)
    {
        if (n.written.value)
            out.fieldsWritten.push_back(n.identity);
        auto const& shell = n.written.shell;
        auto const& children = n.written.shown;
        std::size_t at = 0, next = 0;
        for (auto marker = shell.find(kMarker); marker != std::string::npos; marker = shell.find(kMarker, at)) {
            if (next == children.size())
                return false;
            appendShell(markup, shell, at, marker, n.written.value);
            if (!compose(*children[next++], markup))
                return false;
            at = marker + 1;
        }
        if (next != children.size())
            return false;
        appendShell(markup, shell, at, shell.size(), n.written.value);
        return true;
    }
};

} // namespace

HtmlPatcher::Update HtmlPatcher::update(NodePtr root)
{
    Update update;
    Differ differ { update, reported_, ids_ };
    if (!last_ || last_->identity != root->identity || differ.diff(last_.get(), *root)) {
        update = {};
        update.full = true;
        update.markup = renderHtml(*root, ids_);
        differ.remember(*root);
    }
    last_ = std::move(root);
    reported_.clear();
    ids_.keepOnlyBelow(*last_);
    return update;
}

void HtmlPatcher::reported(std::string identity, std::string value)
{
    reported_[std::move(identity)] = std::move(value);
}

} // namespace lumora::ui
