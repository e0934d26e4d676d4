/*
 * Checks the new-password screen at two levels. The plain tests call its rules,
 * canSaveReplacementPassword and passwordRecoveryMetrics, with tables of values. The fixture tests
 * draw the view over a real model and drive it through an inspector, then read the model's state
 * and the requests the loopback service received. The view and the tests share that one model, so
 * a flag set on it by hand shows on the screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountModelFixture.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/onboarding/PasswordRecoveryView.hpp"

// The screen a recovery link leads to, over a model that talks to the loopback authentication service.

namespace lumora::test {
namespace {

TEST(PasswordRecoveryRules, EightUserPerceivedCharactersAndNoChangeUnderWay)
{
    struct Row {
        char const* name;
        std::string password;
        bool busy;
        bool canSave;
    };
    std::string const decomposedE = "e\xCC\x81"; // e and a combining acute: one character
    // Seven of these make 21 bytes and 14 code points yet 7 characters, so a rule that counted
    // bytes or code points would wrongly accept them.
    std::string sevenDecomposed, eightDecomposed;
    for (int i = 0; i < 7; ++i)
        sevenDecomposed += decomposedE;
    eightDecomposed = sevenDecomposed + decomposedE;
    // Spaces count, the trailing one too: "12 34 5 " has five digits and three spaces. The last
    // row is long enough at ten characters, so only the busy flag can refuse it.
    for (auto const& row :
        { Row { "seven", "1234567", false, false }, Row { "eight with spaces", "12 34 5 ", false, true },
            Row { "eight accented letters", "éèêëàâîï", false, true },
            Row { "seven combined accents", sevenDecomposed, false, false },
            Row { "eight combined accents", eightDecomposed, false, true },
            Row { "eight while a change runs", "motdepasse", true, false } }) {
        EXPECT_EQ(canSaveReplacementPassword(row.password, row.busy), row.canSave) << row.name;
    }
}

TEST(PasswordRecoveryRules, CompactBelow760WideAnd620High)
{
    struct Row {
        ui::Size available;
        PasswordRecoveryMetrics metrics;
    };
    // Each limit is tried on both sides: 759 is compact and 760 is not, 619 is low and 620 is not.
    // Width decides the first two numbers and height the third alone, so 759x619 gets both
    // changes.
    for (auto const& row : { Row { { 759, 700 }, { 28, 24, 72 } }, Row { { 760, 700 }, { 64, 28, 72 } },
             Row { { 900, 619 }, { 64, 28, 20 } }, Row { { 900, 620 }, { 64, 28, 72 } },
             Row { { 759, 619 }, { 28, 24, 20 } } }) {
        EXPECT_EQ(passwordRecoveryMetrics(row.available), row.metrics)
            << row.available.width << "x" << row.available.height;
    }
}

class PasswordRecovery : public AccountModelTest {
protected:
    // The deleter does nothing because the fixture's model keeps ownership; deleting here would
    // free it twice. The graph takes this pointer, so it is declared first.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(PasswordRecoveryView {}).environmentObject(shared) };

    ui::Inspector screen(ui::Size size = { 900, 700 })
    {
        graph.update(size); // an inspector lays out again only what changed, not for a new size
        return ui::Inspector(graph, size);
    }
};

TEST_F(PasswordRecovery, TheWindowsSizeChoosesTheCompactLayout)
{
    auto compact = screen({ 759, 619 });
    EXPECT_EQ(compact.byId("heading").font().size, 24);
    EXPECT_EQ(compact.byId("spacer").node().spacing, 20);
    auto roomy = screen({ 760, 620 });
    EXPECT_EQ(roomy.byId("heading").font().size, 28);
    EXPECT_EQ(roomy.byId("spacer").node().spacing, 72);
}

// Return in the field is not gated by the view: the operation refuses a short password and sends nothing.
TEST_F(PasswordRecovery, ReturnWithThreeCharactersIsRefusedWithoutARequest)
{
    auto ui = screen();
    ui.byId("newPassword").type("abc");
    EXPECT_FALSE(ui.byId("savePassword").enabled());
    // The key is taken although the button is disabled, so the refusal below comes from the
    // operation itself.
    EXPECT_TRUE(ui.sendKey(ui::kReturn));
    EXPECT_EQ(*model->authorizationMessage, "Le nouveau mot de passe doit contenir au moins 8 caractères.");
    EXPECT_TRUE(peers.auth.requests().empty());
}

TEST_F(PasswordRecovery, AChangeUnderWayDisablesTheButtonAndReturnWaits)
{
    auto ui = screen();
    ui.byId("newPassword").type("motdepasse");
    EXPECT_TRUE(ui.byId("savePassword").enabled());
    // Set by hand, the flag stands for a running change without any request. The inspector already
    // open shows it at once.
    model->account().isAuthenticating = true;
    EXPECT_EQ(ui.byId("savePassword").text(), "Mise à jour…");
    EXPECT_FALSE(ui.byId("savePassword").enabled());
    EXPECT_THROW(ui.byId("savePassword").press(), ui::UiError);
    ui.byId("newPassword").focus();
    ui.sendKey(ui::kReturn);
    // The password is long enough, so a Return that got through would have sent a request, and a
    // refusal would have left a message. Neither happened.
    EXPECT_EQ(*model->authorizationMessage, std::nullopt);
    EXPECT_TRUE(peers.auth.requests().empty());
}

TEST_F(PasswordRecovery, ASavedPasswordReachesTheServiceAndEndsTheScreen)
{
    // The account has to be signed in first, since the new password is checked against this user
    // on the service.
    signInThroughModel();
    model->account().requiresPasswordUpdate = true;
    auto ui = screen();
    ui.byId("newPassword").type("éèêëàâîï");
    ui.byId("savePassword").press();
    settle();
    EXPECT_TRUE(peers.auth.acceptsPassword("ana@orvalin.test", "éèêëàâîï"));
    EXPECT_FALSE(*model->account().requiresPasswordUpdate);
    // The typed password must not stay in the field once it is saved.
    EXPECT_EQ(ui.byId("newPassword").value(), "");
}

} // namespace
} // namespace lumora::test
