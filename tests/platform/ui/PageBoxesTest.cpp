/*
 * Checks the page against the layout: show() lays a view out with ViewGraph, renders the resulting
 * tree to HTML and writes it into a Chromium page, then a test compares what the browser computed
 * with the frames of the tree. The two sides meet at the accessibility identifier, which
 * findNode() looks up in the tree and the page scripts look up as an element id. SetUp() starts
 * the browser, or skips the test where there is none. A test must call show() before the other
 * helpers, because it sets the tree that frame() reads and the document that box(), click(),
 * reachable() and pixel() query. Most comparisons allow about a pixel of rounding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChromiumPipe.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "support/TemporaryFolder.hpp"

// The browser lays the page out again from the markup: where a view takes the room its container offers in the
// layout, its element must take it in the browser too, read here from the boxes the browser computed.

namespace lumora::ui {
namespace {

// The other limits keep their defaults, so the width alone is asked to stretch. A test that also
// needs a height sets it on the returned copy, as the clipped card's editor does.
Frame fillingWidth()
{
    Frame frame;
    frame.maxWidth = kInfinity;
    return frame;
}

// Searches depth first and tests a node before its children, so where two nodes share an
// identifier the outer or earlier one wins. The result points into the tree and must not be kept
// beyond it; it is null when nothing matches.
Node const* findNode(Node const& node, std::string const& id)
{
    if (node.id == id || node.accessibility.identifier == id)
        return &node;
    for (auto const& c : node.children) {
        if (auto const found = findNode(*c, id))
            return found;
    }
    return nullptr;
}

// A rectangle in CSS pixels measured from the viewport's top left corner, as
// getBoundingClientRect() reports it. Scrolling the page would therefore move it, and a missing
// element leaves it all zero.
struct Box {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// Googletest builds a new fixture for each test, so every test has its own browser profile and
// page and none sees the document another one wrote.
class PageBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        chromium = testing::findChromium();
        // Skipping here also keeps the test's body from running, so no helper meets the page
        // pointer while it is still null.
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        page = std::make_unique<testing::BrowserPage>(*chromium, profile.path().string(), "about:blank");
    }

    // Lays `view` out for a window of `size`, from its top leading corner as the browser draws it, and shows its
    // page in the browser at that viewport.
    void show(View view, Size size)
    {
        // The outer frame fills the window and pins the view to its top left corner. Laid-out and
        // drawn coordinates then share one origin and can be compared without an offset.
        graph = std::make_unique<ViewGraph>(view.frame(filling(Alignment::topLeading())));
        // The root is borrowed from the graph just built. A second show() replaces the graph, so
        // node pointers taken from the earlier tree must not be used after it.
        root = &graph->update(size);
        // The viewport is set before the document is written, so the markup is laid out at the
        // size the graph used. The casts drop fractions: a window of 400.5 would be laid out at
        // 400.5 but drawn at 400.
        page->setViewport(static_cast<int>(size.width), static_cast<int>(size.height));
        // Only the markup and its style sheet matter here: the page script finds no application behind about:blank.
        auto const pageFile = [](char const* name) {
            // A file that cannot be opened reads as an empty string instead of raising an error;
            // the assertion on the style sheet below turns that into a failure.
            std::ifstream in(PageServer::defaultPageFolder() / name);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        PageSettings settings;
        settings.style = pageFile("page.css");
        settings.script = pageFile("page.js");
        ASSERT_FALSE(settings.style.empty());
        // The names start afresh with each page. They can go when show() returns, because the
        // tests find elements by accessibility identifier and not by these names.
        NodeIds ids;
        auto const html = renderPage(*root, ids, "Cases", "cases", "token", 1, settings);
        // Dumping the HTML as JSON makes it a quoted string literal with its quotes and line
        // breaks escaped, so it can stand inside the script. The trailing 1 gives the evaluation a
        // plain value to return.
        page->evaluate("document.open(); document.write(" + nlohmann::json(html).dump() + "); document.close(); 1");
        // The wait keeps a test from measuring before the new document has its root. A fatal
        // assertion inside a helper leaves the helper alone: the failure is recorded, and the
        // calling test carries on with its next line.
        ASSERT_TRUE(page->waitFor("document.getElementById('root') !== null"));
    }

    // Reads the element's border box after the browser's layout, transforms included. An unknown
    // id makes the script return null; that is recorded as a failure and gives an empty box, so
    // the remaining checks of the test still run and report.
    Box box(std::string const& id)
    {
        auto const r = page->evaluate("(() => { const e = document.getElementById(" + nlohmann::json(id).dump()
            + "); if (!e) return null; const r = e.getBoundingClientRect();"
              " return [r.left, r.top, r.width, r.height]; })()");
        if (!r.is_array()) {
            ADD_FAILURE() << "no element " << id;
            return {};
        }
        return { r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>() };
    }

    // The layout's side of the comparison: the same identifier looked up in the tree show() kept.
    // It fails in the same way as box(), with a recorded failure and an empty rectangle.
    Rect frame(std::string const& id)
    {
        auto const n = findNode(*root, id);
        if (!n) {
            ADD_FAILURE() << "no view " << id;
            return {};
        }
        return n->frame;
    }

    // The element's width and left edge are the layout's, to the pixel.
    void expectSameColumns(std::string const& id)
    {
        auto const laid = frame(id);
        auto const drawn = box(id);
        EXPECT_NEAR(drawn.left, laid.x, 1) << id;
        EXPECT_NEAR(drawn.width, laid.width, 1) << id;
    }

    // A press and release of the left button at the centre of the first element `selector` finds, as a person
    // clicks (no application answers here, so nothing waits for one).
    void click(std::string const& selector)
    {
        auto const centre
            = page->evaluate("(() => { const r = document.querySelector(" + nlohmann::json(selector).dump()
                + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(centre.is_array()) << selector;
        // The pointer is moved to the spot first, as a real one would be, with a click count of 0.
        // The press and the release both carry 1, which makes the browser take the pair as a
        // single click.
        for (char const* type : { "mouseMoved", "mousePressed", "mouseReleased" }) {
            page->browser().call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", centre[0] }, { "y", centre[1] }, { "button", "left" },
                    { "clickCount", std::string(type) == "mouseMoved" ? 0 : 1 } },
                page->session());
        }
    }

    // Whether a click at the centre of the element `id` reaches it, rather than what is drawn over it.
    bool reachable(std::string const& id)
    {
        // elementFromPoint() gives the topmost element at the centre, and contains() accepts the
        // element itself or anything inside it, so hitting a button's title counts as hitting the
        // button. A centre outside the viewport finds nothing and gives false, so an element
        // scrolled out of view is not reachable.
        return page->evaluate("(() => { const e = document.getElementById(" + nlohmann::json(id).dump()
                   + "); const r = e.getBoundingClientRect();"
                     " return e.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); })()")
            == true;
    }

    // The colour the browser drew at this point of the viewport, as red, green, blue and alpha.
    std::vector<int> pixel(double x, double y)
    {
        // The clip is one CSS pixel at scale 1, so the image holds just the colour asked for.
        auto const shot = page->browser().call("Page.captureScreenshot",
            { { "format", "png" },
                { "clip", { { "x", x }, { "y", y }, { "width", 1 }, { "height", 1 }, { "scale", 1 } } } },
            page->session());
        // The page decodes the PNG itself: it draws the image on a one-pixel canvas and reads the
        // four bytes back, so the tests need no image decoder. The script is asynchronous because
        // the image must be decoded before it can be drawn.
        auto const rgba = page->evaluate("(async () => { const i = new Image(); i.src = 'data:image/png;base64,"
            + shot["data"].get<std::string>()
            + "'; await i.decode(); const c = document.createElement('canvas'); c.width = c.height = 1;"
              " const g = c.getContext('2d'); g.drawImage(i, 0, 0); return [...g.getImageData(0, 0, 1, 1).data]; })()");
        // A result that is not an array becomes an empty vector. It equals no four-part colour, so
        // the comparison in the test fails instead of passing by chance.
        return rgba.is_array() ? rgba.get<std::vector<int>>() : std::vector<int> {};
    }

    // Declared before the page on purpose: members are destroyed in reverse order, so the browser
    // is let go while its profile folder still exists.
    test::TemporaryFolder profile { "lumora-page-boxes" };
    std::optional<std::string> chromium;
    std::unique_ptr<testing::BrowserPage> page;
    std::unique_ptr<ViewGraph> graph;
    // Not owned: it points into the tree of the current graph and is null until show() has run.
    Node const* root = nullptr;
};

// The column is offered 240 less 10 of padding on each side, so 220. The spacer makes the button's
// row take all of it and pushes the hint to the far end; a button drawn at its content's width
// would fail both checks.
TEST_F(PageBoxes, AButtonWhoseFaceFillsTakesTheWholeWidthWithItsHintAtTheEnd)
{
    auto const navigation = button(
        row({ symbol("book"), text("Dictionnaire"), spacer(), text("⌘4").accessibilityIdentifier("hint") }), [] {})
                                .buttonStyle(ButtonStyle::plain)
                                .accessibilityIdentifier("navigation");
    show(column({ navigation }, HAlign::leading).padding(10).frame(240, 120, Alignment::topLeading()), { 400, 300 });
    expectSameColumns("navigation");
    EXPECT_NEAR(box("hint").right(), box("navigation").right(), 1) << "the hint sits at the button's end";
}

// A large button's bezel grows around its title, in the layout and on the page alike.
TEST_F(PageBoxes, ALargeButtonIsTallerThanARegularOneAndDrawnAtItsLaidOutHeight)
{
    std::vector<View> buttons;
    for (auto const size : { ControlSize::regular, ControlSize::large }) {
        auto const id = size == ControlSize::large ? "large" : "regular";
        buttons.push_back(button(text("Continuer"), [] {})
                              .buttonStyle(ButtonStyle::prominent)
                              .controlSize(size)
                              .accessibilityIdentifier(id));
    }
    show(column(std::move(buttons), HAlign::leading, 8), { 400, 300 });
    // The layout alone is checked first. If it ignored the control size and the page did too, the
    // drawn heights would still match the laid-out ones below, and the test would prove nothing.
    EXPECT_GT(frame("large").height, frame("regular").height + 4);
    for (char const* id : { "regular", "large" }) {
        EXPECT_NEAR(box(id).height, frame(id).height, 1) << id;
        // The width depends on the title's text, which the layout and the browser measure
        // separately, so it is allowed one pixel more than the height.
        EXPECT_NEAR(box(id).width, frame(id).width, 2) << id;
    }
}

// Three buttons with gaps of 4 in a row of 236 leave 236 - 8 = 228, so an equal share is 76 and
// the buttons start at 0, 80 and 160. Comparing left edges as well as widths catches a button that
// takes more than its share and pushes the next one along.
TEST_F(PageBoxes, ButtonsWhoseFacesFillShareTheirRow)
{
    std::vector<View> buttons;
    for (char const* id : { "light", "dark", "system" })
        buttons.push_back(
            button(text(id).frame(fillingWidth()), [] {}).buttonStyle(ButtonStyle::plain).accessibilityIdentifier(id));
    show(
        column({ row(std::move(buttons), VAlign::center, 4) }, HAlign::leading).frame(236, 60, Alignment::topLeading()),
        { 400, 300 });
    for (char const* id : { "light", "dark", "system" })
        expectSameColumns(id);
}

TEST_F(PageBoxes, AFieldTakesItsRowAndTheRowItsForm)
{
    // The binding always reads as empty and drops what is written, so the field has no text of its
    // own to draw its width from.
    Binding<std::string> address { [] { return std::string(); }, [](std::string) {} };
    auto const field = row(
        { symbol("envelope"),
            textField("Adresse e-mail", address).buttonStyle(ButtonStyle::plain).accessibilityIdentifier("field") })
                           .padding(12)
                           .background(Color::rgb(0.9, 0.9, 0.9), Shape::rounded(12))
                           .accessibilityIdentifier("row");
    show(column({ text("Bon retour"), field }, HAlign::leading, 12).frame(360, 200, Alignment::topLeading()),
        { 400, 300 });
    expectSameColumns("field");
    // The padding of 12 puts the field's right edge at 348. This checks the row as well: had the
    // row shrunk to its content, the field would end further left even if it filled the row.
    EXPECT_NEAR(box("field").right(), 360 - 12, 1) << "the field reaches the row's padding";
}

// The browser draws fields, boxes and pop-ups itself: in a dark window they are dark too, whatever the browser's own
// scheme, and a plain field leaves its box (and its focus) to the view around it.
TEST_F(PageBoxes, TheBrowsersOwnControlsFollowTheWindowsScheme)
{
    Binding<std::string> term { [] { return std::string(); }, [](std::string) {} };
    // The same three controls are built twice in one document; the suffix keeps their ids apart,
    // since getElementById() would return just the first of two equal ones.
    auto const controls = [&](char const* suffix) {
        return column({ textField("Nouveau terme", term).accessibilityIdentifier(std::string("field-") + suffix),
                          textEditor(term).accessibilityIdentifier(std::string("editor-") + suffix),
                          textField("Chercher", term)
                              .buttonStyle(ButtonStyle::plain)
                              .accessibilityIdentifier(std::string("plain-") + suffix) },
            HAlign::leading, 8);
    };
    // The scheme is set on the dark column alone and reaches the controls through the environment.
    // With the light column beside it, a scheme applied to the whole page would be caught.
    show(row({ controls("dark").environment(env::colorScheme, ColorScheme::dark), controls("light") }, VAlign::top, 8),
        { 600, 300 });
    auto const look = [&](std::string const& id) {
        return page->evaluate("(() => { const s = getComputedStyle(document.getElementById(" + nlohmann::json(id).dump()
            + ")); return s.colorScheme + ' ' + s.backgroundColor; })()");
    };
    EXPECT_EQ(look("field-dark"), "dark rgb(59, 59, 59)");
    EXPECT_EQ(look("editor-dark"), "dark rgb(59, 59, 59)");
    // "normal" is the initial value of the CSS property: no scheme is declared for the light
    // controls.
    EXPECT_EQ(look("field-light"), "normal rgb(255, 255, 255)");
    // An alpha of 0 means the field paints no background, so the view around it shows through.
    EXPECT_EQ(look("plain-dark"), "dark rgba(0, 0, 0, 0)");
    // The outline is read after focusing because a browser draws its focus ring on the focused
    // element; before that, "none" would tell nothing.
    page->evaluate("document.getElementById('plain-dark').focus(); 1");
    EXPECT_EQ(page->evaluate("getComputedStyle(document.getElementById('plain-dark')).outlineStyle"), "none");
}

// A panel of thick material over the page's text hides it under the scheme's own surface, blurred: the palette over
// the home page was drawn as a grey wash the home page's figures read through.
TEST_F(PageBoxes, AMaterialHidesWhatLiesBehindUnderTheSchemesSurface)
{
    // The large text lies under the panel, so the material has something to hide.
    auto const panel = [](char const* name) {
        return layered({ text("4 mots dictés cette semaine").font(Font::system(40)),
            text(name).frame(200, 80).background(Paint(Material::thick), Shape::rounded(18)) });
    };
    show(row({ panel("sombre").environment(env::colorScheme, ColorScheme::dark), panel("clair") }, VAlign::top, 8),
        { 900, 200 });
    // The panels carry no identifier, so they are found by the blur in their computed style. The
    // matches come in document order, which puts the dark panel first.
    auto const fills = page->evaluate("[...document.querySelectorAll('div')].map(getComputedStyle)"
                                      ".filter(s => s.backdropFilter.startsWith('blur')).map(s => s.backgroundColor)");
    // Fatal, because the two lines below index the array.
    ASSERT_EQ(fills.size(), 2u) << fills.dump();
    // At an opacity of 0.86 the panel lets 14 percent of what is behind it through: black and
    // white there end up about 36 levels apart instead of 255, before the blur evens them out
    // further.
    EXPECT_EQ(fills[0], "rgba(30, 30, 30, 0.86)");
    EXPECT_EQ(fills[1], "rgba(246, 246, 246, 0.86)");
}

TEST_F(PageBoxes, AShadowFollowsTheShapeItsViewIsDrawnIn)
{
    // The shadow has no blur and falls 8 below the disc, so its edge is sharp and a single pixel
    // can tell inside from outside.
    auto const disc = color(Color::rgb(1, 0, 0)).frame(80, 80).clip(Shape::circle()).shadow(Color::black(), 0, 0, 8);
    show(layered({ color(Color::white()), disc.accessibilityIdentifier("disc") }), { 200, 200 });
    auto const drawn = box("disc");
    std::vector<int> const black { 0, 0, 0, 255 }, white { 255, 255, 255, 255 };
    // The disc's radius is 40 and the shadow's centre lies 8 below its own. This point is 44 below
    // the disc's centre, so 36 from the shadow's, inside its radius.
    EXPECT_EQ(pixel(drawn.left + drawn.width / 2, drawn.bottom() + 4), black) << "below the disc's lowest point";
    // 38 to the side and 36 below the shadow's centre make a distance of about 52, outside the
    // round shadow. A shadow cast by the view's square would reach 8 below it and cover this
    // point.
    EXPECT_EQ(pixel(drawn.left + 2, drawn.bottom() + 4), white) << "below the corner of its square, outside the disc";
}

// A frame limited to a width takes what it is offered up to the limit, also from columns that only hold it and would
// otherwise shrink to their content, and stays where its container aligns it.
TEST_F(PageBoxes, AWidthLimitedFrameTakesWhatItIsOfferedUpToItsLimitWhereItsContainerPutsIt)
{
    // The two limits lie on either side of the 608 on offer: 640 is never reached, so the row
    // takes the whole 608, while the form below stops at 300 and is centred from 154.
    Frame limit;
    limit.maxWidth = 640;
    limit.alignment = Alignment::leading();
    auto const setting
        = row({ column({ text("Langue parlée"), text("Langue du système").font(Font::system(12)) }, HAlign::leading, 4)
                      .accessibilityIdentifier("label"),
                  spacer(12), button(text("Choisir"), [] {}).accessibilityIdentifier("control") },
            VAlign::center, 16)
              .frame(limit)
              .accessibilityIdentifier("row");
    Binding<std::string> address { [] { return std::string(); }, [](std::string) {} };
    Frame narrow;
    narrow.maxWidth = 300;
    auto const form = column({ textField("Adresse e-mail", address).accessibilityIdentifier("field"),
                                 button(text("Continuer"), [] {}).accessibilityIdentifier("submit") },
        HAlign::center, 8)
                          .frame(narrow)
                          .accessibilityIdentifier("form");
    // The extra columns each hold a single child. They would shrink to it in the browser unless
    // the width offered is passed on through them.
    show(column({ column({ column({ setting }, HAlign::leading, 0) }, HAlign::leading, 0)
                        .frame(608, std::nullopt, Alignment::topLeading()),
                    column({ form }, HAlign::center, 0).frame(608, std::nullopt) },
             HAlign::leading, 24),
        { 700, 400 });
    // Checked against a number first, because expectSameColumns() would also accept a row that
    // shrank in the layout and on the page alike.
    EXPECT_NEAR(frame("row").width, 608, 0.5);
    for (char const* id : { "row", "form", "field" })
        expectSameColumns(id);
    EXPECT_NEAR(box("control").right(), box("row").right(), 1) << "the control sits at the row's end";
    // A label squeezed by the rest of its row would wrap and grow by a line, which shows in its
    // height.
    EXPECT_NEAR(box("label").height, frame("label").height, 1) << "the value keeps its line";
    auto const centre = [](Box const& b) { return b.left + b.width / 2; };
    EXPECT_NEAR(centre(box("submit")), centre(box("form")), 1) << "the form's button stays centred";
}

// A filling frame allowed below its content's width is cut at the width the layout gives it, inside a card that
// sizes to its content and beside a sidebar: its content widens neither, nor the page, and titles fixed at their
// size keep their line there.
TEST_F(PageBoxes, AFillingFrameThatMayShrinkBelowItsContentKeepsItsContainersWithinTheWindow)
{
    // The content is wider than its place by design: the window's 500 less the sidebar's 68, the
    // card's outer 48 and inner 32 leaves 352, while the four bars and the seven gaps between
    // titles and bars take 394 before any title is counted.
    std::vector<View> tabs;
    for (int i = 0; i < 4; ++i) {
        auto const id = "tab-" + std::to_string(i);
        tabs.push_back(button(text("Onglet " + std::to_string(i)).fixedSize(), [] {})
                           .buttonStyle(ButtonStyle::plain)
                           .accessibilityIdentifier(id));
        tabs.push_back(color(Color::black()).frame(60, 12));
    }
    tabs.push_back(spacer(0));
    // The minimum of 0 is what lets this frame become narrower than the row in it, and the clip
    // cuts off the part that sticks out. Without the minimum the row's width would push the card,
    // and the page, wider.
    auto const window = column({ row(std::move(tabs), VAlign::center, 22)
                                       .frame(Frame { .minWidth = 0, .maxWidth = kInfinity })
                                       .clip(Shape::rectangle()) })
                            .accessibilityIdentifier("window");
    Frame limit;
    limit.maxWidth = 1140;
    auto const card = column({ text("Parlez, le texte s’écrit"), window }, HAlign::center, 12)
                          .padding(16)
                          .frame(limit)
                          .padding(EdgeInsets::horizontal(24))
                          .accessibilityIdentifier("card");
    auto const area = column({ card }).frame(Frame { .minWidth = 0, .maxWidth = kInfinity });
    show(row({ color(Color::black()).frame(68, std::nullopt), area }, VAlign::top, 0), { 500, 300 });
    for (char const* id : { "card", "window" }) {
        auto const laid = findNode(*root, id)->contentFrame;
        EXPECT_NEAR(box(id).left, laid.x, 1) << id;
        EXPECT_NEAR(box(id).width, laid.width, 1) << id;
    }
    // Titles that gave way instead of being cut would wrap onto a second line and be taller than
    // their laid-out frames.
    for (int i = 0; i < 4; ++i) {
        auto const id = "tab-" + std::to_string(i);
        EXPECT_NEAR(box(id).height, frame(id).height, 1) << id << " keeps its line";
    }
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // problems found.
    EXPECT_EQ(page->layoutProblems(), std::vector<std::string> {});
}

// The sidebar leaves 400 - 236 = 164 for a sentence that needs far more. A flex item that may
// shrink would give up part of its width to the text, so the sidebar has to be held at 236 and the
// sentence has to wrap.
TEST_F(PageBoxes, AFixedWidthKeepsItsLengthInACrowdedRow)
{
    show(row({ color(Color::black()).frame(236, std::nullopt).accessibilityIdentifier("sidebar"),
                 text("Une phrase assez longue pour ne pas tenir sur une seule ligne dans la place qui reste")
                     .frame(fillingWidth()) },
             VAlign::top, 0),
        { 400, 300 });
    expectSameColumns("sidebar");
}

// The frame that show() adds aligns to the top left, so the greeting can be centred at 200, 150
// only if the layered view itself fills the 400 by 300 window.
TEST_F(PageBoxes, AFillingViewFillsTheWindowAndCentresItsContent)
{
    show(layered({ color(Color::rgb(0.98, 0.98, 0.97)).accessibilityIdentifier("canvas"),
             column({ text("Bonjour").accessibilityIdentifier("greeting") }) }),
        { 400, 300 });
    auto const canvas = box("canvas");
    EXPECT_NEAR(canvas.width, 400, 1);
    EXPECT_NEAR(canvas.height, 300, 1);
    auto const greeting = box("greeting");
    EXPECT_NEAR(greeting.left + greeting.width / 2, 200, 1);
    EXPECT_NEAR(greeting.top + greeting.height / 2, 150, 1);
}

// Sixty lines are far taller than the window. The list must take what is left, 400 - 60 = 340
// across and down to 300, and keep the excess inside itself.
TEST_F(PageBoxes, AScrollViewKeepsWithinTheWindowAndScrollsItself)
{
    std::vector<View> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back(text("Ligne " + std::to_string(i)));
    show(row({ color(Color::black()).frame(60, std::nullopt),
                 column({ text("Historique"),
                     scroll(column(std::move(lines), HAlign::leading)).accessibilityIdentifier("list") }) },
             VAlign::top, 0),
        { 400, 300 });
    auto const list = box("list");
    EXPECT_NEAR(list.bottom(), 300, 1) << "the list ends at the window's bottom";
    EXPECT_NEAR(list.left, 60, 1);
    EXPECT_NEAR(list.width, 340, 1);
    // A document that does not overflow reports the viewport's height here, so 300 means nothing
    // hangs out below; the next check shows that the overflow is in the list instead.
    EXPECT_EQ(page->evaluate("document.scrollingElement.scrollHeight"), 300) << "the page itself does not scroll";
    EXPECT_EQ(page->evaluate("(() => { const l = document.getElementById('list');"
                             " return l.scrollHeight > l.clientHeight; })()"),
        true);
}

TEST_F(PageBoxes, AClippedCardWhoseEditorFillsKeepsItsHeightInAScrollView)
{
    // The scroll view offers unbounded height: a card that stretches along it keeps the height of what it holds.
    Frame editorFrame = fillingWidth();
    editorFrame.minHeight = 120;
    auto const card
        = column({ text("Texte source"), textEditor(Binding<std::string>::constant("Un texte")).frame(editorFrame) })
              .padding(12)
              .clip(Shape::rounded(12))
              .accessibilityIdentifier("card");
    show(scroll(column({ card, text("Après").accessibilityIdentifier("after") }, HAlign::leading)), { 400, 300 });
    // The editor's minimum of 120 and the padding of 12 above and below already make 144, before
    // the title. In CSS a flex item with hidden overflow has no automatic minimum height, so a
    // clipped card can be squeezed unless it is kept from shrinking.
    EXPECT_GE(box("card").height, 140) << "the card is not squeezed to nothing";
    EXPECT_GE(box("after").top, box("card").bottom() - 1) << "what follows the card stays below it";
}

TEST_F(PageBoxes, ADialogShowsAboveTheCardsThatFollowItsOwn)
{
    auto card = [](View content) {
        return content.padding(12)
            .frame(fillingWidth())
            .background(Paint(Color::black()), Shape::rounded(12))
            .clip(Shape::rounded(12));
    };
    // The constant binding holds the dialog open from the start, so no click is needed. Its card
    // is clipped, which makes this the hard case: the dialog has to be drawn beyond the card it
    // belongs to.
    auto const first = card(button(text("Supprimer le mode"), [] {
    }).confirmationDialog("Supprimer « Mode » ?", Binding<bool>::constant(true), { button(text("Supprimer"), [] {
    }).accessibilityIdentifier("confirm") }));
    std::vector<View> cards { first };
    // Elements later in the document are painted over earlier ones by default, so these cards
    // would cover the dialog unless it is raised above them.
    for (int i = 0; i < 6; ++i)
        cards.push_back(card(text("Réglage " + std::to_string(i)).frame(std::nullopt, 80)));
    show(column(std::move(cards), HAlign::leading, 12).padding(10), { 400, 600 });
    EXPECT_EQ(page->evaluate(
                  "(() => { const b = document.getElementById('confirm'); const r = b.getBoundingClientRect();"
                  " return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); })()"),
        true)
        << "a click on the dialog's button reaches it";
}

TEST_F(PageBoxes, AnOpenMenuShowsItsListOverWhatFollowsWithoutTakingRoom)
{
    auto card = [](View content) {
        return content.padding(12)
            .frame(fillingWidth())
            .background(Paint(Color::rgb(0.9, 0.9, 0.9)), Shape::rounded(12))
            .clip(Shape::rounded(12));
    };
    auto const transform = menu("Transformer",
        { button(text("Concis"), [] {}).accessibilityIdentifier("concise"),
            button(text("Résumer"), [] {}).accessibilityIdentifier("summarize"),
            button(text("E-mail"), [] {}).accessibilityIdentifier("email") })
                               .accessibilityIdentifier("menu");
    std::vector<View> cards { card(
        row({ text("12 caractères"), transform, button(text("Copier"), [] {}) }, VAlign::center, 8)) };
    for (int i = 0; i < 3; ++i)
        cards.push_back(card(
            button(text("Action " + std::to_string(i)), [] {}).accessibilityIdentifier("after-" + std::to_string(i))));
    show(column(std::move(cards), HAlign::leading, 12).padding(10), { 400, 600 });
    // Taken before the click, as the reference for whether opening the list moves what follows.
    auto const closed = box("after-0");
    // The menu is a details element and the click lands on its summary. The browser opens it
    // natively, so it works without an application behind the page.
    click("#menu > summary");
    ASSERT_TRUE(page->waitFor("document.getElementById('menu').open"));
    EXPECT_NEAR(box("after-0").top, closed.top, 0.5) << "the open list takes no room in its row";
    EXPECT_GE(box("concise").top, box("menu").bottom() - 1) << "the list opens below the menu's title";
    // This makes the next check meaningful: the list now reaches out of its own clipped card and
    // over the following one, where its items could be cut off or covered.
    EXPECT_GT(box("email").bottom(), closed.top) << "the list reaches over the card that follows";
    for (char const* id : { "concise", "summarize", "email" })
        EXPECT_TRUE(reachable(id)) << id << ": a click on the item reaches it, past its card's edge";
}

TEST_F(PageBoxes, APickerKeepsToTheWidthTheLayoutGivesIt)
{
    std::vector<PickerOption> const applications { { "", "Toutes les applications" },
        { "mail", "Messagerie d’entreprise au nom très long" }, { "notes", "Notes" } };
    auto const choice = Binding<std::string>::constant("mail");
    auto const crowded = picker("Application", choice, applications)
                             .frame(Frame { .maxWidth = 190 })
                             .accessibilityIdentifier("crowded");
    auto const roomy = picker("Application", choice, applications).accessibilityIdentifier("roomy");
    show(column({ row({ crowded, button(text("Marquées"), [] {}).accessibilityIdentifier("flagged"), spacer() },
                      VAlign::center, 8),
                    roomy },
             HAlign::leading, 12)
             .padding(10),
        { 800, 300 });
    auto const laid = frame("crowded");
    // One-sided, because the pop-up may be narrower than its frame but not wider. The selected
    // choice is long, so a pop-up sized to its options would go past the limit of 190.
    EXPECT_LE(box("crowded").right(), laid.x + laid.width + 1) << "the pop-up gives way within the frame";
    EXPECT_LE(box("crowded").right(), box("flagged").left) << "and stays clear of the button beside it";
    // With room, the pop-up shows its longest choice whole: it is no narrower than the browser's own pop-up.
    auto const widths = page->evaluate("(() => { const s = document.querySelector('#roomy select');"
                                       " const c = s.cloneNode(true); c.style.cssText = 'font:inherit;flex:none';"
                                       " s.parentElement.appendChild(c); const own = c.getBoundingClientRect().width;"
                                       " c.remove(); return [own, s.getBoundingClientRect().width]; })()");
    // The first width is that of a clone whose inline style is replaced, so that it takes the
    // browser's own size for these options. It is removed before the real pop-up is measured, so
    // it cannot narrow it.
    EXPECT_GE(widths[1].get<double>(), widths[0].get<double>() - 0.5);
    EXPECT_EQ(page->layoutProblems(), std::vector<std::string> {});
}

// A button's title cut to one line starts at its leading edge like any other text, not centred as the browser
// centres a button's own text.
TEST_F(PageBoxes, AButtonsCutTitleStartsAtItsLeadingEdge)
{
    show(column({ button(text("Transcrire un fichier audio enregistré")
                             .font(Font::system(13.5, FontWeight::semibold))
                             .lineLimit(1)
                             .truncation(Truncation::tail)
                             .frame(120, std::nullopt, Alignment::leading())
                             .accessibilityIdentifier("title"),
                    [] {
                    }).buttonStyle(ButtonStyle::plain) },
             HAlign::leading, 0)
             .padding(10),
        { 400, 200 });
    auto const firstGlyph
        = page->evaluate("(() => { const t = document.querySelector('#title');"
                         " const w = document.createTreeWalker(t, NodeFilter.SHOW_TEXT);"
                         " const r = document.createRange(); r.setStart(w.nextNode(), 0);"
                         " r.setEnd(r.startContainer, 1); return r.getBoundingClientRect().left; })()");
    // The range covers just the first character, because the title's own box starts at the same
    // place whether the text inside it is centred or not.
    EXPECT_NEAR(firstGlyph.get<double>(), box("title").left, 1);
}

// Six hundred letters without a space give the browser no ordinary place to break, so the word
// must be split to end within 400 less the padding of 10.
TEST_F(PageBoxes, AWordLongerThanTheLineBreaksWithinIt)
{
    show(column({ text(std::string(600, 'a') + " fin").accessibilityIdentifier("word"), text("Après") },
             HAlign::leading, 4)
             .padding(10),
        { 400, 300 });
    EXPECT_LE(box("word").right(), 390 + 1);
    EXPECT_EQ(page->layoutProblems(), std::vector<std::string> {});
}

TEST_F(PageBoxes, TextBesideASymbolStillWrapsInANarrowWindow)
{
    // The text keeps the height it needs but not its width, so it can wrap. A row that gave it its
    // one-line width would carry it past 284, the window's 300 less the padding of 16.
    show(column({ row({ symbol("info.circle"),
                          text("Autorisez l’accès au micro pour dicter dans n’importe quelle application, puis revenez "
                               "ici pour continuer.")
                              .fixedSize(false, true)
                              .accessibilityIdentifier("sentence") },
             VAlign::top, 8)
                      .padding(16)
                      .frame(fillingWidth()) }),
        { 300, 400 });
    auto const sentence = box("sentence");
    EXPECT_LE(sentence.right(), 300 - 16 + 1);
    EXPECT_GT(sentence.height, 40) << "several lines";
    EXPECT_EQ(page->layoutProblems(), std::vector<std::string> {});
}

// The layout picks arrangements and heights from its own text measure: the browser's glyphs must never need more.
TEST_F(PageBoxes, TextsNeedNoMoreWidthInTheBrowserThanTheLayoutGivesThem)
{
    struct Case {
        char const* id;
        char const* text;
        Font font;
    };
    // The cases vary weight, size, design and letter shapes, since a text measure can be generous
    // for one font and short for another.
    std::vector<Case> const cases {
        { "regular", "Reprenez là où vous vous étiez arrêté.", Font::system(15) },
        { "capitals", "Welcome to Orvalin", Font::system(15) },
        { "semibold", "Parlez, le texte s’écrit là où vous travaillez.", Font::system(26, FontWeight::semibold) },
        { "bold", "Le texte est déjà là.", Font::system(40, FontWeight::bold) },
        { "monospaced", "ana@orvalin.test 0123456789", Font::system(13, FontWeight::regular, FontDesign::monospaced) },
    };
    std::vector<View> texts;
    for (auto const& c : cases)
        texts.push_back(text(c.text).font(c.font).accessibilityIdentifier(c.id));
    // The window is wide enough for each text to stay on one line, so the heights below compare
    // single lines.
    show(column(std::move(texts), HAlign::leading, 4), { 1000, 400 });
    for (auto const& c : cases) {
        // One-sided: glyphs narrower than the measure just leave some room, while wider ones could
        // wrap or be cut where the layout counted on a single line.
        EXPECT_LE(box(c.id).width, frame(c.id).width + 0.5) << c.id;
        EXPECT_LE(box(c.id).height, frame(c.id).height + 0.5) << c.id << ": one line each";
    }
}

TEST_F(PageBoxes, ADisabledButtonIsDimmedOnceWhateverItHolds)
{
    show(button(row({ symbol("building.2"), text("Continuer").accessibilityIdentifier("title") }), [] {})
             .buttonStyle(ButtonStyle::bordered)
             .disabled(),
        { 400, 300 });
    // Opacity compounds through nested elements, so the values are multiplied from the title up to
    // the root. Dimming the button and its content separately would give 0.5 × 0.5 = 0.25 instead
    // of 0.5.
    auto const seen = page->evaluate("(() => { let o = 1; for (let e = document.getElementById('title'); e;"
                                     " e = e.parentElement) o *= Number(getComputedStyle(e).opacity); return o; })()");
    EXPECT_NEAR(seen.get<double>(), 0.5, 0.01);
}

} // namespace
} // namespace lumora::ui
