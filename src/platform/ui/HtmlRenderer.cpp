#include "platform/ui/HtmlRenderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/ui/Layout.hpp"
#include "platform/ui/SymbolIcons.hpp"
#include "platform/ui/detail/HtmlShell.hpp"

namespace lumora::ui {

namespace {

// A length or factor to two decimals, without trailing zeros: "12", "0.5", "-3.25".
std::string num(double v)
{
    char digits[64];
    if (v == std::floor(v) && std::abs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
        // Most are whole numbers.
        auto const end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(v)).ptr;
        return std::string(digits, end);
    }
    auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 2).ptr;
    auto const point = std::find(digits, end, '.');
    if (point != end) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    return std::string(digits, end);
}

std::string radius(Shape const& s)
{
    switch (s.kind) {
    case Shape::Kind::rectangle:
        return "0";
    case Shape::Kind::roundedRectangle:
        return num(s.cornerRadius) + "px";
    case Shape::Kind::capsule:
        return "9999px";
    case Shape::Kind::circle:
    case Shape::Kind::ellipse:
        return "50%";
    case Shape::Kind::unevenRoundedRectangle:
        return fmt::format("{}px {}px {}px {}px", num(s.corners.topLeading), num(s.corners.topTrailing),
            num(s.corners.bottomTrailing), num(s.corners.bottomLeading));
    case Shape::Kind::path:
        return "0";
    }
    return "0";
}

// A material is frosted glass: what lies behind is blurred under a wash of the scheme's surface, the more opaque the
// thicker it is, so that the text on it stays readable whatever it covers.
std::string fillCss(Paint const& paint, bool dark)
{
    auto const* material = std::get_if<Material>(&paint.value);
    if (!material)
        return "background:" + paint.css() + ";";
    double const opacity = [&] {
        switch (*material) {
        case Material::ultraThin:
            return 0.5;
        case Material::thin:
            return 0.62;
        case Material::regular:
            return 0.74;
        case Material::thick:
            return 0.86;
        case Material::bar:
            return 0.9;
        }
        return 0.74;
    }();
    int const shade = dark ? 30 : 246;
    return fmt::format("background:rgba({0},{0},{0},{1});backdrop-filter:blur(24px);", shade, num(opacity));
}

// An outline drawn smaller than its frame keeps its place: the inset becomes a margin.
std::string insetMargin(Shape const& s)
{
    return s.insetAmount == 0 ? std::string() : fmt::format("margin:{}px;", num(s.insetAmount));
}

// An open line as inline SVG in the node's own coordinates.
std::string pathSvg(Shape const& s, Paint const& paint)
{
    std::string points;
    for (auto const& p : s.points)
        points += fmt::format("{}{},{}", points.empty() ? "" : " ", num(p.x), num(p.y));
    return fmt::format("<svg width=\"100%\" height=\"100%\" style=\"overflow:visible\" aria-hidden=\"true\">"
                       "<polyline points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\"/></svg>",
        points, paint.css(), num(s.lineWidth));
}

char const* justify(HAlign a)
{
    return a == HAlign::leading ? "flex-start" : a == HAlign::center ? "center" : "flex-end";
}
char const* justify(VAlign a)
{
    switch (a) {
    case VAlign::top:
        return "flex-start";
    case VAlign::center:
        return "center";
    case VAlign::bottom:
        return "flex-end";
    case VAlign::firstTextBaseline:
        return "first baseline";
    }
    return "center";
}

std::string timing(Animation const& a)
{
    if (a.curve == "linear")
        return "linear";
    if (a.curve == "easeIn")
        return "ease-in";
    if (a.curve == "easeOut")
        return "ease-out";
    if (a.curve == "spring") // overshoots as much as the spring is under-damped
        return fmt::format("cubic-bezier(0.5,{},0.5,1)", num(1 + 0.6 * std::clamp(1 - a.dampingFraction, 0.0, 1.0)));
    return "ease-in-out";
}

// A one-time animation is a transition of every property of the node's elements; a repeating one is played by the
// page script from the attribute it reads.
std::string transitionCss(Node const& n)
{
    if (!n.animation || n.animation->repeatsForever)
        return {};
    return fmt::format("transition:all {}s {} {}s;", num(n.animation->durationSeconds), timing(*n.animation),
        num(n.animation->delaySeconds));
}

std::string repeatAttribute(Node const& n)
{
    if (!n.animation || !n.animation->repeatsForever)
        return {};
    return fmt::format(" data-repeat=\"{} {} {} {}\"", num(n.animation->durationSeconds), timing(*n.animation),
        num(n.animation->delaySeconds), n.animation->autoreverses ? "alternate" : "normal");
}

// A key as the page script names it from a browser key event: "cmd+shift+k", "up", "return".
std::string keyName(KeyPress const& key)
{
    // A browser has no Command key apart from Control: either alone is Command, and both together are ⌃⌘.
    std::string name;
    if (key.modifiers.command && key.modifiers.control)
        name += "cmd+ctrl+";
    else if (key.modifiers.command || key.modifiers.control)
        name += "cmd+";
    if (key.modifiers.shift)
        name += "shift+";
    if (key.modifiers.option)
        name += "opt+";
    return name + key.key;
}

// What a node does with the room its container offers, as the layout sizes it: takes all of it along an axis, or
// keeps a fixed length there; and whether the stretch reaches down to a scroll view of that axis, which the page must
// then keep within the window rather than let grow to its content.
struct Fill {
    bool x = false, y = false;
    bool fixedX = false, fixedY = false;
    bool scrollX = false, scrollY = false;
};

// The container classes the page's style sheet reads with the fill classes of their children: "c" a column, "r" a
// row, "p" a box of no layout of its own whose children belong to the container around it, "sv"/"sh" a scroll view.
std::string fillClasses(Fill const& f)
{
    std::string classes;
    auto add = [&](bool on, char const* name) {
        if (!on)
            return;
        if (!classes.empty())
            classes += ' ';
        classes += name;
    };
    add(f.x, "fx");
    add(f.y, "fy");
    add(f.fixedX, "kx");
    add(f.fixedY, "ky");
    add(f.x && f.scrollX, "bx");
    add(f.y && f.scrollY, "by");
    return classes;
}

// Controls the browser draws dim themselves when disabled, once: what they hold and views that draw their own
// disabled look are not dimmed again.
bool dimsWhenDisabled(Node const& n)
{
    switch (n.kind) {
    case NodeKind::button:
        return n.buttonStyle != ButtonStyle::custom;
    case NodeKind::textField:
    case NodeKind::secureField:
    case NodeKind::textEditor:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::menu:
    case NodeKind::disclosure:
        return true;
    default:
        return false;
    }
}

class Writer {
public:
    std::string out;
    Node const* boxed = nullptr; // a button written in a box with its dialogs: the box carries its attributes
    // Writes only `top`'s own markup, each child as a marker: what a patch compares, with the children's identities.
    Node const* shellOf = nullptr;
    std::vector<Node const*> written; // the children that shellOf's markup shows, in order
    bool valueMarker = false; // shellOf's field value is written as a marker, and kept in `value`
    std::optional<std::string> value;
    bool focused = false; // shellOf's markup says it has the focus
    NodeIds* ids = nullptr; // the names the page knows the nodes by

    void node(Node const& n)
    {
        if (shellOf && &n != shellOf) {
            written.push_back(&n);
            out += detail::kChildMarker;
            return;
        }
        if (n.kind == NodeKind::button && !n.presentations.empty()) {
            // A button cannot hold the buttons of its dialog (the browser would take them out): both sit in a box of
            // no layout of its own, which stands for the node.
            out += "<div class=\"p\" style=\"display:contents\"";
            outermostAttrs(n);
            out += ">";
            auto const outer = boxed;
            boxed = &n;
            modifiers(n, n.modifiers.size());
            boxed = outer;
            out += "</div>";
            return;
        }
        modifiers(n, n.modifiers.size());
    }

    static unsigned fillBits(Node const& n)
    {
        fill(n);
        return n.drawnFill.bits;
    }

private:
    // Kept on the node until it is placed again: a shell is written for every node of a page sent whole.
    static Fill fill(Node const& n)
    {
        auto& kept = n.drawnFill;
        if (kept.valid && kept.placements == n.placements)
            return unpacked(kept.bits);
        Fill const f = fillAt(n, n.modifiers.size());
        kept = { true, n.placements, packed(f) };
        return f;
    }
    static unsigned packed(Fill const& f)
    {
        return (f.x ? 1U : 0U) | (f.y ? 2U : 0U) | (f.fixedX ? 4U : 0U) | (f.fixedY ? 8U : 0U) | (f.scrollX ? 16U : 0U)
            | (f.scrollY ? 32U : 0U);
    }
    static Fill unpacked(unsigned bits)
    {
        return { (bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0, (bits & 8U) != 0, (bits & 16U) != 0,
            (bits & 32U) != 0 };
    }

    // The fill of the node's layer `layers` (0: its content) as the layout measures it.
    static Fill fillAt(Node const& n, std::size_t layers)
    {
        if (layers == 0)
            return contentFill(n);
        Fill f = fillAt(n, layers - 1);
        Modifier const& m = n.modifiers[layers - 1];
        if (auto const frame = std::get_if<Frame>(&m)) {
            auto axis
                = [](std::optional<double> fixed, std::optional<double> most, bool& fills, bool& keeps, bool& scrolls) {
                      if (fixed) {
                          fills = scrolls = false;
                          keeps = true;
                      } else if (most) {
                          // A finite maximum takes what it is offered up to it: the page sizes that as a percentage.
                          scrolls = scrolls && fills && *most == kInfinity;
                          fills = *most == kInfinity;
                          keeps = false;
                      }
                  };
            axis(frame->width, frame->maxWidth, f.x, f.fixedX, f.scrollX);
            axis(frame->height, frame->maxHeight, f.y, f.fixedY, f.scrollY);
        } else if (auto const fixed = std::get_if<FixedSize>(&m)) {
            if (fixed->horizontal)
                f.x = f.scrollX = false;
            if (fixed->vertical)
                f.y = f.scrollY = false;
        }
        return f;
    }

    // A container fills on an axis when one of its children does; a spacer makes it fill only along its stack.
    static void gather(Fill& f, Node const& container, std::optional<Axis> along)
    {
        for (auto const& c : container.children) {
            Fill cf = fill(*c);
            if (c->kind == NodeKind::spacer) {
                cf.x = cf.x && along == Axis::horizontal;
                cf.y = cf.y && along == Axis::vertical;
            }
            f.x = f.x || cf.x;
            f.y = f.y || cf.y;
            f.scrollX = f.scrollX || (cf.x && cf.scrollX);
            f.scrollY = f.scrollY || (cf.y && cf.scrollY);
        }
    }

    static Fill contentFill(Node const& n)
    {
        Fill f;
        switch (n.kind) {
        case NodeKind::column:
            gather(f, n, Axis::vertical);
            break;
        case NodeKind::row:
            gather(f, n, Axis::horizontal);
            break;
        case NodeKind::group:
        case NodeKind::layered:
            gather(f, n, std::nullopt);
            break;
        case NodeKind::firstFit:
            if (n.chosen >= 0 && n.chosen < static_cast<int>(n.children.size())) {
                Fill const cf = fill(*n.children[static_cast<std::size_t>(n.chosen)]);
                f = { cf.x, cf.y, false, false, cf.scrollX, cf.scrollY };
            }
            break;
        case NodeKind::button:
            if (!n.children.empty()) {
                Fill const cf = fill(*n.children[0]);
                f = { cf.x, cf.y, false, false, cf.scrollX, cf.scrollY };
            }
            break;
        case NodeKind::textField:
        case NodeKind::secureField:
        case NodeKind::grid:
            f.x = true;
            break;
        case NodeKind::progress:
            f.x = !n.circularProgress;
            break;
        case NodeKind::scroll:
            f.x = f.y = true;
            f.scrollX = n.axis == Axis::horizontal;
            f.scrollY = n.axis == Axis::vertical;
            break;
        case NodeKind::textEditor:
        case NodeKind::sizeReader:
        case NodeKind::color:
        case NodeKind::shape:
        case NodeKind::spacer:
            f.x = f.y = true;
            break;
        case NodeKind::divider:
            f.x = n.axis == Axis::vertical;
            f.y = n.axis == Axis::horizontal;
            break;
        default:
            break;
        }
        return f;
    }

    void classAttribute(std::string classes)
    {
        if (!classes.empty())
            attribute("class", classes);
    }

    void attribute(std::string_view name, std::string_view value)
    {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscapedHtml(out, value);
        out += '"';
    }

    void attrs(Node const& n)
    {
        if (n.modifiers.empty() && boxed != &n) // else the outermost wrapper carries them
            outermostAttrs(n);
        auto const& a = n.accessibility;
        if (a.label)
            attribute("aria-label", *a.label);
        if (a.hint)
            out += " aria-description=\"" + escapeHtml(*a.hint) + "\"";
        if (a.hidden)
            out += " aria-hidden=\"true\"";
        // A modal overlay of the window's own (the command palette) takes the focus as a dialog does.
        if (std::find(a.traits.begin(), a.traits.end(), "modal") != a.traits.end())
            out += " role=\"dialog\" aria-modal=\"true\"";
        if (a.identifier)
            out += " id=\"" + escapeHtml(*a.identifier) + "\"";
        if (!n.help.empty())
            out += " title=\"" + escapeHtml(n.help) + "\"";
        if (n.selected)
            out += " aria-selected=\"true\"";
        if (n.shortcut)
            out += " data-shortcut=\"" + escapeHtml(n.shortcut->display()) + "\"";
        boundKeys(n);
        if (n.anyKey)
            attribute("data-blur", name(n));
        if (n.animation)
            out += " data-animation=\"" + escapeHtml(n.animation->curve) + " " + num(n.animation->durationSeconds)
                + (n.animation->repeatsForever ? " repeat" : "") + "\"";
        if (n.transition)
            out += " data-transition=\"" + escapeHtml(n.transition->kind) + "\"";
    }

    // What belongs to the node with all its modifiers: a patch replaces the node from there, and the pointer is over
    // the node anywhere on it, its backgrounds and overlays included.
    void outermostAttrs(Node const& n)
    {
        auto const& own = name(n);
        attribute("data-node", own);
        // Elements that react to the pointer: the page reports entering and leaving them.
        if (n.onHover || n.kind == NodeKind::button)
            attribute("data-hover", own);
        if (n.onDrag)
            attribute("data-drag", own);
    }

    std::string const& name(Node const& n) { return ids->of(n.identity); }

    // The keys this node's views take, so that the page leaves every other key to the browser.
    void boundKeys(Node const& n)
    {
        std::string keys;
        if (n.anyKey)
            keys += "* ";
        for (auto const& handler : n.keyHandlers)
            keys += keyName(handler.key) + " ";
        if (n.shortcut)
            keys += keyName(*n.shortcut) + " ";
        if (n.kind == NodeKind::button && n.defaultAction)
            keys += "return ";
        if (n.kind == NodeKind::button && n.cancelAction)
            keys += "escape ";
        if (n.onSubmit)
            keys += "return ";
        if (keys.empty())
            return;
        keys.pop_back();
        attribute("data-keys", keys);
    }

    std::string style(Node const& n)
    {
        auto const& s = n.style;
        std::string css = fmt::format("font-size:{}px;font-weight:{};", num(s.font.size), cssWeight(s.font.weight));
        if (s.font.monospacedDigits)
            css += "font-variant-numeric:tabular-nums;";
        if (s.font.design == FontDesign::monospaced)
            css += "font-family:monospace;";
        if (s.foreground)
            css += "color:" + s.foreground->css() + ";";
        if (s.tracking != 0)
            css += "letter-spacing:" + num(s.tracking) + "px;";
        if (s.lineLimit) {
            css += fmt::format(
                "display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:{};overflow:hidden;", *s.lineLimit);
        }
        if (!s.enabled && dimsWhenDisabled(n))
            css += "opacity:0.5;";
        return css + transitionCss(n);
    }

    // The lines of a text line up by its element's width, which its container may set wider than the longest line.
    static char const* textAlign(TextAlignment alignment)
    {
        switch (alignment) {
        case TextAlignment::center:
            return "text-align:center;";
        case TextAlignment::trailing:
            return "text-align:end;";
        case TextAlignment::leading:
            break;
        }
        return "";
    }

    static std::string bezelPaddingCss(Node const& n)
    {
        auto const room = bezelPadding(n.style.controlSize);
        return fmt::format("padding:{}px {}px;", num(room.height), num(room.width));
    }

    // Controls take the browser's own font unless told: the node's size and weight are in style(), the family
    // comes from the page (a monospaced design names its own).
    static std::string controlFont(Node const& n)
    {
        return n.style.font.design == FontDesign::monospaced ? std::string() : std::string("font-family:inherit;");
    }
    // Fields, boxes and pop-ups are the browser's: they follow the window's scheme, not the browser's.
    static char const* controlScheme(Node const& n) { return n.style.dark ? "color-scheme:dark;" : ""; }

    // The content's element: its fill classes and its own as a container.
    void open(char const* tag, Node const& n, std::string const& css, std::string const& extra = {},
        char const* container = nullptr)
    {
        out += fmt::format("<{}", tag);
        std::string classes = fillClasses(fillAt(n, 0));
        if (container)
            classes += classes.empty() ? container : std::string(" ") + container;
        classAttribute(std::move(classes));
        attrs(n);
        out += " style=\"" + style(n) + css + "\"" + extra + repeatAttribute(n) + ">";
    }

    void children(Node const& n)
    {
        for (auto const& c : n.children)
            node(*c);
        if (n.kind != NodeKind::button)
            presentations(n);
    }
    void presentations(Node const& n)
    {
        for (auto const& p : n.presentations)
            node(*p);
    }

    std::string action(Node const& n, char const* act)
    {
        std::string s = fmt::format(" data-id=\"{}\" data-act=\"{}\"", name(n), act);
        if (!n.style.enabled)
            s += " disabled";
        if (n.focus.isFocused && n.focus.isFocused()) {
            s += " data-focused";
            focused = focused || &n == shellOf;
        }
        return s;
    }

    // A field's value as written: escaped, or the marker in its shell.
    std::string fieldValue(Node const& n)
    {
        if (valueMarker && &n == shellOf) {
            value = n.textValue.get();
            return std::string(1, detail::kValueMarker);
        }
        return escapeHtml(n.textValue.get());
    }

    void runs(Node const& n)
    {
        for (auto const& r : n.runs) {
            std::string css;
            if (r.color)
                css += "color:" + r.color->css() + ";";
            if (r.underline || r.strikethrough) {
                css += std::string("text-decoration:") + (r.underline ? "underline " : "")
                    + (r.strikethrough ? "line-through" : "") + ";";
            }
            if (css.empty())
                appendEscapedHtml(out, r.text);
            else
                out += "<span style=\"" + css + "\">" + escapeHtml(r.text) + "</span>";
        }
    }

    // The icon the table names for the symbol, defined once in the page; our own generic glyph, a rounded square,
    // for a name it lacks. Named with `spoken`, or hidden from screen readers without it.
    void symbol(std::string const& name, std::string const& spoken, double size)
    {
        std::string named = spoken.empty() ? std::string(" aria-hidden=\"true\"")
                                           : " role=\"img\" aria-label=\"" + escapeHtml(spoken) + "\"";
        if (auto const icon = iconForSymbol(name)) {
            out += fmt::format("<svg class=\"sym\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 24 24\" fill=\"{1}\" "
                               "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
                               "stroke-linejoin=\"round\"{2}><use href=\"#{3}\"/></svg>",
                num(size), icon->filled ? "currentColor" : "none", named, iconElementId(icon->icon));
            return;
        }
        out += fmt::format("<svg class=\"sym\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 16 16\"{1}>"
                           "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" rx=\"4\" fill=\"none\" "
                           "stroke=\"currentColor\" stroke-width=\"1.5\"/>"
                           "<circle cx=\"8\" cy=\"8\" r=\"2\" fill=\"currentColor\"/></svg>",
            num(size), named);
    }

    void stack(Node const& n, bool horizontal)
    {
        std::string css
            = fmt::format("display:flex;flex-direction:{};gap:{}px;align-items:{};", horizontal ? "row" : "column",
                num(n.spacing), horizontal ? justify(n.alignment.vertical) : justify(n.alignment.horizontal));
        open("div", n, css, {}, horizontal ? "r" : "c");
        children(n);
        out += "</div>";
    }

    // Each child may shrink to the line, so that one wider than the line wraps inside it.
    void wrapping(Node const& n, WrappingRows const& rows)
    {
        open("div", n,
            fmt::format("display:flex;flex-wrap:wrap;column-gap:{}px;row-gap:{}px;align-items:{};"
                        "align-content:flex-start;max-width:100%;min-width:0;",
                num(rows.spacing), num(rows.lineSpacing), justify(rows.alignment)));
        for (auto const& c : n.children) {
            out += "<div style=\"min-width:0;max-width:100%\">";
            node(*c);
            out += "</div>";
        }
        out += "</div>";
    }

    // Each column a plain stack of its children; a child wider than one column ends the columns above it and starts
    // new ones below. A child of no height takes no room.
    void masonry(Node const& n, MasonryColumns const& plan)
    {
        int const columns = std::max(plan.columns, 1);
        double const span = columns * plan.columnWidth + (columns - 1) * plan.gutter;
        open("div", n,
            fmt::format("display:flex;flex-direction:column;gap:{}px;width:{}px;position:relative;",
                num(plan.rowSpacing), num(span)));
        std::vector<std::vector<Node const*>> band(static_cast<std::size_t>(columns));
        auto closeBand = [&] {
            if (std::all_of(band.begin(), band.end(), [](auto const& c) { return c.empty(); }))
                return;
            out += fmt::format("<div style=\"display:flex;gap:{}px;align-items:flex-start\">", num(plan.gutter));
            for (auto& column : band) {
                out += fmt::format(
                    "<div class=\"c\" style=\"display:flex;flex-direction:column;gap:{}px;width:{}px;min-width:0\">",
                    num(plan.rowSpacing), num(plan.columnWidth));
                for (auto const* c : column)
                    node(*c);
                out += "</div>";
                column.clear();
            }
            out += "</div>";
        };
        double const pitch = plan.columnWidth + plan.gutter;
        for (auto const& c : n.children) {
            if (!(c->frame.height > 0)) {
                out += "<div style=\"position:absolute;width:0;height:0;overflow:hidden\">";
                node(*c);
                out += "</div>";
                continue;
            }
            if (columns >= 2 && c->frame.width > plan.columnWidth + 0.5) {
                closeBand();
                out += fmt::format(
                    "<div class=\"c\" style=\"display:flex;flex-direction:column;width:{}px\">", num(span));
                node(*c);
                out += "</div>";
                continue;
            }
            auto const index = pitch > 0 ? std::lround((c->frame.x - n.contentFrame.x) / pitch) : 0L;
            band[static_cast<std::size_t>(std::clamp(index, 0L, static_cast<long>(columns - 1)))].push_back(c.get());
        }
        closeBand();
        out += "</div>";
    }

    void content(Node const& n)
    {
        switch (n.kind) {
        case NodeKind::column:
            stack(n, false);
            return;
        case NodeKind::row:
            stack(n, true);
            return;
        case NodeKind::group:
            open("div", n, "display:contents;", {}, "p");
            children(n);
            out += "</div>";
            return;
        case NodeKind::sizeReader:
            // The layout offers its children the reader's whole size from its top leading corner.
            open("div", n, "display:flex;flex-direction:column;align-items:flex-start;", {}, "c");
            children(n);
            out += "</div>";
            return;
        case NodeKind::layered:
            // Each layer is aligned in the stack's area, or stretched over it along an axis where it fills.
            open("div", n, "display:grid;");
            for (auto const& c : n.children) {
                Fill const cf = fill(*c);
                out += fmt::format("<div class=\"c\" style=\"grid-area:1/1;display:flex;flex-direction:column;"
                                   "justify-self:{};align-self:{}\">",
                    cf.x ? "stretch" : justify(n.alignment.horizontal),
                    cf.y ? "stretch" : justify(n.alignment.vertical));
                node(*c);
                out += "</div>";
            }
            out += "</div>";
            return;
        case NodeKind::scroll:
            open("div", n,
                n.axis == Axis::vertical ? "display:flex;flex-direction:column;overflow-y:auto;"
                                         : "display:flex;flex-direction:row;overflow-x:auto;",
                " data-scroll=\"" + name(n) + "\"", n.axis == Axis::vertical ? "sv" : "sh");
            children(n);
            out += "</div>";
            return;
        case NodeKind::spacer:
            open("div", n, fmt::format("flex:1 1 {}px;", num(n.spacing)));
            out += "</div>";
            return;
        case NodeKind::divider:
            open("div", n,
                n.axis == Axis::horizontal ? "width:1px;align-self:stretch;background:rgba(128,128,128,0.3);"
                                           : "height:1px;align-self:stretch;background:rgba(128,128,128,0.3);");
            out += "</div>";
            return;
        case NodeKind::grid:
            open("div", n,
                fmt::format("display:grid;gap:{}px {}px;grid-template-columns:{};", num(n.grid.rowSpacing),
                    num(n.grid.spacing),
                    n.grid.columns > 0
                        ? fmt::format("repeat({},1fr)", n.grid.columns)
                        : fmt::format("repeat(auto-fill,minmax({}px,1fr))", num(n.grid.minColumnWidth))));
            children(n);
            out += "</div>";
            return;
        case NodeKind::firstFit:
            open("div", n, "display:contents;", {}, "p");
            if (n.chosen >= 0 && n.chosen < static_cast<int>(n.children.size()))
                node(*n.children[static_cast<std::size_t>(n.chosen)]);
            out += "</div>";
            return;
        case NodeKind::custom: {
            if (auto const rows = n.layout ? n.layout->wrappingRows() : std::nullopt) {
                wrapping(n, *rows);
                return;
            }
            if (auto const plan = n.layout ? n.layout->masonryColumns() : std::nullopt) {
                masonry(n, *plan);
                return;
            }
            // The browser cannot run our layout: children sit where our layout pass put them.
            open("div", n,
                fmt::format("position:relative;width:{}px;height:{}px;", num(n.contentFrame.width),
                    num(n.contentFrame.height)));
            for (auto const& c : n.children) {
                out += fmt::format("<div style=\"position:absolute;left:{}px;top:{}px\">",
                    num(c->frame.x - n.contentFrame.x), num(c->frame.y - n.contentFrame.y));
                node(*c);
                out += "</div>";
            }
            out += "</div>";
            return;
        }
        case NodeKind::text:
            // A word longer than the line breaks, as the layout's measure breaks it.
            open("span", n,
                std::string("white-space:pre-wrap;overflow-wrap:anywhere;") + textAlign(n.style.textAlignment));
            runs(n);
            out += "</span>";
            return;
        case NodeKind::symbol:
            open("span", n, "display:inline-flex;", n.accessibility.label ? " role=\"img\"" : "");
            // A label the views give the symbol is on the span; the glyph then says nothing more.
            symbol(n.symbol, n.accessibility.label ? std::string() : n.symbolLabel, n.style.font.size * 1.2);
            out += "</span>";
            return;
        case NodeKind::label:
            open("span", n, "display:inline-flex;gap:6px;align-items:center;", {}, "r");
            symbol(n.symbol, {}, n.style.font.size * 1.2); // the title says what the label is
            children(n);
            out += "</span>";
            return;
        case NodeKind::button: {
            // Its face is laid out in it as in a column: centred, or stretched when it fills.
            std::string css = "cursor:pointer;display:flex;flex-direction:column;align-items:center;"
                              "justify-content:center;"
                + controlFont(n);
            switch (n.buttonStyle) {
            case ButtonStyle::plain:
            case ButtonStyle::borderless:
            case ButtonStyle::custom:
                css += "background:none;border:none;padding:0;color:inherit;";
                break;
            case ButtonStyle::prominent:
                css += "background:" + (n.style.tint ? n.style.tint->css() : std::string("#e8594a"))
                    + ";color:white;border:none;border-radius:6px;" + bezelPaddingCss(n);
                break;
            default:
                // Readable on either scheme's background: a grey wash, and the text of what holds it.
                css += "border:1px solid rgba(128,128,128,0.4);border-radius:6px;" + bezelPaddingCss(n)
                    + "background:rgba(128,128,128,0.12);";
                if (!n.style.foreground)
                    css += "color:inherit;";
            }
            // A face the views draw shows the press itself, and a button may follow it being held: the page reports
            // the button held down and let go.
            open("button", n, css,
                action(n, n.onPressing ? "hold" : "press")
                    + (n.role == ButtonRole::destructive ? " data-role=\"destructive\"" : "")
                    + (n.buttonStyle == ButtonStyle::custom || n.onPressing ? " data-face=\"1\"" : ""),
                "c");
            children(n);
            out += "</button>";
            presentations(n);
            return;
        }
        case NodeKind::textField:
        case NodeKind::secureField: {
            bool secure = n.kind == NodeKind::secureField;
            // A plain field has no bezel nor focus ring: the view around it draws the box.
            open("input", n,
                controlFont(n) + controlScheme(n)
                    + (n.buttonStyle == ButtonStyle::plain
                            ? "border:none;background:transparent;min-width:0;outline:none;"
                            : ""),
                action(n, "text") + (secure ? " type=\"password\" autocomplete=\"off\"" : " type=\"text\"")
                    + " placeholder=\"" + escapeHtml(n.placeholder) + "\" value=\""
                    + (secure ? std::string() : fieldValue(n)) + "\"");
            return;
        }
        case NodeKind::textEditor:
            open("textarea", n, controlFont(n) + controlScheme(n), action(n, "text"));
            out += fieldValue(n);
            out += "</textarea>";
            return;
        case NodeKind::toggle:
            open("label", n, std::string("display:inline-flex;gap:6px;align-items:center;") + controlScheme(n));
            out += "<input type=\"checkbox\"" + action(n, "toggle") + (n.flag.get() ? " checked" : "") + ">";
            runs(n);
            out += "</label>";
            return;
        case NodeKind::picker: {
            // At the width the layout gave it, whatever its choices: the pop-up takes what the title leaves.
            std::string css
                = std::string("display:inline-flex;gap:6px;align-items:center;white-space:nowrap;") + controlScheme(n);
            if (n.contentFrame.width > 0)
                css += fmt::format("width:{}px;flex:none;box-sizing:border-box;", num(n.contentFrame.width));
            open("label", n, css);
            runs(n);
            out += "<select style=\"font:inherit;flex:1 1 0;min-width:0\"" + action(n, "select") + ">";
            std::string current = n.textValue.get();
            for (auto const& o : n.options) {
                out += "<option value=\"" + escapeHtml(o.tag) + "\"" + (o.tag == current ? " selected" : "") + ">"
                    + escapeHtml(o.title) + "</option>";
            }
            out += "</select></label>";
            return;
        }
        case NodeKind::menu:
            // Its list opens over what follows it and takes no room in its row (the page's style), in the window's
            // scheme: the list's colours are the scheme's own.
            open("details", n, controlScheme(n), {}, "menu");
            out += "<summary>";
            runs(n);
            out += "</summary><div class=\"c menu-items\" style=\"display:flex;flex-direction:column;gap:2px\">";
            children(n);
            out += "</div></details>";
            return;
        case NodeKind::disclosure:
            open("details", n, "", n.flag.get() ? " open" : "");
            out += "<summary" + action(n, "toggle") + ">";
            runs(n);
            out += "</summary>";
            children(n);
            out += "</details>";
            return;
        case NodeKind::progress:
            if (n.progress)
                open("progress", n, "", fmt::format(" max=\"1\" value=\"{}\"", num(*n.progress)));
            else
                open("progress", n, "");
            out += "</progress>";
            return;
        case NodeKind::shape:
            if (n.shape.kind == Shape::Kind::path) {
                open("div", n, "min-width:1px;min-height:1px;");
                out += pathSvg(n.shape, n.fill) + "</div>";
                return;
            }
            [[fallthrough]];
        case NodeKind::color:
            open("div", n,
                "min-width:1px;min-height:1px;" + fillCss(n.fill, n.style.dark) + "border-radius:" + radius(n.shape)
                    + ";" + insetMargin(n.shape));
            out += "</div>";
            return;
        case NodeKind::sheet:
        case NodeKind::alert:
        case NodeKind::confirmationDialog:
            open("div", n,
                "position:fixed;inset:0;display:flex;align-items:center;justify-content:center;background:rgba(0,0,0,0."
                "25);",
                " role=\"dialog\" aria-modal=\"true\" tabindex=\"-1\"");
            out += "<div class=\"c\" style=\"background:" + (n.fill == Paint() ? std::string("white") : n.fill.css())
                + ";border-radius:12px;padding:20px;display:flex;flex-direction:column;gap:8px;"
                  // A sheet taller than the window scrolls inside it: its top and its buttons stay within reach.
                  "max-height:calc(100% - 40px);box-sizing:border-box;overflow:auto\">";
            if (!n.runs.empty()) {
                out += "<strong>";
                runs(n);
                out += "</strong>";
            }
            if (!n.placeholder.empty())
                out += "<p>" + escapeHtml(n.placeholder) + "</p>";
            children(n);
            out += "</div></div>";
            return;
        case NodeKind::empty:
            return;
        }
    }

    // Only glyphs, pictures and shapes: nothing that opens a menu or takes input. A drawing is a few nodes; the walk
    // gives up past `budget` of them, as the shells of a page's large containers are written again on each change.
    static bool drawnOnly(Node const& n, int& budget)
    {
        if (--budget < 0)
            return false;
        switch (n.kind) {
        case NodeKind::empty:
        case NodeKind::group:
        case NodeKind::column:
        case NodeKind::row:
        case NodeKind::layered:
        case NodeKind::spacer:
        case NodeKind::divider:
        case NodeKind::text:
        case NodeKind::symbol:
        case NodeKind::label:
        case NodeKind::shape:
        case NodeKind::color:
            break;
        default:
            return false;
        }
        for (auto const& m : n.modifiers)
            if (auto const* d = std::get_if<Decoration<NodePtr>>(&m);
                d && d->content && !drawnOnly(*d->content, budget))
                return false;
        return std::ranges::all_of(n.children, [&](NodePtr const& c) { return !c || drawnOnly(*c, budget); });
    }

    // A shadow is cast by what is drawn, not by the box around it: a card or disc casts the shape it is clipped to or
    // filled in, glyphs their outline. A box's shadow stays where one can: a filter would make the box the frame of
    // the menus it holds.
    static std::string shadowCss(Shadow const& mod, Node const& n, std::size_t inner)
    {
        auto const shadow = fmt::format("{}px {}px {}px {}", num(mod.x), num(mod.y), num(mod.radius), mod.color.css());
        for (auto i = inner; i-- > 0;) {
            Modifier const& m = n.modifiers[i];
            if (auto const* clip = std::get_if<Clip>(&m))
                return "box-shadow:" + shadow + ";border-radius:" + radius(clip->shape) + ";";
            if (auto const* d = std::get_if<Decoration<NodePtr>>(&m)) {
                auto const& fill = d->content;
                if (!d->overlay && fill && (fill->kind == NodeKind::shape || fill->kind == NodeKind::color)
                    && fill->shape.kind != Shape::Kind::path && fill->modifiers.empty())
                    return "box-shadow:" + shadow + ";border-radius:" + radius(fill->shape) + ";";
                continue;
            }
            if (!std::holds_alternative<Stroke>(m) && !std::holds_alternative<Opacity>(m))
                break; // the box changes size or place from here in
        }
        if (int budget = 16; drawnOnly(n, budget))
            return "filter:drop-shadow(" + shadow + ");";
        return "box-shadow:" + shadow + ";";
    }

    // Modifiers wrap the content from the inside out, so the outermost is written first.
    void modifiers(Node const& n, std::size_t layers)
    {
        if (layers == 0) {
            content(n);
            return;
        }
        Modifier const& m = n.modifiers[layers - 1];
        std::string css = "display:flex;flex-direction:column;";
        std::string own = "c"; // its classes as a container
        std::visit(
            [&](auto const& mod) {
                using M = std::decay_t<decltype(mod)>;
                if constexpr (std::is_same_v<M, Padding>) {
                    css += fmt::format("padding:{}px {}px {}px {}px;", num(mod.insets.top), num(mod.insets.trailing),
                        num(mod.insets.bottom), num(mod.insets.leading));
                } else if constexpr (std::is_same_v<M, Frame>) {
                    auto px = [](const char* prop, std::optional<double> v) {
                        return !v || *v == kInfinity ? std::string() : fmt::format("{}:{}px;", prop, num(*v));
                    };
                    css += px("width", mod.width) + px("height", mod.height) + px("min-width", mod.minWidth)
                        + px("max-width", mod.maxWidth) + px("min-height", mod.minHeight)
                        + px("max-height", mod.maxHeight);
                    if (mod.maxWidth && *mod.maxWidth != kInfinity && !mod.width) {
                        // It takes what it is offered up to its maximum, and asks that much of the containers that
                        // size to their content, as in the layout, without needing it to fit (the page's style).
                        css += fmt::format("width:100%;--most:{}px;", num(*mod.maxWidth));
                        own += " most";
                    }
                    // One that fills from a minimum goes down to it whatever its content needs, as in the layout:
                    // its content then asks nothing of the containers that size to their content.
                    if (mod.minWidth && mod.maxWidth == kInfinity && !mod.width)
                        css += "contain:inline-size;";
                    // Content that stretches takes the whole maximum where the container leaves the height open (a
                    // sheet, a scroll view), and no more than the container where it does not.
                    if (mod.maxHeight && mod.maxHeight != kInfinity && !mod.height && fillAt(n, layers - 1).y)
                        css += fmt::format(
                            "height:{}px;max-height:min({}px,100%);", num(*mod.maxHeight), num(*mod.maxHeight));
                    css += fmt::format("align-items:{};justify-content:{};box-sizing:border-box;",
                        justify(mod.alignment.horizontal), justify(mod.alignment.vertical));
                } else if constexpr (std::is_same_v<M, Offset>) {
                    css += fmt::format("transform:translate({}px,{}px);", num(mod.x), num(mod.y));
                } else if constexpr (std::is_same_v<M, Scale>) {
                    css += fmt::format("transform:scale({},{});", num(mod.x), num(mod.y));
                } else if constexpr (std::is_same_v<M, Clip>) {
                    css += "overflow:hidden;border-radius:" + radius(mod.shape) + ";";
                } else if constexpr (std::is_same_v<M, Stroke>) {
                    css += fmt::format("{}:{}px solid {};border-radius:{};",
                        mod.inner ? "box-shadow:inset 0 0 0" : "outline", num(mod.lineWidth), mod.paint.css(),
                        radius(mod.shape));
                    if (mod.inner)
                        css = fmt::format(
                            "display:flex;flex-direction:column;box-shadow:inset 0 0 0 {}px {};border-radius:{};",
                            num(mod.lineWidth), mod.paint.css(), radius(mod.shape));
                    else
                        css += fmt::format("outline-offset:-{}px;", num(mod.lineWidth / 2));
                } else if constexpr (std::is_same_v<M, Shadow>) {
                    css += shadowCss(mod, n, layers - 1);
                } else if constexpr (std::is_same_v<M, Opacity>) {
                    css += fmt::format("opacity:{};", num(mod.value));
                } else if constexpr (std::is_same_v<M, FixedSize>) {
                    // Fixed on one axis only, the other still gives way: a text fixed vertically wraps in a row.
                    // Fixed on both, it keeps its width across a column too, where flexing does not reach.
                    if (mod.horizontal && mod.vertical)
                        css += "flex:none;min-width:max-content;";
                    else if (mod.horizontal)
                        css += "min-width:max-content;";
                    else if (mod.vertical)
                        css += "min-height:max-content;";
                } else if constexpr (std::is_same_v<M, Decoration<NodePtr>>) {
                    // Its own stacking context: the background stays behind the content, above what is behind it.
                    css += "position:relative;isolation:isolate;";
                }
            },
            m);
        out += "<div";
        std::string classes = fillClasses(fillAt(n, layers));
        classAttribute(classes.empty() ? own : classes + " " + own);
        if (layers == n.modifiers.size() && boxed != &n)
            outermostAttrs(n);
        out += " style=\"" + css + transitionCss(n) + "\"" + repeatAttribute(n) + ">";
        auto deco = std::get_if<Decoration<NodePtr>>(&m);
        if (deco && !deco->overlay)
            decoration(*deco, -1);
        modifiers(n, layers - 1);
        if (deco && deco->overlay)
            decoration(*deco, 1);
        out += "</div>";
    }

    // A background lies under the content (z -1), an overlay over it (z 1). An overlay lets the pointer through to
    // the content below it, but for its own controls (the page's style).
    void decoration(Decoration<NodePtr> const& d, int z)
    {
        out += fmt::format("<div class=\"r\" style=\"position:absolute;inset:0;display:flex;z-index:{};align-items:{};"
                           "justify-content:{};{}\">",
            z, justify(d.alignment.vertical), justify(d.alignment.horizontal), z < 0 ? "" : "pointer-events:none;");
        node(*d.content);
        out += "</div>";
    }
};

} // namespace

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

constexpr bool holdsByte(std::uint64_t word, unsigned char byte)
{
    std::uint64_t const x = word ^ (kEveryByte * byte);
    return ((x - kEveryByte) & ~x & kHighBits) != 0;
}

// Whether eight bytes hold a character that markup escapes.
constexpr bool holdsSpecial(std::uint64_t word)
{
    return holdsByte(word, '&') || holdsByte(word, '<') || holdsByte(word, '>') || holdsByte(word, '"')
        || holdsByte(word, '\'');
}

char const* entityOf(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

} // namespace

void appendEscapedHtml(std::string& out, std::string_view text)
{
    // Copies the runs between special characters in one go, looking at eight bytes at a time: most texts have none.
    std::size_t start = 0, i = 0;
    auto const size = text.size();
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (!holdsSpecial(word)) {
                i += 8;
                continue;
            }
        }
        if (auto const* entity = entityOf(text[i])) {
            out.append(text.data() + start, i - start);
            out += entity;
            start = i + 1;
        }
        ++i;
    }
    out.append(text.data() + start, size - start);
}

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscapedHtml(out, text);
    return out;
}

std::string renderHtml(Node const& root, NodeIds& ids)
{
    Writer w;
    w.ids = &ids;
    w.out.reserve(4096);
    w.node(root);
    return w.out;
}

std::string renderHtml(Node const& root)
{
    NodeIds ids;
    return renderHtml(root, ids);
}

detail::HtmlShell detail::renderShell(Node const& node, NodeIds& ids)
{
    Writer w;
    w.ids = &ids;
    w.shellOf = &node;
    w.valueMarker = true;
    w.node(node);
    // A text of the node's own that holds the value's marker: the value is written in place.
    if (w.value && std::count(w.out.begin(), w.out.end(), kValueMarker) != 1) {
        w = Writer {};
        w.ids = &ids;
        w.shellOf = &node;
        w.node(node);
    }
    return { std::move(w.out), std::move(w.written), std::move(w.value), w.focused, boundValue(node) };
}

std::optional<std::string> detail::boundValue(Node const& node)
{
    switch (node.kind) {
    case NodeKind::toggle:
    case NodeKind::disclosure:
        return node.flag.get() ? "1" : "0";
    case NodeKind::picker:
        return node.textValue.get();
    default:
        return std::nullopt;
    }
}

unsigned detail::drawnFill(Node const& node) { return Writer::fillBits(node); }

namespace {

// A script string literal that cannot end its script element.
std::string scriptString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '<' || static_cast<unsigned char>(c) < 0x20)
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + '"';
}

// The application's chords as a script literal: ["cmd+k","cmd+shift+r"].
std::string chordList(std::vector<KeyPress> const& chords)
{
    std::string list = "[";
    for (auto const& chord : chords) {
        if (list.size() > 1)
            list += ',';
        list += scriptString(keyName(chord));
    }
    return list + "]";
}

} // namespace

// The page's script and style come from the page folder (PageSettings): inside the document they need no request of
// their own, and the first frame is already styled. The page names an empty icon: a browser would otherwise ask for
// one without the token, and be refused.
std::string renderPage(Node const& root, NodeIds& ids, std::string_view title, std::string_view surface,
    std::string_view token, std::uint64_t version, PageSettings const& settings)
{
    auto const given = fmt::format(
        R"({{"surface":{},"token":{},"version":{},"connection":{},"boundChords":{},"connectionLost":{},"inputRefused":{}}})",
        scriptString(surface), scriptString(token), version, settings.connection, chordList(settings.boundChords),
        scriptString(settings.connectionLost), scriptString(settings.inputRefused));
    return fmt::format(R"page(<!doctype html>
<html><head><meta charset="utf-8"><title>{}</title><link rel="icon" href="data:,">
<style>{}</style>
</head><body><svg width="0" height="0" style="position:absolute" aria-hidden="true"><defs>{}</defs></svg><div id="page-notice" role="alert" hidden></div><div id="root">{}</div>
<script src="/morph.js?token={}"></script>
<script id="page-settings" type="application/json">{}</script>
<script>{}</script></body></html>)page",
        escapeHtml(title), settings.style, settings.symbolDefinitions, renderHtml(root, ids), escapeHtml(token), given,
        settings.script);
}

} // namespace lumora::ui
