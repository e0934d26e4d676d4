/*
 * Works the sign-in screen as a person would and checks three things: what the form shows, what
 * the model holds and which requests reached the loopback service. Inspectors come from one graph,
 * so typed text, mode and checkbox last from one helper call to the next within a test. A press or
 * Return that starts a request is followed by settle() before its result is read. The last test
 * goes through the main window instead, with a graph of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/MandatoryAccountView.hpp"
#include "ui/shell/ContentView.hpp"

// The sign-in form over the real model and the loopback authentication service, worked through the inspector as a
// person would: typing, pressing, Return.

namespace lumora::test {
namespace {

// Short helpers over one graph. Most of them take a new inspector per call, so a check sees the
// form as the last action left it.
class SignInForm : public AccountModelTest {
protected:
    // The tests begin where the model has finished restoring a session, so the flag is cleared by
    // hand.
    SignInForm() { model->account().isRestoringSession = false; }

    ui::Inspector inspect(ui::Size size = { 1180, 780 })
    {
        graph.update(size);
        return ui::Inspector(graph, size);
    }
    // For elements that may be absent: it looks through the whole tree and answers yes or no.
    bool shows(std::string const& id)
    {
        return inspect().exists([&](ui::Node const& n) { return n.id == id; });
    }
    // Typing replaces what a field held. Tests rely on it to go from a valid password to a short
    // one, and to fill in the form again for each row.
    void type(std::string const& email, std::string const& password)
    {
        auto ui = inspect();
        ui.byId("sign-in-email").type(email);
        ui.byId("sign-in-password").type(password);
    }
    void press(std::string const& id) { inspect().byId(id).press(); }
    // Sign-ins go to this path, so the count tells whether a press or a Return really sent one.
    std::size_t tokenRequests() { return requestsTo(peers.auth, "/auth/v1/token").size(); }
    std::string card() { return inspect().byId("sign-in-message").text(); }

    // The model stays owned by the fixture, hence the empty deleter. The graph is built from this
    // pointer and must come after it.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(MandatoryAccountView(false)).environmentObject(shared) };
};

TEST_F(SignInForm, CanSubmitTakesTheAddressAsTypedAndCountsWhatAPersonSees)
{
    struct Case {
        char const* name;
        char const* email;
        char const* password;
        bool expected;
    };
    // An "@" between spaces is enough for the address: nothing is trimmed and no domain is asked
    // for. The password needs eight characters as seen, so seven letters with combining accents
    // fail although they make 14 code points.
    for (auto const& c : {
             Case { "empty", "", "", false },
             Case { "no_at", "ana.orvalin.test", "motdepasse", false },
             Case { "at_with_spaces_untrimmed", "  @  ", "12345678", true },
             Case { "seven", "ana@orvalin.test", "1234567", false },
             Case { "eight", "ana@orvalin.test", "12345678", true },
             Case { "eight_precomposed_accents", "ana@orvalin.test", "éèêëàâäç", true },
             Case { "seven_decomposed_accents", "ana@orvalin.test", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
                 false },
             Case { "eight_decomposed_accents", "ana@orvalin.test",
                 "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", true },
         })
        EXPECT_EQ(MandatoryAccountView::canSubmit(c.email, c.password), c.expected) << c.name;
}

TEST_F(SignInForm, TheInlineErrorComesGoesWithValidInputOrAModeSwitchAndKeepsAnEarlierCard)
{
    // The card and the inline error are separate. A message from before shows whether the form's
    // own check leaves the card alone.
    model->account().authMessage = std::string("Message précédent");
    // Both fields are empty, so the form refuses by itself and shows its inline error.
    press("sign-in-submit");
    EXPECT_TRUE(shows("sign-in-inline-error"));
    EXPECT_EQ(card(), "Message précédent");
    EXPECT_EQ(tokenRequests(), 0u) << "nothing is sent";

    // "motdepas" has exactly eight characters, the shortest password the form takes.
    type("ana@orvalin.test", "motdepas");
    EXPECT_FALSE(shows("sign-in-inline-error")) << "gone without another press";
    // The failed attempt is remembered while the input is valid, so a password that is too short
    // again brings the error back without a press.
    inspect().byId("sign-in-password").type("court");
    EXPECT_TRUE(shows("sign-in-inline-error")) << "only a press or a mode change ends the attempt";

    press("sign-in-submit");
    EXPECT_TRUE(shows("sign-in-inline-error"));
    // The switch to the other mode ends the attempt: the input is as short as before, but the
    // error is gone.
    press("sign-in-switch");
    EXPECT_FALSE(shows("sign-in-inline-error"));
    EXPECT_EQ(card(), "Message précédent");
}

TEST_F(SignInForm, CreateModeKeepsFieldsAndCardAndChangesWhatTheFormOffers)
{
    type("ana@orvalin.test", "motdepasse");
    model->account().authMessage = std::string("Message précédent");
    EXPECT_TRUE(shows("sign-in-remember"));
    EXPECT_TRUE(shows("sign-in-sso"));
    // The tab and the switch link both change the mode. This test enters create mode by the tab
    // and leaves it by the link.
    press("sign-in-tab-create");

    auto ui = inspect();
    EXPECT_TRUE(ui.byId("sign-in-tab-create").selected());
    EXPECT_FALSE(ui.byId("sign-in-tab-signIn").selected());
    EXPECT_FALSE(shows("sign-in-remember"));
    EXPECT_FALSE(shows("sign-in-sso"));
    EXPECT_TRUE(shows("sign-in-hint"));
    EXPECT_EQ(ui.byId("sign-in-submit").accessibility().label, "Créer un compte");
    EXPECT_EQ(ui.byId("sign-in-email").value(), "ana@orvalin.test");
    EXPECT_EQ(ui.byId("sign-in-password").value(), "motdepasse");
    EXPECT_EQ(card(), "Message précédent");

    // In create mode the same button sends a sign-up. The message asks for a confirmation first,
    // so the form is still there for the switch below.
    press("sign-in-submit");
    settle();
    EXPECT_EQ(*model->account().authMessage,
        std::optional<std::string>("Compte créé. Confirmez votre adresse e-mail, puis connectez-vous."));
    ASSERT_EQ(requestsTo(peers.auth, "/auth/v1/signup").size(), 1u);

    press("sign-in-switch");
    EXPECT_EQ(inspect().byId("sign-in-submit").accessibility().label, "Se connecter");
}

TEST_F(SignInForm, SingleSignOnIsOfferedOnlyForAUsableDomainAndNotWhileBusy)
{
    struct Case {
        char const* name;
        char const* email;
        bool enabled;
    };
    // The domain needs a dot, and none of its labels may begin or end with a hyphen. The help text
    // changes together with the button and says what is missing.
    for (auto const& c : {
             Case { "no_at", "ana", false },
             Case { "no_dot", "ana@orvalin", false },
             Case { "leading_hyphen_label", "ana@-orvalin.test", false },
             Case { "trailing_hyphen_label", "ana@orvalin-.test", false },
             Case { "usable", "ana@orvalin.test", true },
         }) {
        // Written to the model instead of typed: the form reads the address from there, so the
        // button must follow.
        model->account().signInEmail = std::string(c.email);
        auto ui = inspect();
        auto sso = ui.byId("sign-in-sso");
        EXPECT_EQ(sso.enabled(), c.enabled) << c.name;
        EXPECT_EQ(sso.help(),
            c.enabled ? "Ouvre le fournisseur SAML de votre organisation"
                      : "Saisissez une adresse professionnelle associée à un domaine SSO")
            << c.name;
    }
    // The loop ended on the usable address, so the busy flag alone can disable the button here.
    model->account().isAuthenticating = true;
    EXPECT_FALSE(inspect().byId("sign-in-sso").enabled());
}

TEST_F(SignInForm, EachRefusalOfTheServiceShowsInTheCardAndKeepsTheAddress)
{
    struct Case {
        char const* name;
        int status;
        char const* body;
        std::string message;
    };
    auto const text = [](char const* key) { return localizedText(key, "fr"); };
    // A 422 shows the service's own words. A 429 with a known text gets a French explanation, and
    // one without text the general message from the catalogue. A 500 names its status. For a body
    // that is not JSON the wording is left open: the empty message in the row asks only for some
    // text.
    for (auto const& c : std::vector<Case> {
             { "unprocessable", 422, R"({"msg":"Mot de passe trop faible"})", "Mot de passe trop faible" },
             { "email_rate_limit", 429, R"({"msg":"Email rate limit exceeded"})",
                 "Trop d’e-mails de confirmation ont été envoyés. Patientez jusqu’à une heure, ou connectez-vous si "
                 "votre compte existe déjà." },
             { "rate_limit_without_text", 429, "{}", text("error.account.tooManyAttempts") },
             { "server_error", 500, "{}", "La connexion a échoué (HTTP 500)." },
             { "malformed_body", 200, "{ pas du json", "" },
         }) {
        // Drops the previous row's scripted answer, so the row gets its own alone.
        peers.auth.clearScripts();
        peers.auth.respondWith("/auth/v1/token", c.status, c.body);
        // Cleared for the same reason: a message found after settle() must come from this attempt.
        model->account().authMessage = std::nullopt;
        type("  ana@orvalin.test ", "motdepasse");
        press("sign-in-submit");
        settle();
        // Stops the test when there is no message, since the card is read next.
        ASSERT_TRUE(model->account().authMessage->has_value()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(card(), c.message) << c.name;
        } else {
            EXPECT_FALSE(card().empty()) << c.name;
        }
        // A resend belongs to an unconfirmed address; none of these refusals may offer it.
        EXPECT_FALSE(shows("sign-in-resend")) << c.name;
        // The spaces around the address must still be there: the field keeps what was typed,
        // whatever happens to the request.
        EXPECT_EQ(inspect().byId("sign-in-email").value(), "  ana@orvalin.test ") << c.name;
        EXPECT_FALSE(model->account().accountEmail->has_value()) << c.name;
    }
}

TEST_F(SignInForm, AnUnconfirmedAddressOffersAWorkingResend)
{
    // The false makes the user unconfirmed, so a correct password is still refused, with a reason
    // that offers the resend.
    peers.auth.addUser("ana@orvalin.test", "motdepasse", false);
    type("ana@orvalin.test", "motdepasse");
    press("sign-in-submit");
    settle();
    EXPECT_EQ(card(),
        "Votre adresse e-mail n’est pas encore confirmée. Ouvrez le lien de confirmation reçu par e-mail, puis "
        "réessayez.");
    press("sign-in-resend");
    settle();
    EXPECT_EQ(
        card(), "Nouvel e-mail de confirmation envoyé à ana@orvalin.test. Ouvrez le lien, puis reconnectez-vous.");
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/resend").size(), 1u);

    // The resend is part of the card: without a message both disappear.
    model->account().authMessage = std::nullopt;
    EXPECT_FALSE(shows("sign-in-resend")) << "no card, no resend";
}

TEST_F(SignInForm, WhileBusyTheSubmitWaitsAndReturnSendsNoSecondRequest)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    // Holds back the answer, so that the form can be examined while its request is under way.
    peers.auth.stall("/auth/v1/token");
    model->account().authMessage = std::string("Message précédent");
    type("ana@orvalin.test", "motdepasse");
    auto ui = inspect();
    ui.byId("sign-in-password").focus();
    ASSERT_TRUE(ui.sendKey(ui::kReturn));
    // The task needs this thread to run, while the request travels to the server in real time, so
    // the loop does both: it runs the executor, then sleeps. It ends with the first request and
    // gives up after 2000 rounds of 5 ms, about ten seconds.
    for (int round = 0; round < 2000 && tokenRequests() == 0; ++round) {
        executor.runUntilIdle(); // the sign-in task runs on the main actor
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(tokenRequests(), 1u);

    auto submit = ui.byId("sign-in-submit");
    EXPECT_FALSE(submit.enabled());
    // Only the visible text turns to the waiting message. The label for a screen reader still
    // names the action.
    EXPECT_EQ(submit.accessibility().label, "Se connecter");
    EXPECT_TRUE(ui.hasText("Veuillez patienter…"));
    EXPECT_EQ(card(), "Message précédent") << "the earlier card stays while the request runs";
    EXPECT_TRUE(ui.byId("sign-in-remember").enabled()) << "fields and the checkbox stay usable";
    // A second Return while the first request is still held. Its effect is counted only after the
    // release, when anything it had queued has had time to go out.
    ui.sendKey(ui::kReturn);

    // The held answer has to be let go before settle(), so the sign-in can finish and the button
    // come back.
    peers.auth.server().releaseStalls();
    settle();
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_FALSE(*model->account().isAuthenticating);
    EXPECT_TRUE(inspect().byId("sign-in-submit").enabled());
}

TEST_F(SignInForm, ReturnMovesFromTheAddressToThePasswordThenSignsIn)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    auto ui = inspect();
    ui.byId("sign-in-email").focus();
    ui.byId("sign-in-email").type("ana@orvalin.test");
    // The first Return only moves the focus, the second one signs in. Each must be reported as
    // handled, or the steps after it mean nothing.
    ASSERT_TRUE(ui.sendKey(ui::kReturn));
    EXPECT_TRUE(ui.byId("sign-in-password").focused());
    ui.byId("sign-in-password").type("motdepasse");
    ui.byId("sign-in-remember").press(); // unchecked: the session is not kept for the next start
    ASSERT_TRUE(inspect().sendKey(ui::kReturn));
    settle();
    EXPECT_EQ(*model->account().accountEmail, std::optional<std::string>("ana@orvalin.test"));
    // An optional holding false, not an empty one: the unchecked box has to be written down, not
    // merely left unset.
    EXPECT_EQ(peers.defaults.boolForKey("lumora.remember-session"), std::optional<bool>(false));
}

TEST_F(SignInForm, TheEyeShowsThePasswordAndKeepsIt)
{
    type("ana@orvalin.test", "motdepasse");
    auto ui = inspect();
    EXPECT_EQ(ui.byId("sign-in-password").kind(), ui::NodeKind::secureField);
    EXPECT_EQ(ui.byId("sign-in-eye").accessibility().label, "Afficher le mot de passe");
    press("sign-in-eye");
    // The field changes its kind but keeps its id and its text. The inspector taken before the
    // press sees the change, as both read the same graph.
    EXPECT_EQ(ui.byId("sign-in-password").kind(), ui::NodeKind::textField);
    EXPECT_EQ(ui.byId("sign-in-password").value(), "motdepasse");
    EXPECT_EQ(ui.byId("sign-in-eye").accessibility().label, "Masquer le mot de passe");
    press("sign-in-eye");
    EXPECT_EQ(inspect().byId("sign-in-password").kind(), ui::NodeKind::secureField);
}

TEST_F(SignInForm, TheLegalLinksAndTheRecoveryGoThroughTheModel)
{
    press("sign-in-terms");
    press("sign-in-privacy");
    // The fixture records the addresses the model was asked to open, in the order of the presses.
    EXPECT_EQ(openedURLs,
        (std::vector<std::string> { "https://orvalin.app/conditions", "https://orvalin.app/confidentialite" }));
    // The recovery takes the address from the model, so the test can set it there without typing.
    model->account().signInEmail = std::string("ana@orvalin.test");
    press("sign-in-forgot");
    settle();
    EXPECT_EQ(card(), "E-mail de récupération envoyé.");
}

TEST_F(SignInForm, MarkupInAMessageIsShownAsText)
{
    model->account().authMessage = std::string("<b>gras</b> & <script>x</script>");
    // The text comes back character for character: the tags are not interpreted, removed or shown
    // as entities.
    EXPECT_EQ(card(), "<b>gras</b> & <script>x</script>");
}

// Through the main window's gate: a sign-out builds the screen anew, from its defaults.
// Texts of the form that read as French: accents, or words no English text of the form uses.
std::vector<std::string> frenchTexts(ui::Inspector& ui)
{
    // Gathers the texts of every node, both shown and spoken, and returns the ones that look
    // French. Returning the texts instead of a yes or no lets a failed comparison print them.
    std::vector<std::string> found;
    // Looks for pieces of text, and case matters: "Créer un compte" is caught by its "é" and again
    // by "compte".
    auto const french = [](std::string const& text) {
        for (char const* mark :
            { "é", "è", "à", "ç", "ê", "vous", "votre", "Vos ", "compte", "Se connecter", "passe" }) {
            if (text.find(mark) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    for (auto const& ref : ui.all([](ui::Node const&) { return true; })) {
        auto const& node = ref.node();
        // Either may be empty, which does no harm: an empty string contains none of the marks.
        std::vector<std::string> texts { node.placeholder, node.help };
        for (auto const& run : node.runs) {
            texts.push_back(run.text);
        }
        // Label and hint are optional. The first star follows the pointer, the second opens the
        // optional, so an unset one has to be skipped.
        for (auto const* spoken : { &node.accessibility.label, &node.accessibility.hint }) {
            if (*spoken) {
                texts.push_back(**spoken);
            }
        }
        for (auto const& text : texts) {
            if (french(text)) {
                found.push_back(text);
            }
        }
    }
    return found;
}

TEST_F(SignInForm, InEnglishTheFormShowsAndSaysNothingInFrench)
{
    // Set before the first inspector is taken, so every text below is drawn in English.
    LanguageOverrideBox::shared().setStored("en");
    // An unconfirmed user, since that card brings the longest message and the resend button into
    // view.
    peers.auth.addUser("ana@orvalin.test", "motdepasse", false);
    // No "@" and five characters: the form refuses this itself, which brings up the inline error.
    type("ana", "court");
    press("sign-in-submit"); // the inline error
    auto signIn = inspect();
    EXPECT_TRUE(signIn.exists([](ui::Node const& n) { return n.id == "sign-in-inline-error"; }));
    EXPECT_EQ(frenchTexts(signIn), std::vector<std::string> {}) << "sign-in with its inline error";

    type("ana@orvalin.test", "motdepasse");
    press("sign-in-submit");
    settle();
    EXPECT_TRUE(shows("sign-in-resend"));
    auto unconfirmed = inspect();
    EXPECT_EQ(frenchTexts(unconfirmed), std::vector<std::string> {}) << "the unconfirmed address's card";

    press("sign-in-resend");
    settle();
    EXPECT_EQ(card(), "A new confirmation e-mail was sent to ana@orvalin.test. Open the link, then sign in again.");

    // From the sign-in form with its card to create mode, whose button and hint have texts of
    // their own.
    press("sign-in-switch");
    auto create = inspect();
    EXPECT_EQ(create.byId("sign-in-submit").accessibility().label, "Create an account");
    EXPECT_EQ(frenchTexts(create), std::vector<std::string> {}) << "create mode";
    // The override outlives the fixture, and the other tests here expect French.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST_F(SignInForm, AfterASignOutTheScreenStartsFromItsDefaultsAgain)
{
    // With onboarding already complete, the account is what decides in this test whether the
    // window shows the sign-in screen.
    model->onboarding().hasCompletedOnboarding = true;
    // The window reads its preferences from the fixture's defaults. They are passed as a plain
    // pointer, so the fixture keeps owning them.
    ui::ViewGraph window { ui::View(ContentView {})
                               .environmentObject(shared)
                               .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)) };
    // Does for the window what the fixture's inspect() does for the form, at the same size.
    auto const inspectWindow = [&] {
        window.update({ 1180, 780 });
        return ui::Inspector(window, { 1180, 780 });
    };
    // Moves two things away from their defaults, the checkbox and the mode, so that a screen that
    // kept its state would show it at the end.
    inspectWindow().byId("sign-in-remember").press();
    inspectWindow().byId("sign-in-tab-create").press();
    // Create mode has no checkbox, so its absence proves that the switch worked.
    EXPECT_FALSE(inspectWindow().exists([](ui::Node const& n) { return n.id == "sign-in-remember"; }));
    signInThroughModel();
    // This also draws the window while signed in, so the sign-in screen really leaves the graph
    // before the sign-out brings it back.
    EXPECT_FALSE(inspectWindow().exists([](ui::Node const& n) { return n.id == "sign-in-screen"; }));
    model->account().signOut();
    auto ui = inspectWindow();
    // Back in sign-in mode with the box checked: nothing of the first screen's state has come
    // over.
    EXPECT_TRUE(ui.byId("sign-in-tab-signIn").selected());
    EXPECT_TRUE(ui.byId("sign-in-remember").isOn());
}

} // namespace
} // namespace lumora::test
