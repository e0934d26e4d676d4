/*
 * Loads a table of small HTML bodies, one after another, into a single Chromium page and compares
 * the strings that layoutProblems() returns with those each case expects. A case that expects a
 * report often stands beside a near twin that expects an empty list, so both a missed problem and
 * a false alarm fail the test. The cases share the viewport size and a style string, and several
 * expected numbers come straight from these. Navigation has to come first, then the wait for
 * visible text, then the probe, since the probe reads whatever the page holds at that moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChromiumPipe.hpp"
#include "support/TemporaryFolder.hpp"

// The page tests' layout probe finds what a person would see as broken, and only that.

namespace lumora::ui {
namespace {

TEST(LayoutProbe, FindsWhatAPersonSeesAsBrokenButNotWhatNobodySees)
{
    // The result has to be tested before it is dereferenced below; the skip returns from the test,
    // so a machine without the browser reports a skip, not a failure.
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    // Declared before the page, so it is destroyed after it: the profile folder outlives the
    // browser page that was given its path.
    test::TemporaryFolder profile;
    testing::BrowserPage page(*chromium, profile.path().string(), "about:blank");
    // The width here is the 400 in the expected "900 wide in 400"; changing it means changing that
    // string too.
    page.setViewport(400, 300);

    // Ends in a semicolon so a case can append its own left offset. Each box is 100 wide: at left
    // 0 and 150 they are 50 apart, at 0 and 50 they share half their width, and at 0 and 99 they
    // share a single pixel column, which must not be reported.
    std::string const at = "position:absolute;top:60px;width:100px;height:30px;";
    struct Case {
        char const* name;
        std::string body;
        // Compared as a whole list, so the wording, the number of problems and their order all
        // count. An empty list means the probe must stay silent.
        std::vector<std::string> problems;
        // Last and with a default, so that only the dark cases need to name it. It becomes the
        // color-scheme of the html element, which decides the canvas and the default text colour
        // when the body sets neither.
        char const* scheme = "light";
    };
    // The scroll view cases turn on clipping: in a window 40 high, the second 30-high row spans 30
    // to 60, so its part past 40 lies where 'Trois' stands but is cut off, and nothing is
    // reported. Colours are reported in hexadecimal, so rgb(250,250,250) is expected as #fafafa.
    for (Case const& c : std::vector<Case> {
             { "apart",
                 "<button style='" + at + "left:0'>Un</button><button style='" + at + "left:150px'>Deux</button>", {} },
             { "overlapping",
                 "<button style='" + at + "left:0'>Un</button><button style='" + at + "left:50px'>Deux</button>",
                 { "overlap: button 'Un' and button 'Deux'" } },
             { "listed in document order whatever their places",
                 "<button style='" + at + "left:50px'>Un</button><button style='" + at + "left:0'>Deux</button>",
                 { "overlap: button 'Un' and button 'Deux'" } },
             { "touching by a pixel",
                 "<button style='" + at + "left:0'>Un</button><button style='" + at + "left:99px'>Deux</button>", {} },
             { "a text holding its control", "<div style='" + at + "left:0'>Nom <input style='width:40px'></div>", {} },
             { "a closed menu's items",
                 "<button style='" + at + "left:0'>Un</button><details><summary>Menu</summary><div style='" + at
                     + "left:0'>Article</div></details>",
                 {} },
             { "an open menu's items",
                 "<button style='" + at + "left:0'>Un</button><details open><summary>Menu</summary><div style='" + at
                     + "left:0'>Article</div></details>",
                 { "overlap: button 'Un' and div 'Article'" } },
             { "hidden",
                 "<button style='" + at + "left:0'>Un</button><button style='" + at
                     + "left:0;visibility:hidden'>Deux</button>",
                 {} },
             { "a scroll view's rows out of its window, under a control below it",
                 "<div style='height:40px;overflow-y:auto'><button style='height:30px'>Un</button>"
                 "<button style='height:30px'>Deux</button></div><button style='height:30px'>Trois</button>",
                 {} },
             { "a scroll view's row in its window, under a control placed over it",
                 "<div style='height:40px;overflow-y:auto'><button style='height:30px'>Un</button></div>"
                 "<button style='"
                     + at + "top:10px;left:0'>Deux</button>",
                 { "overlap: button 'Un' and button 'Deux'" } },
             { "too wide", "<div style='width:900px'>Large</div>", { "sideways overflow: 900 wide in 400" } },
             { "a word on its line", "<button style='width:120px'>Marquées</button>", {} },
             { "a word broken inside", "<button style='width:40px;overflow-wrap:anywhere'>Marquées</button>",
                 { "broken word: 'Marquées' in button 'Marquées'" } },
             { "a word cut to its first line",
                 "<div style='width:60px;overflow:hidden;display:-webkit-box;-webkit-box-orient:vertical;"
                 "-webkit-line-clamp:1;overflow-wrap:anywhere'>Transformations</div>",
                 {} },
             { "a hyphenated word broken at its hyphen", "<div style='width:60px'>Marque-page</div>", {} },
             { "a link longer than any line",
                 "<div style='width:120px;overflow-wrap:anywhere'>https://exemple.fr/un-chemin-vraiment-long</div>",
                 {} },
             { "a child wider than its parent", "<div style='width:100px'><div style='width:268px'>Large</div></div>",
                 { "wider than its parent: div 'Large' 268 in div 100" } },
             { "a child within its parent", "<div style='width:300px'><div style='width:268px'>Large</div></div>", {} },
             { "a child of a collapsed pane",
                 "<div style='width:0;overflow:hidden'><div style='width:268px'>Large</div></div>", {} },
             { "a scroll view's spacer in a parent of no size",
                 "<div style='width:0;height:0'><div style='width:268px;height:400px'></div></div>Texte", {} },
             { "a row of a sideways scroll view",
                 "<div style='width:100px;overflow-x:auto'><div style='width:268px'>Large</div></div>", {} },
             { "a menu placed below its button",
                 "<div style='position:relative;width:40px'><div style='position:absolute;top:30px;width:268px'>"
                 "Article</div>Menu</div>",
                 {} },
             { "a drawing scaled past its box",
                 "<div style='width:100px'><div style='width:100px;transform:scale(1.2)'>Curseur</div></div>", {} },
             { "dark text on light", "<div style='color:rgb(20,20,20)'>Lisible</div>", {} },
             { "white text on white", "<div style='color:white'>Blanc</div>",
                 { "unreadable: div 'Blanc' #ffffff on #ffffff" } },
             { "white text on a dark canvas", "<div style='color:white'>Blanc</div>", {}, "dark" },
             { "the dark scheme's own text", "<div>Texte</div>", {}, "dark" },
             { "a light menu in a dark window holding the window's text",
                 "<div style='color:white;width:200px'><div style='color-scheme:light;background:Canvas'>Article</div>"
                 "</div>",
                 { "unreadable: div 'Article' #ffffff on #ffffff" }, "dark" },
             { "a field's text the colour of its box",
                 "<label>Nom <input value='Léa' style='color:rgb(250,250,250);background:white'></label>",
                 { "unreadable: input #fafafa on #ffffff" } },
         }) {
        // The body goes into the URL unescaped, so a case must not contain a '#', which would
        // start the fragment and cut the page short; colours are therefore written as names or
        // rgb(). The zero margin removes the browser's default one, so that widths and offsets
        // count from the viewport's edge.
        page.browser().call("Page.navigate",
            { { "url",
                std::string("data:text/html;charset=utf-8,<html style='color-scheme:") + c.scheme
                    + "'><body style='margin:0'>" + c.body + "</body></html>" } },
            page.session());
        // Needs visible text in each case, which is why the spacer case adds "Texte" after its
        // empty boxes. A page that never gets there ends the whole test, while a wrong list below
        // only fails its own case and lets the next ones run.
        ASSERT_TRUE(page.waitFor("document.readyState === 'complete' && document.body.innerText.length > 0")) << c.name;
        EXPECT_EQ(page.layoutProblems(), c.problems) << c.name;
    }
}

} // namespace
} // namespace lumora::ui
