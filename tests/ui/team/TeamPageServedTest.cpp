/*
 * Plays the team page with real input and checks what happens on several sides: the text the page
 * shows, the request the backend got, and what the model, the defaults, the pasteboard or the
 * export folder hold. The fixture's prepare() scripts the account and member replies, loads the
 * account and selects the section; a test then opens the page and moves through the categories in
 * their menu order. The backend's replies are canned and do not follow the requests, so a test
 * sets the list that should come back before the click that asks for the change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/appkit/PageFilePanels.hpp"
#include "platform/files/Files.hpp"
#include "ui/ServedFilePanel.hpp"
#include "ui/ServedPageActions.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The Team page of the served main window in headless Chromium, against the loopback backend's team endpoints, with
// real clicks and keys: an owner works every category, a member sees no administration.

namespace lumora::test {
namespace {

constexpr char const* workspace = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr char const* ana = "11111111-1111-4111-8111-111111111111";
constexpr char const* bea = "22222222-2222-4222-8222-222222222222";

// The extra pair of braces makes "memberships" an array holding one object: nlohmann turns a brace
// list into an object only when its elements are pairs that start with a string.
std::string me(char const* role)
{
    return nlohmann::json {
        { "memberships",
            { { { "role", role }, { "workspace_id", workspace },
                { "workspaces", { { "id", workspace }, { "name", "Orvalin & Cie" } } } } } }
    }.dump();
}

std::string members(std::vector<std::pair<char const*, char const*>> const& rows)
{
    // Starting from an explicit array keeps an empty `rows` as [] in the reply instead of null.
    auto list = nlohmann::json::array();
    for (auto const& [id, role] : rows) {
        // The id is wrapped in std::string because comparing two char pointers would compare
        // addresses. An id other than ana's gets bea's address.
        list.push_back({ { "user_id", id }, { "role", role }, { "created_at", "2024-05-01T12:00:00Z" },
            { "profiles", { { "email", std::string(id) == ana ? "ana@orvalin.test" : "bea@orvalin.test" } } } });
    }
    return nlohmann::json { { "members", list } }.dump();
}

class TeamPageServed : public ServedMainWindow {
protected:
    // Virtual because prepare() puts it in the account reply: a subclass changes the role without
    // repeating the set-up.
    virtual char const* role() const { return "owner"; }
    void prepare() override
    {
        // The replies are in place before refreshAccount() asks for the role, and syncWait holds
        // the set-up until that refresh has ended, so the section is selected with the account
        // already loaded.
        model->setFilePanels(&panels);
        peers.backend.setMe(me(role()));
        peers.backend.setTeamReply("GET", "/api/team-members", members({ { ana, "owner" }, { bea, "member" } }));
        syncWait(executor, model->account().refreshAccount());
        model->selectSection(Section::team);
    }

    // The button of an open dialog or menu list whose text is `text`.
    static void clickButton(ui::testing::BrowserPage& page, std::string const& scope, std::string const& text)
    {
        // A JavaScript expression used twice, as the condition to wait for and as the element to
        // click. dump() quotes both strings as literals, so quotes or accents in them cannot break
        // the script. With an empty scope the selector is " button", which takes in the whole
        // page.
        auto const find = "[...lumora.nodes(" + nlohmann::json(scope + " button").dump()
            + ")].find(b => b.innerText.trim() === " + nlohmann::json(text).dump() + ")";
        // A failed ASSERT leaves only this helper: the click is skipped, but the calling test runs
        // on.
        ASSERT_TRUE(page.waitFor(find + " !== undefined")) << text;
        page.clickOn(find, text);
    }
    // The category switcher moved by the keyboard, one option down.
    static void nextCategory(ui::testing::BrowserPage& page, std::string const& expected)
    {
        // The key goes to the focused element, so the switcher takes the focus first. One press
        // moves one option, so `expected` has to be the option right after the current one.
        page.evaluate("lumora.node('select[data-id*=\"#team-category\"]').focus()");
        page.pressKey("ArrowDown", 40);
        ASSERT_TRUE(page.waitFor(
            "lumora.node('select[data-id*=\"#team-category\"]').value === " + nlohmann::json(expected).dump()));
    }
    bool stored(std::string const& category)
    {
        // Polled, since the page can show the new category before the defaults hold it.
        return served.eventually([&] { return peers.defaults.stringForKey("ui.team.category") == category; });
    }
    // The body of the last `method` request to `path`.
    nlohmann::json sent(std::string const& method, std::string const& path)
    {
        // Stays null when no request matches; indexing it then gives null, so the caller's
        // comparison fails instead of throwing. Later matches overwrite earlier ones, which leaves
        // the last.
        nlohmann::json body;
        for (auto const& request : requestsTo(peers.backend, path)) {
            if (request.method == method)
                body = nlohmann::json::parse(request.body);
        }
        return body;
    }

    // Declared before the panels, which take its path when they are constructed.
    TemporaryFolder exports { "lumora-team-served-export" };
    appkit::PageFilePanels panels { host, windows, executor, exports.path() };
};

// Only the account's own role differs from the owner fixture; the member list stays the same, so a
// difference on the page comes from the role.
class MemberTeamPageServed : public TeamPageServed {
protected:
    char const* role() const override { return "member"; }
};

TEST_F(TeamPageServed, AnOwnerWorksEveryCategory)
{
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor(shows("Rejoindre un espace") + " && " + shows("Jamais synchronisé")));
    page.screenshot(served.shot("team-overview"));

    // Resources: a shared term and a snippet added through their sheets, then deleted after confirming.
    nextCategory(page, "resources");
    EXPECT_TRUE(stored("resources")) << "the choice is kept in the defaults";
    // Set before the sheet is confirmed: the backend does not store the posted term, so the row
    // can only come from this reply.
    peers.backend.setTeamReply("GET", "/api/team-dictionary",
        R"({"entries":[{"id":"55555555-5555-4555-8555-555555555555","term":"Kubernetes","language":"auto"}]})");
    click(page, byId("team-term-add"));
    typeInto(page, byLabel("Terme"), "Kubernetes");
    clickEnabled(page, byId("team-sheet-confirm"));
    ASSERT_TRUE(page.waitFor(shows("Kubernetes") + " && " + shows("Dictionnaire d’équipe mis à jour.")));
    // The row on the page comes from the canned list, so this check alone proves that the typed
    // term was sent.
    EXPECT_EQ(sent("POST", "/api/team-dictionary")["term"], "Kubernetes");
    peers.backend.setTeamReply("GET", "/api/team-dictionary", R"({"entries":[]})");
    click(page, byLabel("Supprimer le terme Kubernetes"));
    clickButton(page, "[role=dialog]", "Supprimer");
    ASSERT_TRUE(page.waitFor(shows("Terme d’équipe supprimé.") + " && " + shows("Aucun terme partagé")));

    peers.backend.setTeamReply("GET", "/api/team-snippets",
        R"({"snippets":[{"id":"44444444-4444-4444-8444-444444444444","trigger":"sig","content":"<b>Cordialement</b>","language":"auto"}]})");
    click(page, byId("team-snippet-add"));
    typeInto(page, byLabel("Déclencheur"), "sig");
    typeInto(page, byLabel("Texte inséré"), "<b>Cordialement</b>");
    clickEnabled(page, byId("team-sheet-confirm"));
    ASSERT_TRUE(page.waitFor(shows("<b>Cordialement</b>") + " && " + shows("Snippets d’équipe mis à jour.")))
        << "markup shows as text";
    peers.backend.setTeamReply("GET", "/api/team-snippets", R"({"snippets":[]})");
    click(page, byLabel("Supprimer le snippet sig"));
    clickButton(page, "[role=dialog]", "Supprimer");
    ASSERT_TRUE(page.waitFor(shows("Aucun snippet partagé")));

    // Members: an invitation typed, its link on the pasteboard and its row listed; a role changed; a removal.
    nextCategory(page, "members");
    // Seeing the empty list first shows that the row found later comes from the new reply.
    ASSERT_TRUE(page.waitFor(shows("Aucune invitation")));
    peers.backend.setTeamReply("POST", "/api/team-invites", R"({"invitation_token":"tok-42"})");
    peers.backend.setTeamReply("GET", "/api/team-invites",
        R"({"invitations":[{"id":"66666666-6666-4666-8666-666666666666","email":"cleo@orvalin.test",)"
        R"("role":"member","expires_at":"2030-01-01T00:00:00Z"}]})");
    click(page, byId("team-invite"));
    typeInto(page, byLabel("Adresse e-mail"), "cleo@orvalin.test");
    clickEnabled(page, byId("team-sheet-confirm"));
    ASSERT_TRUE(page.waitFor(shows("cleo@orvalin.test") + " && " + shows("Invitation créée et lien copié.")));
    EXPECT_EQ(onMain(executor, [&] { return pasteboard.string(); }), "lumora://invite?token=tok-42");
    page.screenshot(served.shot("team-members"));

    peers.backend.setTeamReply("GET", "/api/team-members", members({ { ana, "owner" }, { bea, "it_admin" } }));
    click(page, "details.menu summary"); // bea's: the owner's own row has none
    clickButton(page, "details.menu[open]", "Nommer administrateur informatique");
    ASSERT_TRUE(page.waitFor(shows("Rôle mis à jour.") + " && " + shows("Administrateur informatique")));
    // The page shows a translated label, while the request has to carry the raw role name.
    EXPECT_EQ(sent("PATCH", "/api/team-members")["role"], "it_admin");

    peers.backend.setTeamReply("GET", "/api/team-members", members({ { ana, "owner" } }));
    // A chosen item closes the list; its summary opens it again.
    ASSERT_TRUE(page.waitFor("lumora.node('details.menu') !== null && !lumora.node('details.menu').open"));
    click(page, "details.menu summary");
    clickButton(page, "details.menu[open]", "Retirer de l’espace");
    ASSERT_TRUE(page.waitFor(shows("bea@orvalin.test perdra l’accès")));
    clickButton(page, "[role=dialog]", "Supprimer");
    // The message is awaited together with the absence, so the missing address is judged after the
    // removal and not while the page is still loading.
    ASSERT_TRUE(page.waitFor(shows("Membre retiré.") + " && !" + shows("bea@orvalin.test")));

    // Administration: a switch flipped, the lists saved, a SCIM token made and revoked, the usage exported.
    nextCategory(page, "administration");
    EXPECT_TRUE(stored("administration"));
    click(page, "input" + byId("team-policy-noCloud"));
    // The model is checked as well as the message, to tie the switch to the policy field it stands
    // for.
    ASSERT_TRUE(served.eventually([&] { return model->account().teamPolicy->disableCloudTranscription; }));
    ASSERT_TRUE(page.waitFor(shows("Politique d’espace appliquée.")));
    // Lines typed as a person does, with the Return key between them, a duplicate and blanks among them.
    auto const apps = "textarea" + byId("team-policy-apps");
    typeInto(page, apps, "com.zoom.*");
    for (auto const* line : { "com.zoom.*", "  com.slack  " }) {
        page.pressKey("Enter", 13, 0, "\r");
        page.type(line);
    }
    // While typing, the text stays exactly as entered, with its duplicate and its blanks; the
    // cleaning comes with the save.
    ASSERT_TRUE(page.waitFor(
        "lumora.node(" + nlohmann::json(apps).dump() + ").value === 'com.zoom.*\\ncom.zoom.*\\n  com.slack  '"));
    // Waits for the last line to reach the model before saving, since otherwise the save could act
    // on a shorter text.
    ASSERT_TRUE(served.eventually(
        [&] { return *model->account().enterpriseApplicationDenylist == "com.zoom.*\ncom.zoom.*\n  com.slack  "; }));
    clickEnabled(page, byId("team-policy-save"));
    ASSERT_TRUE(page.waitFor(shows("Contrôles entreprise appliqués.")));
    // Three typed lines become two: blanks are trimmed, the second com.zoom.* is dropped, and
    // com.slack sorts first.
    ASSERT_TRUE(page.waitFor("lumora.node('textarea" + std::string("[data-id*=\"#team-policy-apps\"]")
        + "').value === 'com.slack\\ncom.zoom.*'"));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(
        sent("PATCH", "/api/team-policies")["application_denylist"], (nlohmann::json { "com.slack", "com.zoom.*" }));

    peers.backend.setTeamReply(
        "POST", "/api/scim-token", R"({"token":"scim-secret-7","base_url":"https://scim.orvalin.test/v2"})");
    click(page, byId("team-scim-create"));
    ASSERT_TRUE(page.waitFor(shows("scim-secret-7") + " && " + shows("https://scim.orvalin.test/v2")));
    // The bare token replaces the invitation link that was copied earlier.
    EXPECT_EQ(onMain(executor, [&] { return pasteboard.string(); }), "scim-secret-7");
    clickButton(page, "", "Révoquer tous les jetons");
    clickButton(page, "[role=dialog]", "Révoquer");
    ASSERT_TRUE(page.waitFor(shows("Tous les jetons SCIM ont été révoqués.") + " && !" + shows("scim-secret-7")));

    peers.backend.setTeamReply("GET", "/api/team-usage?format=csv", "jour;dictées\r\n2024-05-01;3\r\n");
    click(page, byId("team-usage-export"));
    // The name is given without an extension, yet the file is expected as usage.csv.
    answerServedFilePanel(served, executor, host, panels, {},
        { { "folder", exports.path().string() }, { "name", "usage" } }, "Enregistrer");
    ASSERT_TRUE(page.waitFor(shows("Usage d’équipe exporté.")));
    auto const exported = exports.path() / "usage.csv";
    ASSERT_TRUE(std::filesystem::exists(exported));
    // Compared as raw bytes, so a changed line ending or encoding of the accent would fail.
    auto const bytes = files::readFile(exported);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "jour;dictées\r\n2024-05-01;3\r\n");
    page.screenshot(served.shot("team-administration"));
}

TEST_F(MemberTeamPageServed, AMemberHasNoAdministration)
{
    // A stored category that a member is not offered, set before the page opens. The page has to
    // fall back to the overview: the first step down below lands on "resources".
    onMain(executor, [&] { peers.defaults.set("ui.team.category", std::string("administration")); });
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor(shows("Espace actif")));
    EXPECT_EQ(page.evaluate("[...lumora.node('select[data-id*=\"#team-category\"]').options].map(o => o.value)"),
        (nlohmann::json { "overview", "resources", "members" }));
    EXPECT_FALSE(page.evaluate(shows("Règles de l’espace")).get<bool>());
    nextCategory(page, "resources");
    ASSERT_TRUE(page.waitFor(shows("Vocabulaire partagé")));
    // The vocabulary heading was awaited first, so the missing button is not just a page that has
    // yet to draw.
    EXPECT_EQ(page.evaluate("lumora.node(" + nlohmann::json(byId("team-term-add")).dump() + ")"), nullptr);
    nextCategory(page, "members");
    ASSERT_TRUE(page.waitFor(shows("bea@orvalin.test")));
    EXPECT_EQ(page.evaluate("lumora.node('details.menu')"), nullptr) << "no manage menu for a member";
}

} // namespace
} // namespace lumora::test
