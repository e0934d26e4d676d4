#include "platform/ui/HtmlPatcher.hpp"

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/detail/HtmlShell.hpp"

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

bool keptAsWritten(Node const& n) { return n.written.valid && n.written.placements == n.placements; }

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

// What a shell writes in place of each child.
constexpr char kMarker = '\x01';

class Differ {
public:
    HtmlPatcher::Update& out;

    // Patches `now` against `old`, the node at its place in the last tree. True when `now` cannot be patched
    // on its own and its parent must be replaced.
    bool diff(Node const* old, Node const& now)
    {
        if (old == &now && keptAsWritten(now) && !now.written.liveBelow)
            return false;
        detail::HtmlShell shell = detail::renderShell(now);
        bool same = old && old->written.valid && old->written.shell == shell.markup
            && sameIdentities(old->written.shown, shell.children);
        if (!same) {
            if (!old || !addressable(*old) || !addressable(now))
                return true;
            replace(now);
            return false;
        }
        // Read before `now.written` is set below: when `old` is `now`, they are the same list.
        std::vector<Node const*> const& before = old->written.shown;
        std::size_t markupSize = out.markup.size(), targetCount = out.targets.size();
        bool live = showsBoundValue(now);
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            if (diff(before[i], *shell.children[i])) {
                out.markup.resize(markupSize);
                out.targets.resize(targetCount);
                replace(now);
                return false;
            }
            live = live || shell.children[i]->written.liveBelow;
        }
        now.written = { true, now.placements, live, std::move(shell.markup), std::move(shell.children) };
        return false;
    }

    void replace(Node const& now)
    {
        out.targets.push_back(now.identity);
        out.markup += "<template data-target=\"";
        appendEscapedHtml(out.markup, now.identity);
        out.markup += "\">";
        remember(now);
        // The subtree's markup is its shells put together: the kept ones are not written again.
        auto const start = out.markup.size();
        if (!compose(now, out.markup)) {
            out.markup.resize(start);
            out.markup += renderHtml(now);
        }
        out.markup += "</template>";
    }

    // Writes `n`'s markup from the shells just remembered, each marker taking its child's; false when a text holds
    // the marker's character, so that markers and children cannot be matched.
    static bool compose(Node const& n, std::string& markup)
    {
        auto const& shell = n.written.shell;
        auto const& children = n.written.shown;
        std::size_t at = 0, next = 0;
        for (auto marker = shell.find(kMarker); marker != std::string::npos; marker = shell.find(kMarker, at)) {
            if (next == children.size())
                return false;
            markup.append(shell, at, marker - at);
            if (!compose(*children[next++], markup))
                return false;
            at = marker + 1;
        }
        if (next != children.size())
            return false;
        markup.append(shell, at);
        return true;
    }

    // Keeps the shells of a subtree just sent whole, for the next comparison.
    static void remember(Node const& n)
    {
        if (keptAsWritten(n) && !n.written.liveBelow)
            return;
        detail::HtmlShell shell = detail::renderShell(n);
        bool live = showsBoundValue(n);
        for (Node const* child : shell.children) {
            remember(*child);
            live = live || child->written.liveBelow;
        }
        n.written = { true, n.placements, live, std::move(shell.markup), std::move(shell.children) };
    }
};

} // namespace

HtmlPatcher::Update HtmlPatcher::update(NodePtr root)
{
    Update update;
    Differ differ { update };
    if (!last_ || last_->identity != root->identity || differ.diff(last_.get(), *root)) {
        update = {};
        update.full = true;
        update.markup = renderHtml(*root);
        Differ::remember(*root);
    }
    last_ = std::move(root);
    return update;
}

} // namespace lumora::ui
