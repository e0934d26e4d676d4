/*
 * Builds small view trees, lays them out in a window of known size through an Inspector or
 * ViewGraph::update, and checks the frames, the alternatives chosen and the styles that result.
 * Where sizes depend on fonts, the tests compare two layouts or relative positions instead of
 * fixed numbers. The long list tests share one observable model: they lay the list out, change the
 * model and lay it out again, so that nodes kept from the earlier pass are put to the test. The
 * helpers that walk the node tree go parent first, which gives the lists they return a stable
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::ui {
namespace {

// Children left to right, wrapping when the next one does not fit: the shape of the page flow layouts.
class WrapLayout final : public Layout {
public:
    explicit WrapLayout(double spacing)
        : spacing_(spacing)
    {
    }
    // Takes the smallest size that holds the placements arrange() finds. With no width proposed
    // the line is endless and nothing wraps. For boxes of 40x20, 40x30 and 40x20 with spacing 10
    // in a width of 100, the result is 90 wide (50 + 40) and 60 high (40 + 20).
    Size sizeThatFits(Proposal const& p, LayoutSubviews children) const override
    {
        auto placed = arrange(p.width.value_or(kInfinity), children);
        Size s;
        // The same index serves both lists because arrange() returns one placement per child, in
        // the children's order.
        for (std::size_t i = 0; i < placed.size(); ++i) {
            Size c = children[i].idealSize();
            s.width = std::max(s.width, placed[i].origin.x + c.width);
            s.height = std::max(s.height, placed[i].origin.y + c.height);
        }
        return s;
    }
    // Wraps with the same routine as the measuring above, so for equal widths the lines break at
    // the same children and the size reported is the size used.
    std::vector<Placement> placeChildren(Rect const& bounds, Proposal const&, LayoutSubviews children) const override
    {
        return arrange(bounds.width, children);
    }

private:
    // Walks the children once, with x and y as the next free corner and line as the tallest child
    // so far on the current line. Origins count from zero; the origin of the bounds is not added
    // here.
    std::vector<Placement> arrange(double maxWidth, LayoutSubviews children) const
    {
        std::vector<Placement> out;
        double x = 0, y = 0, line = 0;
        for (auto const& child : children) {
            Size s = child.idealSize();
            // A child at the start of a line stays there even when it is wider than the line;
            // without the x > 0 test it would drop below an empty one. The spacing after the last
            // child does not count against the width: two boxes of 40 with spacing 10 need 90,
            // though x then stands at 100.
            if (x > 0 && x + s.width > maxWidth) {
                x = 0;
                y += line + spacing_;
                // The new line starts with no height, otherwise a tall child above would also push
                // down the line after this one.
                line = 0;
            }
            out.push_back({ { x, y }, Proposal::exactly(s) });
            x += s.width + spacing_;
            line = std::max(line, s.height);
        }
        return out;
    }
    double spacing_;
};

// A plain box of fixed size, so expected rectangles can be worked out from w and h without any
// font metrics.
View box(std::string const& id, double w, double h) { return color(Color::black()).frame(w, h).id(id); }

TEST(Layout, CustomLayoutPlacesChildren)
{
    auto flow = std::make_shared<WrapLayout>(10);
    ViewGraph graph { customLayout(flow, { box("a", 40, 20), box("b", 40, 30), box("c", 40, 20) })
                          .frame(100, std::nullopt, Alignment::topLeading()) };
    Inspector ui { graph, { 100, 200 } };
    // The boxes are compared with one another, so the checks hold wherever the taller window puts
    // the content.
    Rect a = ui.byId("a").frame(), b = ui.byId("b").frame(), c = ui.byId("c").frame();
    EXPECT_EQ(b.x - a.x, 50);
    EXPECT_EQ(b.y, a.y);
    EXPECT_EQ(c.x, a.x); // 40 + 10 + 40 + 10 + 40 > 100: third wraps
    EXPECT_EQ(c.y - a.y, 30 + 10); // below the tallest of the first line
}

// One view tree and where its box "x" should land, counted from the root's own corner rather than
// the window's.
struct StackCase {
    char const* name;
    View view;
    Rect expected; // frame of the node with id "x"
};

TEST(Layout, StacksModifiersAndSpacersPlaceAsDesigned)
{
    // The numbers follow from the boxes: with spacing 5 after a box of 30, x starts at 35; a
    // spacer in a row of 100 leaves a trailing box of 20 at 80; a box that may grow beside one of
    // 30 gets 70. The offset case reads the frame of the shifted box itself, which stays at 0, 0.
    const std::vector<StackCase> cases = {
        { "row spacing",
            row({ box("a", 30, 10), box("x", 20, 10) }, VAlign::center, 5).frame(100, 10, Alignment::topLeading()),
            { 35, 0, 20, 10 } },
        { "spacer pushes trailing",
            row({ box("a", 30, 10), spacer(), box("x", 20, 10) }, VAlign::center, 0).frame(100, 10),
            { 80, 0, 20, 10 } },
        { "padding insets content", column({ box("x", 20, 20) }).padding(8).frame(100, 100, Alignment::topLeading()),
            { 8, 8, 20, 20 } },
        { "bottom alignment in row", row({ box("a", 10, 30), box("x", 10, 10) }, VAlign::bottom, 0).frame(20, 30),
            { 10, 20, 10, 10 } },
        { "trailing column", column({ box("a", 50, 10), box("x", 20, 10) }, HAlign::trailing, 0).frame(50, 20),
            { 30, 10, 20, 10 } },
        { "offset does not move siblings",
            row({ box("x", 10, 10).offset(5, 5), box("a", 10, 10) }, VAlign::top, 0).frame(20, 10), { 0, 0, 10, 10 } },
        { "flexible frame fills", column({ box("x", 10, 10).frame(Frame { .maxWidth = kInfinity }) }).frame(100, 10),
            { 0, 0, 100, 10 } },
        { "fixed height with a flexible width",
            row({ box("x", 10, 10).frame(Frame { .height = 40, .maxWidth = kInfinity }), box("a", 30, 10) },
                VAlign::top, 0)
                .frame(100, 100, Alignment::topLeading()),
            { 0, 0, 70, 40 } },
        { "a spacer in a row takes no height",
            column({ row({ box("a", 30, 10), spacer() }, VAlign::center, 0), box("x", 20, 10) }, HAlign::leading, 0)
                .frame(100, 100, Alignment::topLeading()),
            { 0, 10, 20, 10 } },
        { "a spacer in a column takes no width",
            row({ column({ box("a", 10, 30), spacer() }, HAlign::leading, 0), box("x", 20, 10) }, VAlign::top, 0)
                .frame(100, 100, Alignment::topLeading()),
            { 10, 0, 20, 10 } },
        { "fixed width with a flexible height",
            row({ box("x", 10, 10).frame(Frame { .width = 20, .maxHeight = kInfinity }), spacer() }, VAlign::top, 0)
                .frame(100, 100, Alignment::topLeading()),
            { 0, 0, 20, 100 } },
    };
    for (auto const& c : cases) {
        ViewGraph graph { c.view };
        Inspector ui { graph, { 100, 100 } };
        // Several roots are smaller than the 100 by 100 window, so their corner need not be the
        // window's; subtracting it leaves the position inside the root.
        Rect root = ui.root().frame;
        Rect got = ui.byId("x").frame();
        EXPECT_EQ((Rect { got.x - root.x, got.y - root.y, got.width, got.height }), c.expected) << c.name;
    }
}

TEST(Layout, SizeReaderBuildsForTheSizeItGot)
{
    // The frame is narrower than the window, so "240" can only come from the size given to the
    // reader, not from the window's 300. The cast to int keeps decimals out of the text.
    ViewGraph graph {
        sizeReader([](Size s) { return text(std::to_string(static_cast<int>(s.width))).id("w"); }).frame(240, 50)
    };
    Inspector ui { graph, { 300, 300 } };
    EXPECT_EQ(ui.byId("w").text(), "240");
}

// A reader shown again where it stood, after renders without it (another section shown between), is first made for
// the size it had: the likeliest, so that its content is not built for nothing and then for that size.
TEST(Layout, SizeReaderShownAgainIsFirstMadeForTheSizeItHad)
{
    // Shared between the test and the copies of the closure the graph holds, so the widths
    // recorded during a render can be read here.
    auto sizes = std::make_shared<std::vector<double>>();
    // Makes a new view on each call with the same shape and frame, so the second showing matches
    // the first only by where it stands.
    auto const reader = [sizes] {
        return sizeReader([sizes](Size s) {
            sizes->push_back(s.width);
            return text(std::to_string(static_cast<int>(s.width))).id("w");
        }).frame(240, 50);
    };
    ViewGraph graph { reader() };
    Inspector ui { graph, { 300, 300 } };
    EXPECT_EQ(ui.byId("w").text(), "240");
    graph.setRoot(text("ailleurs"));
    // Makes sure the reader has really left the tree; otherwise showing it again would test
    // nothing.
    EXPECT_FALSE(ui.exists([](Node const& n) { return n.id == "w"; }));
    // Forgets the builds of the first showing, so that only those of the second are counted below.
    sizes->clear();
    graph.setRoot(reader());
    EXPECT_EQ(ui.byId("w").text(), "240");
    // Exactly one entry: a first build for some other size, or a second one for 240, would
    // lengthen the list and fail here.
    EXPECT_EQ(*sizes, std::vector<double> { 240 });
}

// A view without equality hands its body's node back as it is; a background put on that node still has its reader
// told the size it got.
struct PlainArea {
    // The frame belongs to the body, not to the view around it, so the background has to take its
    // 240 from the body's node.
    View body() const { return text("zone").frame(240, 50); }
};

TEST(Layout, SizeReaderInTheBackgroundOfAViewsBodyBuildsForTheSizeItGot)
{
    ViewGraph graph { View(PlainArea {}).background(sizeReader([](Size s) {
        return text(std::to_string(static_cast<int>(s.width))).id("w");
    })) };
    Inspector ui { graph, { 300, 300 } };
    EXPECT_EQ(ui.byId("w").text(), "240");
}

TEST(Layout, FirstFittingShowsTheFirstAlternativeThatFits)
{
    // The window is 500 wide for both scenes, so only the frame's width differs between them: 400
    // leaves room for the long label, 60 does not.
    auto scene = [](double width) {
        return firstFitting({ text("une très longue étiquette").id("long"), text("court").id("short") })
            .frame(width, 20);
    };
    ViewGraph wide { scene(400) };
    Inspector inWide { wide, { 500, 100 } };
    EXPECT_TRUE(inWide.exists([](Node const& n) { return n.id == "long"; }));
    ViewGraph narrow { scene(60) };
    Inspector inNarrow { narrow, { 500, 100 } };
    // The rejected alternative must be absent from the tree, not merely hidden.
    EXPECT_FALSE(inNarrow.exists([](Node const& n) { return n.id == "long"; }));
    EXPECT_TRUE(inNarrow.exists([](Node const& n) { return n.id == "short"; }));
}

// Padding and a border of the container's own lie outside the width it chooses for; a label's title wraps in the
// width its icon leaves.
TEST(Layout, FirstFittingChoosesForItsOwnContent)
{
    // Only the row's text carries the id "side", so finding it tells that the row was chosen over
    // the column.
    ViewGraph graph { firstFitting({ row({ text("Micro").id("side"), button("Autoriser", [] {}) }),
                                       column({ text("Micro"), button("Autoriser", [] {}) }) })
                          .padding(16) };
    Inspector ui { graph, { 500, 300 } };
    EXPECT_TRUE(ui.exists([](Node const& n) { return n.id == "side"; }));

    std::string const sentence = "une phrase assez longue pour passer à la ligne deux ou trois fois";
    // The label is held to 150, and the title's own frame then tells what width the icon left it.
    ViewGraph labelled {
        label(text(sentence).fixedSize(false, true).id("title"), "mic.fill").frame(150, std::nullopt)
    };
    Inspector inLabel { labelled, { 500, 300 } };
    auto const title = inLabel.byId("title").frame();
    // Lays out the same sentence alone at exactly that width. Equal heights mean the label made
    // room for every line the title wraps into, and no expected height has to be written down.
    ViewGraph alone { text(sentence).fixedSize(false, true).frame(title.width, std::nullopt).id("alone") };
    Inspector inAlone { alone, { 500, 300 } };
    EXPECT_EQ(inLabel.root().frame.height, inAlone.byId("alone").frame().height);
}

// The alternative chosen at its ideal size is then sized for the room there is: a row's flexible space and a frame
// that may grow take it, and nothing in the row is squeezed back into the ideal width.
TEST(Layout, FirstFittingSizesTheChosenAlternativeForTheRoomItHas)
{
    // Only the first alternative carries ids, so the lookups below also depend on the row being
    // chosen. The window is given more width than the row's contents ask for, and the spacer has
    // to absorb what is left after the first text stops at its maximum of 280.
    ViewGraph graph { firstFitting({ row({ text("Note").frame(Frame { .maxWidth = 280 }).id("flexible"),
                                             button(text("Nouvelle note"), [] {}).id("new"), spacer(),
                                             button(text("Ouvrir en fenêtre flottante"), [] {}).id("last") },
                                         VAlign::center, 12)
                                         .id("row"),
        column({ text("Note"), button(text("Nouvelle note"), [] {}) }) }) };
    Inspector ui { graph, { 991, 100 } };
    EXPECT_EQ(ui.byId("row").frame().width, 991);
    EXPECT_EQ(ui.byId("flexible").frame().width, 280);
    EXPECT_EQ(ui.byId("last").frame().x + ui.byId("last").frame().width, 991) << "the flexible space pushes it right";
    // A limit rather than an exact height, which would depend on the font; a title squeezed onto a
    // second line should exceed it.
    EXPECT_LT(ui.byId("last").frame().height, 30) << "its title on one line";
}

TEST(Layout, ScrollKeepsTheTargetIdentityVisible)
{
    std::vector<View> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back(box(std::string("r").append(std::to_string(i)), 100, 20));
    // Row 30 starts at 30 * 20 = 600. The rows are 1000 high in a view of 100, so the furthest
    // offset is 900 and the end of the list does not interfere with the expected 600.
    std::optional<std::string> target = "r30";
    ViewGraph graph { scroll(column(std::move(rows), HAlign::leading, 0), Axis::vertical,
        Binding<std::optional<std::string>>::constant(target))
                          .frame(100, 100)
                          .id("s") };
    Inspector ui { graph, { 100, 100 } };
    EXPECT_EQ(ui.byId("s").node().scrollOffset.y, 600);
    // The Inspector's frame takes the scroll offset into account, so the target row stands level
    // with the top of the scroll view.
    EXPECT_EQ(ui.byId("r30").frame().y, ui.byId("s").frame().y);
}

// What the long list draws from. The tests change it through set() and then call update(), without
// handing the graph a new root.
class LongListModel : public Observable {
public:
    // The index of the top row, which also forms its id. Going from 0 to -3 puts three new rows on
    // top while those already there keep their ids, and with 40 rows the last three drop off the
    // end.
    Published<int> first { *this, 0 };
    Published<int> count { *this, 40 };
    // The default matches no row while the list starts at 0.
    Published<int> grown { *this, -1 }; // the row that takes three lines
    Published<bool> large { *this, false };
};

// Comparable by index and grown, so a render can recognise a row that did not change and keep its
// node. The font is not part of the value: it comes from the list around the row, so an equal row
// can still need a new size.
struct LongListRow {
    int index = 0;
    bool grown = false;
    bool operator==(LongListRow const&) const = default;
    View body() const
    {
        std::string title = "Transcription numéro " + std::to_string(index);
        // Two line breaks make the grown title three lines. The spacer holds the "x" at the far
        // edge, so a row given the wrong width shows up in its children's frames too.
        return row({ text(grown ? title + "\nrevue\nrelue" : title), spacer(), text("x") }).padding(4);
    }
};

// Reads the model in its body, so a fresh body sees each change. Ids follow the index, not the
// place in the list, which lets rows be matched when others appear above them.
struct LongList {
    std::shared_ptr<LongListModel> model;
    View body() const
    {
        std::vector<View> rows;
        for (int i = model->first.get(); i < model->first.get() + model->count.get(); ++i)
            rows.push_back(
                View(LongListRow { i, i == model->grown.get() }).id(std::string("r").append(std::to_string(i))));
        // The font is set here, outside the rows, so switching it changes the height of each row
        // while the rows themselves still compare equal. A size reused on equality alone would be
        // stale.
        return scroll(column(std::move(rows), HAlign::leading, 2))
            .font(Font::forStyle(model->large.get() ? TextStyle::title : TextStyle::body));
    }
};

// Writes one line per node, parent before children. With the identity in it, two lists also differ
// when the trees have different nodes, and std::to_string keeps six decimals, so smaller rounding
// differences do not count.
void collectFrames(Node const& n, std::vector<std::string>& out)
{
    auto const& f = n.frame;
    out.push_back(n.identity + " " + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width)
        + "x" + std::to_string(f.height));
    for (auto const& c : n.children)
        collectFrames(*c, out);
}

std::vector<std::string> framesOf(Node const& root)
{
    std::vector<std::string> out;
    collectFrames(root, out);
    return out;
}

// A long list laid out again after a change places every row where a first layout of the same list would: the rows
// a render kept reuse their sizes only while nothing they depend on changed.
TEST(Layout, ALongListLaidOutAgainMatchesAFirstLayout)
{
    // Changes to apply to a list already laid out, and the window to finish in. The case that
    // narrows the window has no changes, so only the size differs from the first pass.
    struct LongListCase {
        char const* name;
        std::vector<std::function<void(LongListModel&)>> changes; // each laid out in turn
        Size size; // of the window after the changes
    };
    Size const wide { 400, 300 };
    std::vector<LongListCase> const cases = {
        { "one_row_grows", { [](LongListModel& m) { m.grown.set(5); } }, wide },
        { "grown_row_shrinks_back",
            { [](LongListModel& m) { m.grown.set(5); }, [](LongListModel& m) { m.grown.set(-1); } }, wide },
        { "font_of_the_list", { [](LongListModel& m) { m.large.set(true); } }, wide },
        { "narrower_window_wraps_the_rows", {}, { 110, 300 } },
        { "row_removed", { [](LongListModel& m) { m.count.set(39); } }, wide },
        { "rows_before_the_others", { [](LongListModel& m) { m.first.set(-3); } }, wide },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<LongListModel>();
        ViewGraph graph { LongList { model } };
        // The first layout gives the nodes sizes and places; without it there would be nothing to
        // reuse later.
        graph.update(wide);
        for (auto const& change : c.changes) {
            change(*model);
            // Laying out after each change, not once at the end, makes the row that grows and
            // shrinks back really pass through its tall state.
            graph.update(wide);
        }
        Node const& again = graph.update(c.size);

        // A new graph over the same, already changed model has no earlier layout to draw on, so
        // its frames serve as the expected result whatever the fonts measure.
        ViewGraph first { LongList { model } };
        EXPECT_EQ(framesOf(again), framesOf(first.update(c.size)));
    }
}

namespace {
// Searches depth first and gives the first match, or null when there is none. The pointer is to a
// node of the tree passed in, not a copy.
Node const* withId(Node const& n, std::string const& id)
{
    if (n.id == id)
        return &n;
    for (auto const& c : n.children) {
        if (auto found = withId(*c, id))
            return found;
    }
    return nullptr;
}

// Puts the node's own top first, then those of its descendants, so front() is the row itself and
// equal positions in two lists mean the same node while the tree keeps its shape.
void collectTops(Node const& n, std::vector<double>& out)
{
    out.push_back(n.frame.y);
    for (auto const& c : n.children)
        collectTops(*c, out);
}
} // namespace

// Rows that a row above them pushed down move whole: each is placed as it was (what the page draws of it stays), and
// its frames and its children's move with it.
TEST(Layout, RowsMovedAtTheirSizeMoveWholeAndCountAsPlacedAsTheyWere)
{
    auto model = std::make_shared<LongListModel>();
    ViewGraph graph { LongList { model } };
    Size const wide { 400, 300 };
    Node const* below = withId(graph.update(wide), "r20");
    ASSERT_NE(below, nullptr);
    // Copied, because the node is expected to be updated in place and would otherwise be compared
    // with itself.
    auto const placements = below->placements;
    std::vector<double> tops;
    collectTops(*below, tops);

    model->grown.set(5);
    // Compares addresses: the render must keep the very same node. It is an ASSERT because the
    // lines after it read through the old pointer, which is only meaningful if that node is still
    // in the tree.
    ASSERT_EQ(withId(graph.update(wide), "r20"), below) << "kept by the render";
    EXPECT_EQ(below->placements, placements);
    // How far the row itself moved; the loop below then expects this same distance of each node
    // inside it.
    double const down = below->frame.y - tops.front();
    EXPECT_GT(down, 0);
    std::vector<double> moved;
    collectTops(*below, moved);
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(moved.size(), tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i)
        EXPECT_DOUBLE_EQ(moved[i], tops[i] + down) << i;
    EXPECT_EQ(below->placedIn, below->frame);
}

TEST(Styles, FontsColoursAndDisabledAreInherited)
{
    // Sets the styles once on the column and overrides only the font of "b", so "a" shows what is
    // inherited and "b" that its own font wins while it is still disabled from above.
    ViewGraph graph { column({ text("a").id("a"), text("b").font(Font::system(11)).id("b") })
                          .font(Font::system(13, FontWeight::semibold))
                          .foreground(Color::rgb(1, 0, 0))
                          .disabled() };
    // No window size is given, as only styles are read here and no frames.
    Inspector ui { graph };
    EXPECT_EQ(ui.byId("a").font(), Font::system(13, FontWeight::semibold));
    EXPECT_EQ(ui.byId("b").font().size, 11);
    EXPECT_EQ(ui.byId("a").foreground(), Paint(Color::rgb(1, 0, 0)));
    EXPECT_FALSE(ui.byId("b").enabled());
    EXPECT_EQ(Font::forStyle(TextStyle::headline),
        (Font { 13, FontWeight::bold, FontDesign::standard, false, TextStyle::headline }));
}

} // namespace
} // namespace lumora::ui
