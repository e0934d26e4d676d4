#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChromiumPipe.hpp"
#include "support/TemporaryFolder.hpp"

// The page tests' layout probe finds what a person would see as broken, and only that.

namespace lumora::ui {
namespace {

TEST(LayoutProbe, FindsOverlapsAndSidewaysScrollingButNotWhatNobodySees)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    test::TemporaryFolder profile;
    testing::BrowserPage page(*chromium, profile.path().string(), "about:blank");
    page.setViewport(400, 300);

    std::string const at = "position:absolute;top:60px;width:100px;height:30px;";
    struct Case {
        char const* name;
        std::string body;
        std::vector<std::string> problems;
    };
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
         }) {
        page.browser().call("Page.navigate",
            { { "url", "data:text/html;charset=utf-8,<body style='margin:0'>" + c.body + "</body>" } }, page.session());
        ASSERT_TRUE(page.waitFor("document.readyState === 'complete' && document.body.innerText.length > 0")) << c.name;
        EXPECT_EQ(page.layoutProblems(), c.problems) << c.name;
    }
}

} // namespace
} // namespace lumora::ui
