/*
 * Works out where the nodes of a tree go, in two passes: measure gives a node's size for a
 * proposal, and place hands it a rectangle from which its children get theirs. Both peel the
 * node's modifiers from the outermost, which is last in the list, down to layer 0, where the
 * node's kind decides. Sizes are cached in the nodes, and a subtree placed again at its old size
 * is moved whole; both need a size to depend on nothing but the node, its subtree and the
 * proposal. Presentations are placed last, against the window.
 */
#include "platform/ui/Layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/ui/Node.hpp"
#include "platform/ui/detail/StackMeasures.hpp"

namespace lumora::ui {

namespace {

// Text metrics of our own: a fixed advance per character and a fixed line height (the page's too). Enough for
// layout decisions; the page lets the browser set the real glyphs, so the advance must not fall short of the page's
// fonts: the widest common sans averages up to 0.55 em a character at regular weight, and semibold and heavier
// weights, drawn in its bold face, up to 0.62 em; its monospaced face 0.61 em.
constexpr double kAdvance = 0.55;
constexpr double kBoldAdvance = 0.62;
constexpr double kMonospacedAdvance = 0.61;
constexpr double kLineHeight = 1.2;

// The design is asked before the weight, so bold monospaced text keeps the monospaced advance. At
// size 10 a semibold character takes 6.2 and a regular one 5.5.
double advanceOf(Font const& font)
{
    if (font.design == FontDesign::monospaced)
        return kMonospacedAdvance;
    return cssWeight(font.weight) >= cssWeight(FontWeight::semibold) ? kBoldAdvance : kAdvance;
}

// Counts the bytes that start a UTF-8 character; continuation bytes have 10 as their top bits. "é"
// in two bytes counts once, while a combining mark counts as a character of its own.
std::size_t codepoints(std::string const& s)
{
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Counted across the runs as they stand: a text made again is measured without putting its runs together.
Size measureText(Node const& node, Proposal const& p)
{
    double const advance = node.style.font.size * advanceOf(node.style.font) + node.style.tracking;
    double const lineHeight = node.style.font.size * kLineHeight;
    double widest = 0;
    std::size_t lines = 0;
    std::size_t characters = 0; // on the line so far
    auto endLine = [&] {
        double const width = static_cast<double>(characters) * advance;
        std::size_t wrapped = 1;
        // At size 10 and regular weight, 40 characters are 220 wide; offered 100 they take
        // ceil(2.2) = 3 lines. Dividing by at least one advance avoids a division by zero: offered
        // nothing, the text wraps to about a character a line.
        if (p.width && width > *p.width)
            wrapped = static_cast<std::size_t>(std::ceil(width / std::max(*p.width, advance)));
        widest = std::max(widest, width);
        lines += wrapped;
        characters = 0;
    };
    for (auto const& run : node.runs) {
        for (char const c : run.text) {
            if (c == '\n')
                endLine();
            else if ((c & 0xC0) != 0x80)
                ++characters;
        }
    }
    // The last line has no newline to end it. Empty text therefore still counts as one line, with
    // no width.
    endLine();
    // A limit below 1 counts as 1, so text does not lose its whole height.
    if (node.style.lineLimit)
        lines = std::min<std::size_t>(lines, static_cast<std::size_t>(std::max(1, *node.style.lineLimit)));
    // Wrapped text reports the full width it was offered, not the width of its longest wrapped
    // line.
    double width = p.width ? std::min(widest, *p.width) : widest;
    return { width, static_cast<double>(lines) * lineHeight };
}

double lineHeightOf(Node const& n) { return n.style.font.size * kLineHeight; }

// A picker is its title and a pop-up as wide as its longest choice with room for its arrow, as the browser draws
// them. Crowded, the pop-up gives way down to a few characters and cuts its choice: the page draws the picker at the
// width the layout gave it.
Size measurePicker(Node const& node, Proposal const& p)
{
    constexpr double kTitleGap = 6;
    constexpr double kPopUpChrome = 36; // borders, padding and the arrow
    constexpr double kPopUpLeast = 64;
    double const advance = node.style.font.size * advanceOf(node.style.font) + node.style.tracking;
    // The title is measured without a width, as it does not wrap beside the pop-up. It is made of
    // the node's runs, and a picker without a title gets no gap either.
    double const title = measureText(node, {}).width;
    double const beforePopUp = title > 0 ? title + kTitleGap : 0;
    double widest = 0;
    for (auto const& option : node.options)
        widest = std::max(widest, static_cast<double>(codepoints(option.title)) * advance);
    double const least = beforePopUp + kPopUpLeast;
    double const ideal = beforePopUp + std::max(widest + kPopUpChrome, kPopUpLeast);
    // With a title 40 wide and a longest choice of 100, the least is 46 + 64 = 110 and the ideal
    // 46 + 136 = 182; offered 150, the picker takes 150. The ideal includes the least pop-up
    // width, so the lower bound of the clamp cannot pass the upper.
    return { p.width ? std::clamp(*p.width, least, ideal) : ideal, lineHeightOf(node) + 8 };
}

Size orProposal(Proposal const& p, Size ideal)
{
    return { p.width.value_or(ideal.width), p.height.value_or(ideal.height) };
}

double along(Axis axis, Size s) { return axis == Axis::horizontal ? s.width : s.height; }
double across(Axis axis, Size s) { return axis == Axis::horizontal ? s.height : s.width; }

// Builds a proposal from lengths along and across the stack, so that the stack code is written
// once for both axes.
Proposal proposalAlong(Axis axis, std::optional<double> main, std::optional<double> cross)
{
    return axis == Axis::horizontal ? Proposal { main, cross } : Proposal { cross, main };
}

// Sizes of a stack's children for a proposal: the least flexible child is served first, each taking a fair share
// of what is left, so spacers and flexible frames get the remainder. Written into the long stack's own room, or
// into `scratch` for another stack.
std::vector<Size> const& stackSizes(Node& node, Axis axis, Proposal const& p, std::vector<Size>& scratch)
{
    using Question = detail::StackMeasures::Question;
    auto& kids = node.children;
    detail::StackMeasures* known = node.stackMeasures.get();
    // The result refers to one of these two, so `scratch` must outlive it, and the next call for
    // the same node overwrites sizes kept in the node.
    auto& sizes = known ? known->sizes : scratch;
    sizes.assign(kids.size(), Size {});
    if (kids.empty())
        return sizes;
    if (known)
        known->follow(kids);
    auto ask = [&](Question question, std::size_t i, Proposal const& proposal) {
        if (!known)
            return measure(*kids[i], proposal);
        // One answer is remembered for each question and child, and replaced when the proposal
        // differs. Keeping the questions apart stops the least and most proposals from pushing out
        // the share in every layout.
        auto& answer = known->answers[question][i];
        if (!answer.known || !(answer.proposal == proposal))
            answer = { true, proposal, measure(*kids[i], proposal) };
        return answer.size;
    };
    // A bare spacer grows along its stack only, as the page draws it: across, it takes no room.
    auto spacersAcross = [&]() -> std::vector<Size> const& {
        // Done after the sizes are settled, so it does not disturb the sharing along the stack. A
        // spacer with modifiers keeps its size across, since a frame or padding may have set it.
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (kids[i]->kind == NodeKind::spacer && kids[i]->modifiers.empty())
                (axis == Axis::horizontal ? sizes[i].height : sizes[i].width) = 0;
        }
        return sizes;
    };
    auto mainProposal = axis == Axis::horizontal ? p.width : p.height;
    auto crossProposal = axis == Axis::horizontal ? p.height : p.width;
    // With no length to share out, each child takes its ideal length and flexibility plays no
    // part.
    if (!mainProposal) {
        for (std::size_t i = 0; i < kids.size(); ++i)
            sizes[i] = ask(Question::ideal, i, proposalAlong(axis, std::nullopt, crossProposal));
        return spacersAcross();
    }
    // The gaps are taken off first. There is at least one child here, so the unsigned size() - 1
    // does not wrap around; what remains may still be negative, which the share below guards
    // against.
    double remaining = *mainProposal - node.spacing * static_cast<double>(kids.size() - 1);
    std::vector<std::pair<double, std::size_t>> local;
    auto& order = known ? known->order : local;
    order.clear();
    order.reserve(kids.size());
    // A child's flexibility is how much longer it gets when offered unlimited length instead of
    // none. A fixed frame gives 0, so it is served early, and a spacer comes late.
    for (std::size_t i = 0; i < kids.size(); ++i) {
        double least = along(axis, ask(Question::least, i, proposalAlong(axis, 0.0, crossProposal)));
        double most = along(axis, ask(Question::most, i, proposalAlong(axis, kInfinity, crossProposal)));
        order.emplace_back(most - least, i);
    }
    auto lessFlexible = [](auto const& a, auto const& b) { return a.first < b.first; };
    // A stable sort keeps equally flexible children in their own order, so two spacers get their
    // shares in the order they stand. An order that is already right is left alone, which saves
    // the sort its work.
    if (!std::is_sorted(order.begin(), order.end(), lessFlexible))
        std::stable_sort(order.begin(), order.end(), lessFlexible);
    std::size_t left = kids.size();
    // Offered 300 with spacing 10, children fixed at 50 and 80 and a spacer share 280. The first
    // is offered 93.3 and takes 50, the second is offered 115 and takes 80, and the spacer gets
    // the remaining 150.
    for (auto& [flex, i] : order) {
        double share = std::max(0.0, remaining / static_cast<double>(left));
        sizes[i] = ask(Question::share, i, proposalAlong(axis, share, crossProposal));
        remaining -= along(axis, sizes[i]);
        --left;
    }
    return spacersAcross();
}

// The distance from a node's top to its first text baseline, with 0 meaning that it holds no text.
// A container adds its own top padding to that of its first child with text: padding 4 above text
// of size 10 gives 4 + 8 = 12.
double firstAscent(Node const& n)
{
    if (n.kind == NodeKind::text)
        return n.style.font.size * 0.8;
    double pad = 0;
    for (auto const& m : n.modifiers) {
        if (auto padding = std::get_if<Padding>(&m))
            pad += padding->insets.top;
    }
    for (auto const& c : n.children) {
        double a = firstAscent(*c);
        if (a > 0)
            return a + pad;
    }
    return 0;
}

Size measureStack(Node& node, Axis axis, Proposal const& p)
{
    std::vector<Size> scratch;
    auto const& sizes = stackSizes(node, axis, p, scratch);
    // Lengths add up along the stack with the gaps between them; across, the largest child
    // decides. The result can be longer than the proposal when children refuse to shrink.
    double main = 0, cross = 0;
    for (auto& s : sizes) {
        main += along(axis, s);
        cross = std::max(cross, across(axis, s));
    }
    if (!sizes.empty())
        main += node.spacing * static_cast<double>(sizes.size() - 1);
    return axis == Axis::horizontal ? Size { main, cross } : Size { cross, main };
}

// `columns` is at least 1 whatever the grid asks for; the row and column arithmetic divides by it.
struct GridShape {
    int columns;
    double columnWidth;
};

GridShape gridShape(Node& node, Proposal const& p)
{
    auto const& g = node.grid;
    int n = g.columns > 0 ? g.columns : 0;
    // Without a width, columns are as wide as the widest child wants, and a grid with no column
    // count puts its children in one row.
    if (!p.width) {
        double widest = 0;
        for (auto& c : node.children)
            widest = std::max(widest, measure(*c, {}).width);
        if (n == 0)
            n = std::max<int>(1, static_cast<int>(node.children.size()));
        return { n, std::max(widest, g.minColumnWidth) };
    }
    double w = *p.width;
    // Each column needs its least width and a gap, except that the last has no gap, hence the
    // spacing added to the width. For 500 with least 120 and spacing 10, 510 / 130 gives 3
    // columns, each (500 - 20) / 3 = 160 wide.
    if (n == 0)
        n = std::max(1, static_cast<int>(std::floor((w + g.spacing) / (g.minColumnWidth + g.spacing))));
    return { n, std::max(0.0, (w - g.spacing * (n - 1)) / n) };
}

std::vector<double> gridRowHeights(Node& node, GridShape const& shape)
{
    std::vector<double> rows;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        auto s = measure(*node.children[i], { shape.columnWidth, std::nullopt });
        // The first child of each row opens it, index 0 included, so back() always has a row to
        // refer to. The tallest cell sets the row's height.
        if (i % static_cast<std::size_t>(shape.columns) == 0)
            rows.push_back(0);
        rows.back() = std::max(rows.back(), s.height);
    }
    return rows;
}

bool fits(Size s, Proposal const& p)
{
    // An absent length accepts any size. The small allowance keeps rounding from turning away
    // content that fits exactly.
    return (!p.width || s.width <= *p.width + 1e-9) && (!p.height || s.height <= *p.height + 1e-9);
}

Size measureContent(Node& node, Proposal const& p)
{
    double const line = lineHeightOf(node);
    switch (node.kind) {
    case NodeKind::empty:
    case NodeKind::group:
    case NodeKind::sheet:
    case NodeKind::alert:
    case NodeKind::confirmationDialog:
        // Empty here for the presentations too, so they take no room among their neighbours;
        // measure works out their own size by another way.
        return {};
    case NodeKind::text:
        return measureText(node, p);
    case NodeKind::symbol:
        return { node.style.font.size * 1.2, line };
    case NodeKind::label: {
        // The icon's width plus its gap. The label case in placeContent uses the same sum to place
        // the title, so the two must change together.
        double const icon = node.style.font.size * 1.2 + 6;
        Proposal const beside { p.width ? std::optional(std::max(0.0, *p.width - icon)) : std::nullopt, p.height };
        Size title = node.children.empty() ? Size {} : measure(*node.children[0], beside);
        return { icon + title.width, std::max(line, title.height) };
    }
    case NodeKind::button: {
        Size face = node.children.empty() ? Size {} : measure(*node.children[0], p);
        // Only these styles draw a bezel and add its padding around the face; with other styles
        // the button is exactly as large as its face.
        bool chrome = node.buttonStyle == ButtonStyle::automatic || node.buttonStyle == ButtonStyle::bordered
            || node.buttonStyle == ButtonStyle::prominent;
        if (!chrome)
            return face;
        auto const room = bezelPadding(node.style.controlSize);
        return { face.width + 2 * room.width, face.height + 2 * room.height };
    }
    case NodeKind::textField:
    case NodeKind::secureField:
        return { p.width.value_or(160), line + 8 };
    case NodeKind::textEditor:
        // The page's bare text area is two lines high; the frame around it sets the room it really has.
        return orProposal(p, { 240, 2 * line + 6 });
    case NodeKind::toggle:
        return { measureText(node, {}).width + 30, std::max(line, 20.0) };
    case NodeKind::picker:
        return measurePicker(node, p);
    case NodeKind::menu:
        return { measureText(node, {}).width + 110, line + 8 };
    case NodeKind::progress:
        return node.circularProgress ? Size { 20, 20 } : Size { p.width.value_or(160), 6 };
    case NodeKind::disclosure: {
        Size title = measureText(node, {});
        Size s { title.width + 16, line };
        for (auto& c : node.children) {
            Size cs = measure(*c, { p.width, std::nullopt });
            s.width = std::max(s.width, cs.width);
            s.height += 6 + cs.height;
        }
        return s;
    }
    case NodeKind::spacer: {
        // For a spacer, `spacing` is its least length. It takes what it is offered beyond that,
        // which makes it the flexible child in stackSizes.
        double least = node.spacing;
        return { std::max(least, p.width.value_or(least)), std::max(least, p.height.value_or(least)) };
    }
    case NodeKind::divider:
        return node.axis == Axis::horizontal ? Size { 1, p.height.value_or(1) } : Size { p.width.value_or(1), 1 };
    case NodeKind::shape:
    case NodeKind::color:
    case NodeKind::scroll:
    case NodeKind::sizeReader:
        // These take the room offered whatever they contain, so a scroll area does not grow with
        // its content. The 10 stands in only where nothing is offered.
        return orProposal(p, { 10, 10 });
    case NodeKind::column:
        return measureStack(node, Axis::vertical, p);
    case NodeKind::row:
        return measureStack(node, Axis::horizontal, p);
    case NodeKind::layered: {
        Size s;
        for (auto& c : node.children) {
            Size cs = measure(*c, p);
            s = { std::max(s.width, cs.width), std::max(s.height, cs.height) };
        }
        return s;
    }
    case NodeKind::grid: {
        auto shape = gridShape(node, p);
        auto rows = gridRowHeights(node, shape);
        double h = std::accumulate(rows.begin(), rows.end(), 0.0);
        if (!rows.empty())
            h += node.grid.rowSpacing * static_cast<double>(rows.size() - 1);
        // Columns without a child add no width: two children in three columns of 160 with spacing
        // 10 need 330. When a width is offered, the grid still takes all of it.
        int used = std::min<int>(shape.columns, static_cast<int>(node.children.size()));
        double w = used > 0 ? shape.columnWidth * used + node.grid.spacing * (used - 1) : 0;
        return { p.width ? std::max(w, *p.width) : w, h };
    }
    case NodeKind::firstFit: {
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            // Alternatives are tried in order at their ideal size, and the last is taken even if
            // it does not fit. Measuring thus writes to the node: `chosen` belongs to the latest
            // proposal worked out here.
            Size ideal = measure(*node.children[i], {});
            if (fits(ideal, p) || i + 1 == node.children.size()) {
                node.chosen = static_cast<int>(i);
                // Sized for the width there is, so that its flexible spaces and frames take it; at its own height.
                return fits(ideal, p) ? measure(*node.children[i], { p.width, std::nullopt })
                                      : measure(*node.children[i], p);
            }
        }
        return {};
    }
    case NodeKind::custom: {
        std::vector<LayoutSubview> subviews;
        for (auto& c : node.children)
            subviews.emplace_back(*c);
        return node.layout ? node.layout->sizeThatFits(p, subviews) : Size {};
    }
    }
    return {};
}

void placeStack(Node& node, Axis axis, Rect const& r)
{
    std::vector<Size> scratch;
    // Sizes are worked out for the rectangle actually given, which can differ from the proposal
    // the stack was last measured with.
    auto const& sizes = stackSizes(node, axis, Proposal::exactly(r.size()), scratch);
    double cursor = 0;
    double ascent = 0;
    bool baseline = axis == Axis::horizontal && node.alignment.vertical == VAlign::firstTextBaseline;
    if (baseline) {
        // The deepest first baseline becomes the common one, and each child is lowered by what it
        // lacks: texts of size 20 and 10 have ascents 16 and 8, so the smaller one starts 8 lower.
        for (auto& c : node.children)
            ascent = std::max(ascent, firstAscent(*c));
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        Size s = sizes[i];
        Rect child;
        if (axis == Axis::horizontal) {
            double y = baseline ? ascent - firstAscent(*node.children[i])
                                : alignedOrigin(r.size(), s, { HAlign::leading, node.alignment.vertical }).y;
            child = { r.x + cursor, r.y + y, s.width, s.height };
            cursor += s.width + node.spacing;
        } else {
            double x = alignedOrigin(r.size(), s, { node.alignment.horizontal, VAlign::top }).x;
            child = { r.x + x, r.y + cursor, s.width, s.height };
            cursor += s.height + node.spacing;
        }
        place(*node.children[i], child);
    }
}

// Depth first through the children, the node itself included, and the first match wins.
// Decorations and presentations are not searched.
Node* findById(Node& node, std::string const& id)
{
    if (node.id == id)
        return &node;
    for (auto& c : node.children) {
        if (auto f = findById(*c, id))
            return f;
    }
    return nullptr;
}

void placeScroll(Node& node, Rect const& r)
{
    if (node.children.empty())
        return;
    Node& content = *node.children[0];
    // The content is held to the area's size across the scrolling axis and left free along it,
    // where it may be longer than the area.
    Proposal p = node.axis == Axis::vertical ? Proposal { r.width, std::nullopt } : Proposal { std::nullopt, r.height };
    Size s = measure(content, p);
    Point offset = node.scrollOffset; // as asked for; a target wins
    if (node.scrollTarget) {
        // Where the target sits in the content does not depend on where the content is: content placed before
        // at its size is not placed again only to find it.
        if (!content.placedIn || content.placedIn->size() != s)
            place(content, { r.x, r.y, s.width, s.height });
        if (Node* target = findById(content, *node.scrollTarget)) {
            // Both frames come from the same placement of the content, so their difference is the
            // target's position inside it.
            offset = { target->frame.x - content.placedIn->x, target->frame.y - content.placedIn->y };
            offset.x = std::clamp(offset.x, 0.0, std::max(0.0, s.width - r.width));
            offset.y = std::clamp(offset.y, 0.0, std::max(0.0, s.height - r.height));
            if (node.axis == Axis::vertical)
                offset.x = 0;
            else
                offset.y = 0;
        }
    }
    // Content 1000 high in an area of 300 can scroll from 0 to 700, and content shorter than the
    // area stays at 0. The other axis is always 0.
    offset.x = node.axis == Axis::horizontal ? std::clamp(offset.x, 0.0, std::max(0.0, s.width - r.width)) : 0;
    offset.y = node.axis == Axis::vertical ? std::clamp(offset.y, 0.0, std::max(0.0, s.height - r.height)) : 0;
    // The corrected offset is written back, so readers of the node see where the content really is
    // and not what was asked for.
    node.scrollOffset = offset;
    // Scrolling moves the content the opposite way. At an unchanged size, place only shifts it, so
    // scrolling does not lay it out again.
    place(content, { r.x - offset.x, r.y - offset.y, s.width, s.height });
}

void placeContent(Node& node, Rect const& r)
{
    // The rectangle inside the modifiers, while `frame` is the one outside them.
    node.contentFrame = r;
    switch (node.kind) {
    case NodeKind::column:
        placeStack(node, Axis::vertical, r);
        break;
    case NodeKind::row:
        placeStack(node, Axis::horizontal, r);
        break;
    case NodeKind::layered:
        for (auto& c : node.children) {
            // Each layer is offered the whole rectangle but keeps its own size, and is aligned on
            // its own.
            Size s = measure(*c, Proposal::exactly(r.size()));
            Point o = alignedOrigin(r.size(), s, node.alignment);
            place(*c, { r.x + o.x, r.y + o.y, s.width, s.height });
        }
        break;
    case NodeKind::scroll:
        placeScroll(node, r);
        break;
    case NodeKind::label:
        if (!node.children.empty()) {
            double x = node.style.font.size * 1.2 + 6;
            place(*node.children[0], { r.x + x, r.y, std::max(0.0, r.width - x), r.height });
        }
        break;
    case NodeKind::button:
        if (!node.children.empty()) {
            Size s = measure(*node.children[0], {});
            Point o = alignedOrigin(r.size(), s, {});
            place(*node.children[0], { r.x + o.x, r.y + o.y, s.width, s.height });
        }
        break;
    case NodeKind::disclosure: {
        // The line for the title and the gaps of 6 are those measureContent counted; the two must
        // agree or the children would leave the measured height.
        double y = r.y + lineHeightOf(node) + 6;
        for (auto& c : node.children) {
            Size s = measure(*c, { r.width, std::nullopt });
            place(*c, { r.x, y, s.width, s.height });
            y += s.height + 6;
        }
        break;
    }
    case NodeKind::sizeReader:
        for (auto& c : node.children) {
            Size s = measure(*c, Proposal::exactly(r.size()));
            place(*c, { r.x, r.y, s.width, s.height });
        }
        break;
    case NodeKind::grid: {
        // The shape is worked out from the width really given, so the number of columns can differ
        // from that of an earlier measure.
        auto shape = gridShape(node, { r.width, std::nullopt });
        auto rows = gridRowHeights(node, shape);
        double y = r.y;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            std::size_t col = i % static_cast<std::size_t>(shape.columns),
                        rowIndex = i / static_cast<std::size_t>(shape.columns);
            // The first cell of each row but the top one moves down past the row before it: rows
            // 20 and 30 high with row spacing 5 start at 0 and 25.
            if (col == 0 && rowIndex > 0)
                y += rows[rowIndex - 1] + node.grid.rowSpacing;
            Size s = measure(*node.children[i], { shape.columnWidth, std::nullopt });
            double x = r.x + static_cast<double>(col) * (shape.columnWidth + node.grid.spacing);
            place(*node.children[i], { x, y, s.width, s.height });
        }
        break;
    }
    case NodeKind::firstFit: {
        // The choice is made for the content's own rectangle: the node's padding and frames are already outside it.
        measureContent(node, Proposal::exactly(r.size()));
        // The choice above goes past the size cache on purpose: a cached size would come back
        // without setting `chosen`, which could then belong to another proposal.
        if (node.chosen >= 0 && node.chosen < static_cast<int>(node.children.size())) {
            auto& c = *node.children[static_cast<std::size_t>(node.chosen)];
            Size s = measure(c, Proposal::exactly(r.size()));
            place(c, { r.x, r.y, s.width, s.height });
        }
        break;
    }
    case NodeKind::custom: {
        if (!node.layout)
            break;
        std::vector<LayoutSubview> subviews;
        for (auto& c : node.children)
            subviews.emplace_back(*c);
        auto placements = node.layout->placeChildren(r, Proposal::exactly(r.size()), subviews);
        // Origins are relative to the container's corner. Should the layout return fewer
        // placements than there are children, the remaining children are not placed.
        for (std::size_t i = 0; i < node.children.size() && i < placements.size(); ++i) {
            Size s = measure(*node.children[i], placements[i].proposal);
            place(*node.children[i], { r.x + placements[i].origin.x, r.y + placements[i].origin.y, s.width, s.height });
        }
        break;
    }
    default:
        break;
    }
}

// `layers` counts the modifiers still to be applied, so the same node stands for its content with
// any number of them around it. Declared ahead because measureFrame and measureAt call each other.
Size measureAt(Node& node, Proposal const& p, std::size_t layers);

// What a flexible frame offers its content along one axis: its fixed length there whatever bounds the other axis
// has, else what it is offered kept within its bounds, else its ideal length.
std::optional<double> frameProposal(std::optional<double> fixed, std::optional<double> offered,
    std::optional<double> least, std::optional<double> ideal, std::optional<double> most)
{
    if (fixed)
        return fixed;
    if (!offered)
        return ideal;
    // The lower bound is applied last, so it wins over a smaller upper one. Offered 500 with at
    // most 400, the content gets 400.
    double length = *offered;
    if (most)
        length = std::min(length, *most);
    if (least)
        length = std::max(length, *least);
    return length;
}

Size measureFrame(Node& node, Frame const& f, Proposal const& p, std::size_t inner)
{
    // A fixed length is reported as it is, even when the content comes out larger; an axis without
    // one follows the content.
    if (!f.flexible()) {
        Proposal ip { f.width ? f.width : p.width, f.height ? f.height : p.height };
        Size child = measureAt(node, ip, inner);
        return { f.width.value_or(child.width), f.height.value_or(child.height) };
    }
    Proposal ip { frameProposal(f.width, p.width, f.minWidth, f.idealWidth, f.maxWidth),
        frameProposal(f.height, p.height, f.minHeight, f.idealHeight, f.maxHeight) };
    Size child = measureAt(node, ip, inner);
    auto resolve = [](std::optional<double> proposed, double childSize, std::optional<double> lo,
                       std::optional<double> ideal, std::optional<double> hi) {
        if (!proposed) {
            double v = ideal.value_or(childSize);
            if (hi)
                v = std::min(v, *hi);
            if (lo)
                v = std::max(v, *lo);
            return v;
        }
        // A missing bound is the content's own size. For content 80 wide offered 300, an unlimited
        // maximum alone gives 300, while a minimum of 50 alone gives 80.
        double low = lo.value_or(childSize), high = hi.value_or(childSize);
        // A minimum above the content's size would cross the bounds, which clamp does not allow:
        // minimum 100 over content 80 gives 100.
        if (high < low)
            high = low;
        return std::clamp(*proposed, low, high);
    };
    return { f.width.value_or(resolve(p.width, child.width, f.minWidth, f.idealWidth, f.maxWidth)),
        f.height.value_or(resolve(p.height, child.height, f.minHeight, f.idealHeight, f.maxHeight)) };
}

Size measureAt(Node& node, Proposal const& p, std::size_t layers)
{
    if (layers == 0)
        return measureContent(node, p);
    // Modifiers are listed from the inside out. With padding followed by a frame, the frame is met
    // first and the padding is measured inside it.
    Modifier const& m = node.modifiers[layers - 1];
    if (auto pad = std::get_if<Padding>(&m)) {
        auto const& e = pad->insets;
        // An absent length stays absent, so an ideal size is still asked for inside padding.
        // Otherwise padding 10 on both sides turns an offer of 100 into 80, and 20 is added to the
        // answer.
        auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
            if (!v)
                return v;
            return std::max(0.0, *v - by);
        };
        Size s = measureAt(
            node, { shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom) }, layers - 1);
        return { s.width + e.leading + e.trailing, s.height + e.top + e.bottom };
    }
    if (auto f = std::get_if<Frame>(&m))
        return measureFrame(node, *f, p, layers - 1);
    // On a fixed axis the offer is withdrawn, so the content takes its ideal length there even
    // when that is more than there is.
    if (auto fixed = std::get_if<FixedSize>(&m)) {
        return measureAt(node,
            { fixed->horizontal ? std::nullopt : p.width, fixed->vertical ? std::nullopt : p.height }, layers - 1);
    }
    // The other modifiers, offsets and decorations among them, do not change the size.
    return measureAt(node, p, layers - 1);
}

void placeAt(Node& node, Rect const& r, std::size_t layers)
{
    if (layers == 0) {
        placeContent(node, r);
        return;
    }
    // Peels the modifiers in the same order as measureAt; the two must treat each kind alike for
    // the content to land in the room measured for it.
    Modifier const& m = node.modifiers[layers - 1];
    if (auto pad = std::get_if<Padding>(&m)) {
        auto const& e = pad->insets;
        placeAt(node,
            { r.x + e.leading, r.y + e.top, std::max(0.0, r.width - e.leading - e.trailing),
                std::max(0.0, r.height - e.top - e.bottom) },
            layers - 1);
    } else if (auto f = std::get_if<Frame>(&m)) {
        Proposal ip = Proposal::exactly(r.size());
        if (f->flexible()) {
            // The frame's rectangle may be larger than its maximum allows, so the content is
            // offered the length within the bounds and then aligned in the whole rectangle.
            ip = { f->width.value_or(std::clamp(r.width, f->minWidth.value_or(0.0), f->maxWidth.value_or(kInfinity))),
                f->height.value_or(
                    std::clamp(r.height, f->minHeight.value_or(0.0), f->maxHeight.value_or(kInfinity))) };
        }
        Size child = measureAt(node, ip, layers - 1);
        Point o = alignedOrigin(r.size(), child, f->alignment);
        placeAt(node, { r.x + o.x, r.y + o.y, child.width, child.height }, layers - 1);
    } else if (auto off = std::get_if<Offset>(&m)) {
        // Only what is inside moves: `frame` was already set in place, and neighbours do not
        // notice.
        placeAt(node, { r.x + off->x, r.y + off->y, r.width, r.height }, layers - 1);
    } else if (auto fixed = std::get_if<FixedSize>(&m)) {
        Size child = measureAt(node,
            { fixed->horizontal ? std::nullopt : std::optional(r.width),
                fixed->vertical ? std::nullopt : std::optional(r.height) },
            layers - 1);
        Point o = alignedOrigin(r.size(), child, {});
        placeAt(node, { r.x + o.x, r.y + o.y, child.width, child.height }, layers - 1);
    } else if (auto deco = std::get_if<Decoration<NodePtr>>(&m)) {
        // What is decorated is placed first and fills the rectangle. The decoration is offered the
        // same size and aligned in it, and may come out smaller or larger without changing the
        // layout.
        placeAt(node, r, layers - 1);
        Size s = measure(*deco->content, Proposal::exactly(r.size()));
        Point o = alignedOrigin(r.size(), s, deco->alignment);
        place(*deco->content, { r.x + o.x, r.y + o.y, s.width, s.height });
    } else {
        placeAt(node, r, layers - 1);
    }
}

void placePresentations(Node& node, Size window)
{
    // A subtree known to present nothing is skipped whole, which spares the walk through it.
    if (node.below.known && !node.below.presentation)
        return;
    for (auto& shown : node.presentations) {
        // At most 560 wide, centred, and 40 below the window's top: in a window 800 wide, a sheet
        // 560 wide starts at x = 120.
        Proposal p { std::min(window.width, 560.0), std::nullopt };
        Size s = measure(*shown, p);
        Rect r { (window.width - s.width) / 2, 40, s.width, s.height };
        // The frames are set here and not through place, which has no case for laying out a
        // presentation's children. They are stacked below with the gap of 8 that measure counts
        // for each.
        shown->frame = r;
        shown->contentFrame = r;
        double y = r.y;
        for (auto& c : shown->children) {
            Size cs = measure(*c, { r.width, std::nullopt });
            place(*c, { r.x, y, cs.width, cs.height });
            y += cs.height + 8;
        }
        // A presentation may present another, which is placed against the window as well and not
        // inside the first.
        placePresentations(*shown, window);
    }
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m))
            placePresentations(*deco->content, window);
    }
    for (auto& c : node.children)
        placePresentations(*c, window);
}

} // namespace

Size LayoutSubview::sizeThatFits(Proposal const& proposal) const { return measure(*node_, proposal); }

std::any const* LayoutSubview::ownPreference(void const* key) const
{
    // Only what the node itself has set, not its descendants. The pointer leads into the node, so
    // it is good only while the node and that entry last.
    auto it = node_->preferences.find(key);
    return it == node_->preferences.end() ? nullptr : &it->second;
}

Size measure(Node& node, Proposal const& proposal)
{
    // The proposal must match exactly. The list is short enough to search from end to end.
    for (auto const& [p, s] : node.measureCache) {
        if (p == proposal)
            return s;
    }
    Size s = node.kind == NodeKind::sheet || node.kind == NodeKind::alert || node.kind == NodeKind::confirmationDialog
        ? Size {}
        : measureAt(node, proposal, node.modifiers.size());
    if (node.kind == NodeKind::sheet || node.kind == NodeKind::alert || node.kind == NodeKind::confirmationDialog) {
        // A presentation is as wide as offered, or 400; 24 is added when it has runs of its own,
        // and 8 after each child. Runs and two children 50 high make 24 + 58 + 58 = 140.
        double w = proposal.width.value_or(400), h = node.runs.empty() ? 0 : 24;
        for (auto& c : node.children)
            h += measure(*c, { w, std::nullopt }).height + 8;
        s = { w, h };
    }
    constexpr std::size_t kMaxCached = 16; // a node kept across many window sizes
    // A full cache is emptied rather than trimmed: the sizes still in use are measured again once,
    // and the list cannot grow without end.
    if (node.measureCache.size() == kMaxCached)
        node.measureCache.clear();
    node.measureCache.emplace_back(proposal, s);
    return s;
}

namespace {
// Sizes a stack works out from what is left after other children differ in their last bits from one layout to the
// next: those are the same size.
bool sameSize(Size a, Size b)
{
    auto close = [](double x, double y) {
        // The allowance grows with the lengths compared, but is at least 1e-9, so sizes near zero
        // can still count as equal.
        return std::abs(x - y) <= 1e-9 * std::max({ 1.0, std::abs(x), std::abs(y) });
    };
    return close(a.width, b.width) && close(a.height, b.height);
}

// Moves a placed subtree by (dx, dy). Its presentations stay: they are placed against the window.
void shift(Node& node, double dx, double dy)
{
    auto move = [dx, dy](Rect& r) {
        r.x += dx;
        r.y += dy;
    };
    move(node.frame);
    move(node.contentFrame);
    // `placedIn` moves along with the frames. If it stayed behind, the next place would compare
    // against the old position and shift the node by the wrong distance.
    if (node.placedIn)
        move(*node.placedIn);
    // Decorations hang on modifiers and not among the children, so they have to be moved
    // separately.
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m))
            shift(*deco->content, dx, dy);
    }
    for (auto& c : node.children)
        shift(*c, dx, dy);
}
} // namespace

void place(Node& node, Rect const& bounds)
{
    // A node kept from an earlier render, placed where it was: nothing below it moves.
    if (node.placedIn == bounds)
        return;
    // Placed before at this size: where things sit inside it depends on its size alone, so it moves whole and
    // counts as placed as it was, which keeps the page's markup of it (containers there draw their children in flow
    // or relative to themselves).
    if (node.placedIn && sameSize(node.placedIn->size(), bounds.size())) {
        shift(node, bounds.x - node.placedIn->x, bounds.y - node.placedIn->y);
        node.placedIn = bounds; // exactly, so that a later placement here is recognised
        node.frame = bounds;
        return;
    }
    node.placedIn = bounds;
    // Counts full placements only; the two early returns above leave it unchanged.
    ++node.placements;
    node.frame = bounds;
    placeAt(node, bounds, node.modifiers.size());
}

// Nodes are measured once: a render makes new nodes for what changed and keeps the others with their sizes,
// which depend only on the node, its subtree and the proposal.
void layoutTree(Node& root, Size windowSize)
{
    Size s = measure(root, Proposal::exactly(windowSize));
    // The root keeps the size it measured and is aligned in the window, so it need not fill it.
    Point o = alignedOrigin(windowSize, s, {});
    place(root, { o.x, o.y, s.width, s.height });
    // Runs on every layout, even when the root was found in place, because presentations depend on
    // the window and are not moved by place.
    placePresentations(root, windowSize);
}

} // namespace lumora::ui
