#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ChromiumPipe.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::ui {
namespace {

std::size_t occurrences(std::string const& text, std::string const& piece)
{
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A browser takes a button out of the button that holds it, so a dialog written inside the button that shows it
// lost its own buttons: it follows the button, both in one box that stands for the node.
TEST(PresentationMarkup, AButtonsDialogFollowsItWithItsButtons)
{
    for (bool modified : { false, true }) {
        auto face = button(
            "Supprimer la note", [] {}, ButtonRole::destructive)
                        .confirmationDialog("Supprimer ?", Binding<bool>::constant(true),
                            { button(
                                  "Supprimer", [] {}, ButtonRole::destructive),
                                button("Annuler", [] {}) })
                        .id("remove");
        ViewGraph graph { modified ? face.padding(4) : face };
        auto const& root = graph.update({ 300, 200 });
        NodeIds ids;
        auto const html = renderHtml(root, ids);
        auto const closed = html.find("</button>");
        auto const dialog = html.find("role=\"dialog\"");
        ASSERT_NE(dialog, std::string::npos) << html;
        EXPECT_LT(closed, dialog) << html;
        EXPECT_EQ(occurrences(html, "<button"), 3u) << html;
        EXPECT_EQ(occurrences(html, "data-node=\"" + ids.of(root.identity) + "\""), 1u)
            << "one element stands for the node: " << html;
    }
}

// An alert over a window drawn for the dark scheme was white text on a white panel, its button white on white.
TEST(PresentationMarkup, AnAlertsTextsStandOutFromItsPanelInEitherScheme)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    test::TemporaryFolder profile;
    testing::BrowserPage page(*chromium, profile.path().string(), "about:blank");
    for (auto scheme : { ColorScheme::light, ColorScheme::dark }) {
        auto const name = scheme == ColorScheme::dark ? "dark" : "light";
        // As the main window has it: the window's own texts coloured inside, the alert outside.
        auto window = column({ text("Fenêtre") })
                          .foreground(scheme == ColorScheme::dark ? Color::white() : Color::black())
                          .alert("Attention", Binding<bool>::constant(true), { button("OK", [] {}) }, "Le message.")
                          .environment(env::colorScheme, scheme);
        ViewGraph graph { window };
        auto const html = renderHtml(graph.update({ 400, 300 }));
        page.evaluate("document.body.innerHTML = " + nlohmann::json(html).dump());
        ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog] button') !== null")) << name;
        // The lightness of each text's colour and of the panel's background, 0 to 1.
        auto const lightness = page.evaluate(R"(
            (() => {
              const dialog = lumora.node('[role=dialog]');
              const level = c => { const [r, g, b] = c.match(/[\d.]+/g).map(Number); return (r + g + b) / 765; };
              const panel = level(getComputedStyle(dialog.firstElementChild).backgroundColor);
              return [panel, ...['strong', 'p', 'button'].map(s => level(getComputedStyle(dialog.querySelector(s)).color))];
            })())");
        ASSERT_EQ(lightness.size(), 4u) << name;
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_GT(std::abs(lightness[i].get<double>() - lightness[0].get<double>()), 0.5)
                << name << ": text " << i << " on its panel: " << lightness.dump();
    }
}

} // namespace
} // namespace lumora::ui
