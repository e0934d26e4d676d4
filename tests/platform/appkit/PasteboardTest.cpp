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
    EXPECT_TRUE(pasteboard.setString("<b>bonjour</b>", htmlType));
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_EQ(pasteboard.string(), "bonjour");
    EXPECT_EQ(pasteboard.string(htmlType), "<b>bonjour</b>");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string> { plainTextType, htmlType })) << "in the order set";
    EXPECT_EQ(pasteboard.pasteboardItems().size(), 1U) << "both types went to the first item";

    EXPECT_FALSE(pasteboard.setString("x", "")) << "a type is needed";
    EXPECT_EQ(pasteboard.changeCount(), 2);

    EXPECT_EQ(pasteboard.clearContents(), 3);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_EQ(announced, 3);
}

TEST(PasteboardTest, SeveralItemsWithSeveralTypesArriveInOneWrite)
{
    Pasteboard pasteboard;
    int announced = 0;
    auto const watch = pasteboard.changed().connect([&] { ++announced; });
    PasteboardItem rich;
    rich.setString("original");
    rich.setData("{\\rtf1 original}", rtfType);
    rich.addUnreadableType("com.example.private");
    PasteboardItem second;
    second.setString("deuxième");

    EXPECT_TRUE(pasteboard.writeObjects({ rich, second }));
    EXPECT_EQ(announced, 1) << "one write, one change";
    ASSERT_EQ(pasteboard.pasteboardItems().size(), 2U);
    auto const& first = pasteboard.pasteboardItems()[0];
    EXPECT_EQ(first.types(), (std::vector<std::string> { plainTextType, rtfType, "com.example.private" }));
    EXPECT_EQ(first.data(rtfType), "{\\rtf1 original}");
    EXPECT_EQ(first.data("com.example.private"), std::nullopt) << "listed, but its data cannot be read";
    EXPECT_EQ(pasteboard.pasteboardItems()[1].data(plainTextType), "deuxième");
    EXPECT_EQ(pasteboard.string(), "original") << "plain reads look at the first item";

    EXPECT_FALSE(pasteboard.writeObjects({}));
    EXPECT_EQ(announced, 1);
}

TEST(PasteboardTest, ARefusedStringChangesNothing)
{
    Pasteboard pasteboard;
    pasteboard.setString("avant");
    pasteboard.setAcceptsStrings(false);
    EXPECT_FALSE(pasteboard.setString("dictée"));
    EXPECT_EQ(pasteboard.string(), "avant");
    EXPECT_EQ(pasteboard.changeCount(), 1);
    pasteboard.setAcceptsStrings(true);
    EXPECT_TRUE(pasteboard.setString("dictée"));
}

TEST(PasteboardTest, FetchesAreReportedOnlyWhileAReporterIsHeld)
{
    Pasteboard pasteboard;
    using Fetch = std::pair<std::int64_t, std::optional<ProcessIdentifier>>;
    std::vector<Fetch> fetched;
    auto const watch = pasteboard.fetched().connect(
        [&](std::int64_t count, std::optional<ProcessIdentifier> reader) { fetched.emplace_back(count, reader); });
    EXPECT_FALSE(pasteboard.reportsFetches());
    {
        auto clipboard = pasteboard.reportFetches();
        auto keyboard = pasteboard.reportFetches();
        auto moved = std::move(clipboard);
        clipboard.report(1, 41); // moved from: reports nothing
        moved.report(2, 42);
        moved.report(3, std::nullopt);
        keyboard = {};
        EXPECT_TRUE(pasteboard.reportsFetches()) << "one reporter is still held";
    }
    EXPECT_FALSE(pasteboard.reportsFetches());
    EXPECT_EQ(fetched, (std::vector<Fetch> { { 2, 42 }, { 3, std::nullopt } }));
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

TEST(PasteboardTest, WhatAnotherApplicationHoldsIsReadOnceWhenAskedForAndNeverShown)
{
    Pasteboard pasteboard;
    ui::ViewGraph graph(PasteboardView { &pasteboard });
    ui::Inspector page(graph);
    PasteboardItem secret;
    secret.setString("mot de passe");
    int reads = 0;
    auto const before = pasteboard.changeCount();
    pasteboard.takeContentsFrom([&] {
        ++reads;
        return std::vector { secret };
    });
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_TRUE(page.hasText("Rien n'a encore été copié."));
    EXPECT_EQ(reads, 0) << "nothing asked for it yet";

    auto const saved = pasteboard.pasteboardItems(); // as before a paste
    EXPECT_EQ(pasteboard.string(), "mot de passe");
    EXPECT_EQ(reads, 1) << "once for the change";
    pasteboard.clearContents();
    pasteboard.setString("dictée");
    EXPECT_EQ(page.byId("pasteboard-text").text(), "dictée");
    pasteboard.clearContents();
    pasteboard.writeObjects(saved);
    EXPECT_FALSE(page.hasText("mot de passe")) << "written back, it is still another application's";
}

} // namespace
} // namespace lumora::appkit
