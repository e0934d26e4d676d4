#include <gtest/gtest.h>

#include <string>

#include "insertion/InsertionState.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// Rewriting the scratchpad's note through the transform menu of the served main window in headless Chromium: the
// request goes to the loopback backend with the signed-in session, and its answer replaces the note's text.

namespace lumora::test {
namespace {

class ScratchpadPolishServed : public ServedMainWindow {
protected:
    void prepare() override
    {
        model->selectSection(Section::scratchpad);
        model->library().reconcileScratchpadNotes();
        model->library().setScratchpadText("Un brouillon bien trop long pour ce qu’il veut dire.");
        peers.backend.setPolishedText("Un brouillon concis.");
    }
};

TEST_F(ScratchpadPolishServed, ConciseAnswersFromTheBackendAndReplacesTheText)
{
    auto& page = open(1180, 780);
    auto const item = "button" + byId("transform-concise");
    ASSERT_TRUE(page.waitFor("lumora.node(\"" + item + "\") !== null"));
    auto const menu = "lumora.node(\"" + item + "\").closest('details')";
    page.clickOn(menu + ".querySelector('summary')", "the transform menu");
    ASSERT_TRUE(page.waitFor(menu + ".open"));
    // The item is chosen by keyboard: the open menu's list is drawn under the controls that follow it.
    page.evaluate("lumora.node(\"" + item + "\").focus()");
    page.pressKey("Enter", 13, 0, "\r");

    ASSERT_TRUE(served.eventually([&] { return *model->library().scratchpad == "Un brouillon concis."; }))
        << onMain(executor, [&] { return *model->operationMessage; }).value_or("");
    auto const polish = requestsTo(peers.backend, "/api/polish");
    ASSERT_EQ(polish.size(), 1u);
    EXPECT_NE(polish.front().body.find("Un brouillon bien trop long"), std::string::npos);
    EXPECT_TRUE(page.waitFor("lumora.node('textarea').value === 'Un brouillon concis.'"));
    EXPECT_TRUE(
        served.eventually([&] { return savedLibrary()["scratchpadNotes"][0]["text"] == "Un brouillon concis."; }));
}

} // namespace
} // namespace lumora::test
