#include "platform/ui/HtmlPatcher.hpp"

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/detail/HtmlShell.hpp"

#include <algorithm>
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
            replace(*old, now, std::move(shell));
            return false;
        }
        // Read before `now.written` is set below: when `old` is `now`, they are the same list.
        std::vector<Node const*> const& before = old->written.shown;
        std::vector<Keep> keeps(shell.children.size(), Keep::patched);
        bool whole = false;
        for (std::size_t i = 0; i < shell.children.size(); ++i) {
            if (diff(before[i], *shell.children[i])) {
                keeps[i] = Keep::whole;
                whole = true;
            }
        }
        if (whole) {
            if (!addressable(now))
                return true;
            // The children patched on their own stay as the page has them; the others come with this node.
            write(now, std::move(shell), keeps);
            return false;
        }
        now.written = { true, now.placements, liveBelow(now, shell.children), std::move(shell.markup),
            std::move(shell.children) };
        return false;
    }

    // Keeps the shells of a subtree just sent whole, for the next comparison.
    static void remember(Node const& n)
    {
        if (keptAsWritten(n) && !n.written.liveBelow)
            return;
        detail::HtmlShell shell = detail::renderShell(n);
        for (Node const* child : shell.children)
            remember(*child);
        n.written
            = { true, n.placements, liveBelow(n, shell.children), std::move(shell.markup), std::move(shell.children) };
    }

private:
    // How a replaced node's child is written: as it stands on the page (only its own changes patched), or whole.
    enum class Keep : unsigned char { patched, whole };

    static bool liveBelow(Node const& n, std::vector<Node const*> const& children)
    {
        bool live = showsBoundValue(n);
        for (Node const* child : children)
            live = live || child->written.liveBelow;
        return live;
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
            std::move(shell.children) };
        open(now);
        auto const& markup = now.written.shell;
        auto const& children = now.written.shown;
        std::size_t at = 0, next = 0;
        for (auto marker = markup.find(kMarker); marker != std::string::npos; marker = markup.find(kMarker, at)) {
            out.markup.append(markup, at, marker - at);
            Node const& child = *children[next];
            auto const tag = ownTag(child.written.shell);
            if (keeps[next++] == Keep::patched && !tag.empty()) {
                out.markup += '<';
                out.markup += tag;
                out.markup += " data-node=\"";
                appendEscapedHtml(out.markup, child.identity);
                out.markup += "\" data-keep>";
                if (!isVoidTag(tag)) {
                    out.markup += "</";
                    out.markup += tag;
                    out.markup += '>';
                }
            } else if (auto const childStart = out.markup.size(); !compose(child, out.markup)) {
                out.markup.resize(childStart);
                out.markup += renderHtml(child);
            }
            at = marker + 1;
        }
        out.markup.append(markup, at);
        out.markup += "</template>";
    }

    void open(Node const& now)
    {
        out.targets.push_back(now.identity);
        out.markup += "<template data-target=\"";
        appendEscapedHtml(out.markup, now.identity);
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
