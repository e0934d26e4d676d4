/*
 * These tests find nodes by id or text through the inspector, then type, press or select as the
 * page allows. What follows is read back from the page, the model's account, the stored defaults,
 * the pasteboard and the requests the backend recorded. An action that may reach the backend is
 * followed by settle() before its effects are read, while checks placed before settle() are about
 * what must happen at once. The model can also be changed directly, and the page is expected to
 * follow without being rebuilt by the test. Expected texts are French, except where the role label
 * test switches the language.
 */
#include <gtest/gtest.h>

#include "account/SyncEngine.hpp"
#include "platform/ui/Key.hpp"
#include "ui/pages/team/TeamRoleLabel.hpp"
#include "ui/pages/team/TeamSheets.hpp"
#include "ui/team/TeamPageFixture.hpp"

// The Team page's frame, categories, workspace section, provisioning and sheets, worked as a person would over the
// real model and the loopback backend.

namespace lumora::test {
namespace {

using Category = ProductPages::Team::Category;

// Reads the tags rather than the titles, so the result does not depend on the language. The tags
// stay in the switcher's order, so comparing the vectors checks order as well as presence.
std::vector<std::string> categoryOptions(ui::Inspector& ui)
{
    std::vector<std::string> tags;
    for (auto const& option : ui.byId("team-category").node().options)
        tags.push_back(option.tag);
    return tags;
}

TEST_F(TeamPageTest, TheStoredCategoryResolvesAgainstTheRole)
{
    struct Case {
        char const* name;
        char const* stored;
        char const* role;
        char const* shown; // the switcher's selection
        char const* panel; // a panel only that category shows
    };
    // A stored value may be the raw tag or the French title, but "Members" is neither and falls
    // back to the overview. The last two cases separate matching from permission: "administration"
    // is a valid tag, yet a member still gets the overview, while an IT admin gets the category.
    for (auto const& c : {
             Case { "nothing stored", "", "owner", "overview", "team-active-workspace" },
             Case { "raw value", "members", "owner", "members", "team-members" },
             Case { "French title", "Membres", "member", "members", "team-members" },
             Case { "other case", "Members", "owner", "overview", "team-active-workspace" },
             Case { "unknown", "<b>équipe</b>", "owner", "overview", "team-active-workspace" },
             Case { "administration for a member", "administration", "member", "overview", "team-active-workspace" },
             Case { "administration for an IT admin", "Administration", "it_admin", "administration", "team-policy" },
         }) {
        SCOPED_TRACE(c.name);
        setRole(c.role);
        showCategory(c.stored);
        EXPECT_EQ(ui->byId("team-category").value(), c.shown);
        EXPECT_TRUE(shows(c.panel));
        // The stored text is compared as it was written: "Membres" selects "members" on the page
        // but must still read "Membres" in the defaults.
        EXPECT_EQ(peers.defaults.stringForKey("ui.team.category"), c.stored) << "resolving never rewrites";
    }
    setRole("member");
    EXPECT_EQ(categoryOptions(*ui), (std::vector<std::string> { "overview", "resources", "members" }));
    setRole("admin");
    EXPECT_EQ(
        categoryOptions(*ui), (std::vector<std::string> { "overview", "resources", "members", "administration" }));
    // A choice made in the switcher is written to the defaults as a tag, unlike the resolving
    // above, which leaves them alone.
    ui->byId("team-category").select("resources");
    EXPECT_EQ(peers.defaults.stringForKey("ui.team.category"), "resources");
    EXPECT_TRUE(shows("team-dictionary"));
    EXPECT_TRUE(shows("team-snippets"));
}

TEST_F(TeamPageTest, AdministrationPanelsFollowTheRoleAndThePolicy)
{
    showCategory("administration");
    // Probes the ids in a fixed order and looks at the page afresh on each call. The result
    // therefore tells which panels exist, not where they stand; the frame comparisons at the end
    // cover their order.
    auto const panels = [&] {
        std::vector<std::string> shown;
        for (auto const* id : { "team-policy", "team-scim", "team-usage", "team-audit" }) {
            if (shows(id))
                shown.push_back(id);
        }
        return shown;
    };
    struct Case {
        char const* role;
        bool hideUsage;
        std::vector<std::string> panels;
    };
    // The second case loses provisioning through the role, the third loses usage through the
    // policy. An owner is used for the third so that the role cannot be what hides the panel.
    for (auto const& c : {
             Case { "owner", false, { "team-policy", "team-scim", "team-usage", "team-audit" } },
             Case { "admin", false, { "team-policy", "team-usage", "team-audit" } },
             Case { "owner", true, { "team-policy", "team-scim", "team-audit" } },
         }) {
        setRole(c.role);
        // A fresh policy per case leaves the usage flag as the one setting the test touches. The
        // category is not chosen again, so the open page has to react to the new role and policy
        // by itself.
        TeamPolicy policy;
        policy.hideUsageDashboard = c.hideUsage;
        model->account().teamPolicy = policy;
        EXPECT_EQ(panels(), c.panels) << c.role << (c.hideUsage ? ", usage hidden" : "");
    }
    // The order on the page: policy, provisioning, usage, audit.
    setRole("owner");
    // The last case left the usage panel hidden, and comparing positions needs all four panels on
    // the page.
    model->account().teamPolicy = TeamPolicy {};
    EXPECT_LT(ui->byId("team-policy").frame().y, ui->byId("team-scim").frame().y);
    EXPECT_LT(ui->byId("team-scim").frame().y, ui->byId("team-usage").frame().y);
    EXPECT_LT(ui->byId("team-usage").frame().y, ui->byId("team-audit").frame().y);
}

TEST_F(TeamPageTest, WithoutMembershipOnlyTheJoinPanelAndTheNoticeShow)
{
    // The list is present but empty, which stands for a person known to belong to no workspace.
    // The stored "members" category must then have no effect, since the switcher and its panels
    // are gone.
    model->account().memberships = std::vector<WorkspaceMembership> {};
    showCategory("members");
    EXPECT_FALSE(shows("team-category"));
    EXPECT_TRUE(shows("team-join"));
    EXPECT_TRUE(shows("team-no-workspace"));
    EXPECT_FALSE(shows("team-members"));
    EXPECT_LT(ui->byId("team-join").frame().y, ui->byId("team-no-workspace").frame().y);
    model->account().teamMessage = std::string("<i>Service</i> ‏مرحبا");
    EXPECT_TRUE(ui->hasText("<i>Service</i> ‏مرحبا")) << "the status line shows markup as text";

    // With a membership the notice disappears but the join panel stays, still above the workspace
    // section, so a person can join a further workspace.
    setRole("member");
    showCategory("overview");
    EXPECT_FALSE(shows("team-no-workspace"));
    EXPECT_LT(ui->byId("team-join").frame().y, ui->byId("team-active-workspace").frame().y);
}

TEST_F(TeamPageTest, TheJoinButtonWaitsForAVisibleCharacterAndReportsInTheStatusLine)
{
    // Spaces, tabs and line breaks alone keep the button off; one visible character among them
    // turns it on. The last token stays in the field, so the press below sends " \nx\n", which
    // must arrive trimmed to "x".
    for (auto const& [token, enabled] :
        std::vector<std::pair<std::string, bool>> { { "", false }, { "  \n\t ", false }, { " \nx\n", true } }) {
        ui->byId("team-join-token").type(token);
        EXPECT_EQ(ui->byId("team-join-action").enabled(), enabled) << token;
    }
    ui->byId("team-join-action").press();
    settle();
    EXPECT_EQ(requestCount("POST", "/api/team-invite-accept"), 1u);
    EXPECT_EQ(lastBody("POST", "/api/team-invite-accept")["token"], "x");
    EXPECT_TRUE(ui->hasText("Le service équipe est indisponible.")) << "an unknown token is refused with a 404";
}

TEST_F(TeamPageTest, TheWorkspacePickerLoadsOnlyOnAChange)
{
    auto const picker = ui->byId("team-workspace-picker");
    EXPECT_EQ(picker.node().options.size(), 1u);
    // The single option is already the active workspace, so this selection must be recognised as
    // no change.
    picker.select(teamWorkspaceA);
    settle();
    EXPECT_TRUE(peers.backend.requests().empty()) << "choosing the active workspace again loads nothing";

    // The picker lists the memberships, so a second one is needed before there is anything to
    // change to. Its name carries markup and right-to-left text, which the option must keep
    // literally.
    model->account().memberships = std::vector<WorkspaceMembership> {
        { "owner", teamUUID(teamWorkspaceA), { teamUUID(teamWorkspaceA), "Espace A" } },
        { "member", teamUUID(teamWorkspaceB), { teamUUID(teamWorkspaceB), "<b>Espace</b> ‏ب" } },
    };
    EXPECT_EQ(ui->byId("team-workspace-picker").node().options.at(1).title, "<b>Espace</b> ‏ب");
    ui->byId("team-workspace-picker").select(teamWorkspaceB);
    settle();
    EXPECT_EQ(*model->account().selectedWorkspaceID, teamUUID(teamWorkspaceB));
    // One change must cause exactly one member load, and its query must name the new workspace
    // rather than the one being left.
    EXPECT_EQ(requestsTo(peers.backend, "/api/team-members").size(), 1u);
    EXPECT_EQ(
        requestsTo(peers.backend, "/api/team-members").front().query.find("workspace_id")->second, teamWorkspaceB);
    EXPECT_TRUE(ui->hasText("Espace actualisé."));
}

TEST_F(TeamPageTest, TheSyncLineAndButton)
{
    EXPECT_EQ(ui->byId("team-sync-last").text(), "Jamais synchronisé");
    // Noon keeps the year at 2024 in whatever time zone the line is formatted, so the check below
    // does not depend on the machine's zone.
    model->account().syncEngine.lastSync
        = Date(std::chrono::sys_days { std::chrono::year { 2024 } / 5 / 1 } + std::chrono::hours { 12 });
    auto const line = ui->byId("team-sync-last").text();
    EXPECT_TRUE(line.starts_with("Dernière synchronisation : ")) << line;
    EXPECT_NE(line.find("2024"), std::string::npos) << line;
    // The sentence comes from a template, so a leftover "{date}" would mean the date was never
    // filled in.
    EXPECT_EQ(line.find("{date}"), std::string::npos) << line;

    // With sync switched off, the button must explain where to turn it on and stop there, without
    // sending anything.
    model->personalSyncEnabled = false;
    ui->byId("team-sync-action").press();
    settle();
    EXPECT_TRUE(ui->hasText("Activez la synchronisation cloud dans Réglages avant d’envoyer ou recevoir des données."));
    EXPECT_TRUE(peers.backend.requests().empty());
}

TEST_F(TeamPageTest, TheTokenLineStaysUntilRevokedOrTheWorkspaceChanges)
{
    // Fixes the answer to a token request so that the token, the base address and the pasteboard
    // can be compared with known texts.
    peers.backend.setTeamReply(
        "POST", "/api/scim-token", R"({"token":"scim-42","base_url":"https://scim.orvalin.test/v2"})");
    showCategory("administration");
    EXPECT_FALSE(shows("team-scim-token"));
    ui->byId("team-scim-create").press();
    settle();
    EXPECT_EQ(ui->byId("team-scim-token").text(), "scim-42");
    EXPECT_EQ(ui->byId("team-scim-base").text(), "https://scim.orvalin.test/v2");
    EXPECT_EQ(pasteboard.string(), "scim-42");

    // Revoking asks first; cancelling sends nothing.
    ui->byText("Révoquer tous les jetons").press();
    ui->byText("Annuler").press();
    settle();
    EXPECT_EQ(requestCount("DELETE", "/api/scim-token"), 0u);
    EXPECT_TRUE(shows("team-scim-token"));
    ui->byText("Révoquer tous les jetons").press();
    // This shorter label belongs to the confirmation; the longer one pressed before it just opens
    // the question.
    ui->byText("Révoquer").press();
    settle();
    EXPECT_EQ(requestCount("DELETE", "/api/scim-token"), 1u);
    EXPECT_FALSE(shows("team-scim-token"));
    EXPECT_TRUE(ui->hasText("Tous les jetons SCIM ont été révoqués."));

    // Revoking cleared the first token, so another is made for the workspace change. The assertion
    // stops the test if it is missing, because the final check would otherwise pass without
    // proving anything.
    ui->byId("team-scim-create").press();
    settle();
    ASSERT_TRUE(shows("team-scim-token"));
    // The person owns both workspaces, so the provisioning panel is allowed in either. The missing
    // token line at the end therefore comes from the change of workspace and not from a lost role.
    model->account().memberships = std::vector<WorkspaceMembership> {
        { "owner", teamUUID(teamWorkspaceA), { teamUUID(teamWorkspaceA), "Espace A" } },
        { "owner", teamUUID(teamWorkspaceB), { teamUUID(teamWorkspaceB), "Espace B" } },
    };
    showCategory("overview");
    ui->byId("team-workspace-picker").select(teamWorkspaceB);
    settle();
    showCategory("administration");
    EXPECT_FALSE(shows("team-scim-token"));
}

// --- Sheets ---------------------------------------------------------------------------------------

TEST_F(TeamPageTest, TheInvitationSheetSendsTheTrimmedAddressAndKeepsTheRole)
{
    peers.backend.setTeamReply("POST", "/api/team-invites", R"({"invitation_token":"tok-1"})");
    showCategory("members");
    ui->byId("team-invite").press();
    ASSERT_TRUE(sheetShown());
    // The button looks for an at sign and no more: a lone "@" is enough, while an address without
    // one is refused. Outer spaces do not matter here and are removed when the invitation is sent.
    for (auto const& [email, enabled] : std::vector<std::pair<std::string, bool>> {
             { "bea.orvalin.test", false }, { "@", true }, { "  bea@orvalin.test  ", true } }) {
        ui->byId("team-invite-email").type(email);
        EXPECT_EQ(ui->byId("team-sheet-confirm").enabled(), enabled) << email;
    }
    ui->byId("team-invite-role").select("admin");
    // Focus is put in the field so that Return arrives where a person would press it after typing
    // the address.
    ui->byId("team-invite-email").focus();
    ui->sendKey(ui::KeyPress::named("return"));
    EXPECT_TRUE(sheetShown()) << "Return confirms nothing";
    ui->sendKey(ui::kEscape);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(requestCount("POST", "/api/team-invites"), 0u);

    ui->byId("team-invite").press();
    EXPECT_EQ(ui->byId("team-invite-email").value(), "  bea@orvalin.test  ") << "Escape keeps the text";
    ui->byId("team-sheet-confirm").press();
    EXPECT_FALSE(sheetShown()) << "the sheet leaves before the backend answers";
    settle();
    // The whole body is compared, so an extra or missing key fails too. The spaces kept in the
    // field must be gone from the address.
    EXPECT_EQ(lastBody("POST", "/api/team-invites"),
        (nlohmann::json { { "email", "bea@orvalin.test" }, { "workspace_id", teamWorkspaceA }, { "role", "admin" } }));
    EXPECT_EQ(pasteboard.string(), "lumora://invite?token=tok-1");
    // Opening the sheet again after a sent invitation shows what was reset: the address is
    // cleared, unlike after Escape, and the role is not.
    ui->byId("team-invite").press();
    EXPECT_EQ(ui->byId("team-invite-email").value(), "");
    EXPECT_EQ(ui->byId("team-invite-role").value(), "admin") << "the role stays chosen";
}

TEST_F(TeamPageTest, TheTermAndSnippetSheetsNeedVisibleText)
{
    showCategory("resources");
    ui->byId("team-term-add").press();
    // The 10,000 letters show that length does not block the button. The last term typed is the
    // one confirmed, so " Orvalin " must be sent without its spaces.
    for (auto const& [term, enabled] : std::vector<std::pair<std::string, bool>> {
             { " \n\t", false }, { std::string(10'000, 'k'), true }, { " Orvalin ", true } }) {
        ui->byId("team-term-term").type(term);
        EXPECT_EQ(ui->byId("team-sheet-confirm").enabled(), enabled) << term.size();
    }
    ui->byId("team-sheet-confirm").press();
    settle();
    EXPECT_EQ(lastBody("POST", "/api/team-dictionary")["pronunciation"], "") << "an empty pronunciation is sent";
    EXPECT_EQ(lastBody("POST", "/api/team-dictionary")["term"], "Orvalin");

    ui->byId("team-snippet-add").press();
    ui->byId("team-snippet-trigger").type("sig");
    // The line separator U+2028 counts as blank, like a space or newline. The trigger is already
    // filled in, so the content alone decides the button.
    for (auto const& [content, enabled] :
        std::vector<std::pair<std::string, bool>> { { "  \n \u2028", false }, { "Cordialement", true } }) {
        ui->byId("team-snippet-content").type(content);
        EXPECT_EQ(ui->byId("team-sheet-confirm").enabled(), enabled) << content;
    }
    ui->byText("Annuler").press();
    EXPECT_EQ(*model->account().newTeamSnippetContent, "Cordialement") << "cancelling keeps the texts";
    EXPECT_EQ(requestCount("POST", "/api/team-snippets"), 0u);
}

TEST_F(TeamPageTest, AMemberConfirmingASheetSeesItCloseAndNothingElse)
{
    setRole("member");
    EXPECT_FALSE(shows("team-term-add")) << "no add button for a member";
    // A member has no button to open this sheet, so the test builds it over the shared model. The
    // term is set in the model beforehand to give the sheet visible text to confirm.
    model->account().newTeamDictionaryTerm = std::string("Orvalin");
    bool closed = false;
    ui::ViewGraph sheetGraph(
        ui::View(TeamSharedTermSheet { shared, [&] { closed = true; } }).environmentObject(shared));
    ui::Inspector sheetUI(sheetGraph, { 600, 600 });
    sheetUI.byId("team-sheet-confirm").press();
    settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(peers.backend.requests().empty());
    // A refusal for lack of rights is silent: no request and no message in the status line.
    EXPECT_FALSE(model->account().teamMessage->has_value());
}

TEST(TeamRoleLabels, KnownCodesReadFromTheCatalogAndOthersAreMadeReadable)
{
    // The language override is shared by the whole process and this test has no fixture, so it
    // sets the language itself and clears the override at the end to spare later tests.
    LanguageOverrideBox::shared().setStored("fr");
    struct Case {
        char const* code;
        char const* label;
    };
    // Known codes are matched by exact case, which is why "Owner" is not translated. Other codes
    // have each underscore turned into a space and each word capitalised: "SUPER__user" becomes
    // "Super  User" with two spaces, and the rule reaches accented letters.
    for (auto const& c : {
             Case { "owner", "Propriétaire" },
             Case { "admin", "Administrateur" },
             Case { "it_admin", "Administrateur informatique" },
             Case { "member", "Membre" },
             Case { "Owner", "Owner" },
             Case { "billing_manager", "Billing Manager" },
             Case { "SUPER__user", "Super  User" },
             Case { "éditeur_principal", "Éditeur Principal" },
             Case { "", "" },
         }) {
        EXPECT_EQ(teamRoleLabel(c.code), c.label) << c.code;
    }
    // The same code must now read in English, so a label may not be remembered from an earlier
    // language.
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(teamRoleLabel("it_admin"), "IT administrator");
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora::test
