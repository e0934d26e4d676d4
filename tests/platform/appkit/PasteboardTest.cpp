#include <gtest/gtest.h>

#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/PasteboardView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"

namespace lumora::appkit {
namespace {

TEST(PasteboardTest, EveryChangeGrowsTheCountAndIsAnnounced)
{
    Pasteboard pasteboard;
    int announced = 0;
    auto const watch = pasteboard.changed().connect([&] { ++announced; });
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_TRUE(pasteboard.types().empty());

    EXPECT_TRUE(pasteboard.setString("bonjour"));
    EXPECT_TRUE(pasteboard.setString("<b>bonjour</b>", "public.html"));
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_EQ(pasteboard.string(), "bonjour");
    EXPECT_EQ(pasteboard.string("public.html"), "<b>bonjour</b>");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string> { "public.html", plainTextType }));

    EXPECT_FALSE(pasteboard.setString("x", "")) << "a type is needed";
    EXPECT_EQ(pasteboard.changeCount(), 2);

    EXPECT_EQ(pasteboard.clearContents(), 3);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_EQ(announced, 3);
}

TEST(PasteboardTest, RestoringASnapshotPutsEveryTypeBackAsANewChange)
{
    Pasteboard pasteboard;
    pasteboard.setString("original");
    pasteboard.setString("{\\rtf1 original}", "public.rtf");
    auto const saved = pasteboard.snapshot();

    // A paste through the pasteboard borrows it.
    pasteboard.clearContents();
    pasteboard.setString("dictée");
    pasteboard.restore(saved);

    EXPECT_EQ(pasteboard.string(), "original");
    EXPECT_EQ(pasteboard.string("public.rtf"), "{\\rtf1 original}");
    EXPECT_EQ(pasteboard.changeCount(), saved.changeCount + 3) << "a restore is a change others must see";

    pasteboard.restore(Pasteboard::Snapshot {});
    EXPECT_TRUE(pasteboard.types().empty());
}

TEST(PasteboardTest, ThePageShowsTheTextLastCopied)
{
    Pasteboard pasteboard;
    ui::ViewGraph graph(PasteboardView { &pasteboard });
    ui::Inspector page(graph);
    EXPECT_TRUE(page.hasText("Rien n'a encore été copié."));

    pasteboard.setString("texte dicté à reprendre");
    EXPECT_EQ(page.byId("pasteboard-text").text(), "texte dicté à reprendre");
    pasteboard.setString("<p>seulement du HTML</p>", "public.html");
    EXPECT_EQ(page.byId("pasteboard-text").text(), "texte dicté à reprendre");
    pasteboard.clearContents();
    EXPECT_TRUE(page.hasText("Rien n'a encore été copié."));
}

} // namespace
} // namespace lumora::appkit
