#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "library/LibraryState.hpp"
#include "teams/InvitationLink.hpp"

#include <algorithm>

namespace lumora::test {
namespace {

constexpr char const* joined = "CCCCCCCC-0000-4000-8000-000000000003";
constexpr char const* other = "DDDDDDDD-0000-4000-8000-000000000004";

// --- Links and the prompt -------------------------------------------------------------------------

TEST(InvitationLink, ParsesOnlyInviteLinksWithATokenAndMarksClaims)
{
    struct Case {
        char const* url;
        std::optional<InvitationLink> expected;
    };
    std::vector<Case> const cases {
        { "lumora://invite?token=%20abc%0A", InvitationLink { "abc", std::nullopt, std::nullopt } },
        { "lumora://invite?token=t&workspace=&workspace_name=Orvalin%20Lab&name=x&invited_by=Ana",
            InvitationLink { "t", "Orvalin Lab", "Ana" } },
        { "lumora://invite?token=abc%2541&workspace_name=50%2525%20Lab", // decoded once
            InvitationLink { "abc%41", "50%25 Lab", std::nullopt } },
        { "lumora://invite?token=%20%20", std::nullopt },
        { "lumora://invite?name=x", std::nullopt },
        { "lumora://invite?token=t#frag", std::nullopt },
        { "https://invite?token=t", std::nullopt },
        { "lumora://auth/callback?token=t", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(parseInvitationLink(c.url), c.expected) << c.url;
    }
    EXPECT_EQ(invitationPromptMessage(std::nullopt, std::nullopt),
        "Voulez-vous accepter cette invitation d’équipe ? "
        "Le dictionnaire et les snippets partagés de cet espace seront ajoutés à votre bibliothèque.");
    EXPECT_EQ(invitationPromptMessage("Lab", "Ana"),
        "Voulez-vous rejoindre l’espace « Lab » (d’après le lien) ? Invitation envoyée par Ana (d’après le lien). "
        "Le dictionnaire et les snippets partagés de cet espace seront ajoutés à votre bibliothèque.");
}

// --- Acceptance -----------------------------------------------------------------------------------

class InvitationTest : public AccountModelTest {
protected:
    void signIn()
    {
        storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
    }
};

TEST_F(InvitationTest, ALinkWhileSignedInAsksForConfirmation)
{
    signIn();
    model->account().handleInvitationLink("lumora://invite?token=jeton&workspace=Lab&from=Ana");
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "jeton");
    EXPECT_EQ(*model->account().pendingInvitationWorkspaceName, "Lab");
    EXPECT_EQ(*model->account().pendingInvitationIssuer, "Ana");
    EXPECT_EQ(*model->selectedSection, Section::team);
    EXPECT_TRUE(*model->account().pendingTeamInvitationConfirmation);
    EXPECT_TRUE(peers.backend.requests().empty());
}

TEST_F(InvitationTest, ALinkWhileSignedOutKeepsTheTokenWithoutAPrompt)
{
    model->account().handleInvitationLink("lumora://invite?token=jeton");
    EXPECT_FALSE(*model->account().pendingTeamInvitationConfirmation);
    EXPECT_EQ(*model->authorizationMessage, "Connectez-vous avec l’adresse invitée pour rejoindre l’espace.");
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "jeton");

    // Accepting while still signed out fails without losing the token.
    model->account().acceptInvitation();
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Connectez-vous pour gérer une équipe.");
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "jeton");
}

TEST_F(InvitationTest, AcceptingJoinsTheBackendsWorkspaceAndRefreshes)
{
    signIn();
    peers.backend.acceptInvitationToken("jeton", joined);
    peers.backend.setMe(nlohmann::json { { "memberships",
                                             { { { "role", "member" }, { "workspace_id", joined },
                                                 { "workspaces", { { "id", joined }, { "name", "Lab" } } } } } } }
                            .dump());
    model->account().selectedWorkspaceID = *UUID::parse(other);
    model->account().handleInvitationLink("lumora://invite?token=jeton&workspace=Autre%20nom");
    model->account().invitationAcceptanceToken = std::string("  jeton\n");
    model->account().acceptInvitation();
    EXPECT_FALSE(*model->account().pendingTeamInvitationConfirmation);
    settle();
    EXPECT_EQ(nlohmann::json::parse(requestsTo(peers.backend, "/api/team-invite-accept").at(0).body)["token"], "jeton");
    EXPECT_EQ(*model->account().selectedWorkspaceID, *UUID::parse(joined));
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "");
    EXPECT_FALSE(model->account().pendingInvitationWorkspaceName->has_value());
    EXPECT_EQ(model->account().memberships->size(), 1u);
    EXPECT_EQ(requestsTo(peers.backend, "/api/team-snippets").size(), 1u) << "the joined workspace's data load";
    EXPECT_EQ(*model->account().teamMessage, "Vous avez rejoint l’espace.");
}

TEST_F(InvitationTest, ARefusedTokenKeepsTheLinkDetails)
{
    signIn();
    model->account().handleInvitationLink("lumora://invite?token=inconnu&workspace=Lab");
    model->account().acceptInvitation();
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Le service équipe est indisponible.");
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "inconnu");
    EXPECT_EQ(*model->account().pendingInvitationWorkspaceName, "Lab");
}

TEST_F(InvitationTest, BlankTokensSendNothingAndDecliningClearsEverything)
{
    signIn();
    model->account().invitationAcceptanceToken = std::string(" \n");
    model->account().acceptInvitation();
    EXPECT_EQ(*model->account().teamMessage, "Collez un jeton ou ouvrez un lien d’invitation.");

    model->account().handleInvitationLink("lumora://invite?token=jeton&workspace=Lab&issuer=Ana");
    model->account().declineInvitation();
    settle();
    EXPECT_FALSE(*model->account().pendingTeamInvitationConfirmation);
    EXPECT_FALSE(model->account().pendingInvitationWorkspaceName->has_value());
    EXPECT_FALSE(model->account().pendingInvitationIssuer->has_value());
    EXPECT_EQ(*model->account().invitationAcceptanceToken, "");
    EXPECT_EQ(*model->account().teamMessage, "Invitation ignorée.");
    EXPECT_TRUE(peers.backend.requests().empty());
}

// --- Shared snippets ------------------------------------------------------------------------------

TEST_F(InvitationTest, PersonalSnippetsOverrideSharedOnesThatFitTheLanguage)
{
    auto shared = [](char const* trigger, char const* language) {
        return TeamSnippet { UUID::random(), trigger, std::string("partagé ") + language, language };
    };
    model->library().languageMode = LanguageMode::french; // dictates in fr-FR
    model->account().teamSnippets = std::vector {
        shared("signature", "fr"), shared("adresse", "FR"), shared("regional", "fr-FR"), shared("partout", "auto"),
        shared("vide", ""), shared("english", "en"), shared("Partout", "fr"), // the later duplicate wins
    };
    model->library().snippets = std::vector {
        Snippet { UUID::random(), "Signature", "perso" },
    };
    auto merged = model->account().dictationSnippets();
    std::map<std::string, std::string> byTrigger;
    for (auto const& snippet : merged) {
        byTrigger[snippet.trigger] = snippet.content;
    }
    EXPECT_EQ(byTrigger,
        (std::map<std::string, std::string> { { "Signature", "perso" }, { "adresse", "partagé FR" },
            { "Partout", "partagé fr" }, { "regional", "partagé fr-FR" }, { "vide", "partagé " } }));

    model->library().languageMode = LanguageMode::detect;
    byTrigger.clear();
    for (auto const& snippet : model->account().dictationSnippets()) {
        byTrigger[snippet.trigger] = snippet.content;
    }
    EXPECT_EQ(byTrigger,
        (std::map<std::string, std::string> {
            { "Signature", "perso" }, { "partout", "partagé auto" }, { "vide", "partagé " } }));
}

} // namespace
} // namespace lumora::test
