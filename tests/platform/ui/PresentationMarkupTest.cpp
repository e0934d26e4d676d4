#include <gtest/gtest.h>

#include <string>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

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
        auto const html = renderHtml(root);
        auto const closed = html.find("</button>");
        auto const dialog = html.find("role=\"dialog\"");
        ASSERT_NE(dialog, std::string::npos) << html;
        EXPECT_LT(closed, dialog) << html;
        EXPECT_EQ(occurrences(html, "<button"), 3u) << html;
        EXPECT_EQ(occurrences(html, "data-node=\"" + root.identity + "\""), 1u)
            << "one element stands for the node: " << html;
    }
}

} // namespace
} // namespace lumora::ui
