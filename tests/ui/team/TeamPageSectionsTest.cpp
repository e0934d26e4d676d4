/*
 * Most tests here put usage, members, terms, events or a policy into the model's account, then
 * read the rows the page draws from them. Actions run the other way: a control is pressed,
 * settle() lets the exchange finish, and the recorded request, the status line and the redrawn
 * rows are compared. Backend replies are set before the press that needs them, because a change
 * may be followed by a reload. Rows are addressed by ids ending in a user, entry or event id, so
 * the helpers that build those ids are shared by the data and the lookups. The usage figures are
 * also tested alone, without a page.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "ui/pages/team/TeamMembersText.hpp"
#include "ui/pages/team/TeamUsageDashboard.hpp"
#include "ui/team/TeamPageFixture.hpp"

// The usage dashboard, shared resources, members, invitations, audit log and policy panel of the Team page.

namespace lumora::test {
namespace {

// The index fills the first eight hexadecimal digits, so userID(100) starts with "00000064".
// Letters are upper case because the tests also use this text inside node ids and compare it with
// ids shown or sent.
std::string userID(int index) { return fmt::format("{:08X}-1111-4111-8111-111111111111", index); }

// Without an e-mail the profile is left unset, which is how the tests get a row that must fall
// back to the user id.
TeamMember member(int index, std::string role, std::optional<std::string> email = std::nullopt)
{
    TeamMember m;
    m.userID = teamUUID(userID(index));
    m.role = std::move(role);
    if (email)
        m.profiles = TeamMember::Profile { std::move(email) };
    return m;
}

// Builds the body of a member reload. It carries no profile, so members read back from it lose any
// e-mail they had in the model, and a member left out of the rows disappears from the page.
std::string membersReply(std::vector<std::pair<int, std::string>> const& rows)
{
    nlohmann::json members = nlohmann::json::array();
    for (auto const& [index, role] : rows)
        members.push_back({ { "user_id", userID(index) }, { "role", role }, { "created_at", "2024-05-01T12:00:00Z" } });
    return nlohmann::json { { "members", members } }.dump();
}

// --- Usage ----------------------------------------------------------------------------------------

TEST(TeamUsageFigures, BarsHoursAndTheLastThirtyDays)
{
    struct Bar {
        std::int64_t dictations;
        double height;
    };
    // The heights fit three units per dictation, held between 3 and 60: 7 gives 21, 20 reaches the
    // top and 25 stays there. Zero and negative counts keep the minimum, so the bar remains
    // visible.
    for (auto const& c : { Bar { -4, 3 }, Bar { 0, 3 }, Bar { 1, 3 }, Bar { 7, 21 }, Bar { 20, 60 }, Bar { 25, 60 } })
        EXPECT_EQ(team::usageBarHeight(c.dictations), c.height) << c.dictations;
    struct Hours {
        std::int64_t milliseconds;
        char const* text;
    };
    // One hour is 3,600,000 ms. 180,000 ms is 0.05 h and rounds up to 0.1, while one millisecond
    // less rounds down to 0.0. The largest value shows that thousands are not grouped.
    for (auto const& c : { Hours { 0, "0.0" }, Hours { 5'400'000, "1.5" }, Hours { 179'999, "0.0" },
             Hours { 180'000, "0.1" }, Hours { 3'600'000'000'000, "1000000.0" } })
        EXPECT_EQ(team::usageHours(c.milliseconds), c.text) << c.milliseconds;

    // Of 45 days the last 30 are kept, so the first one shown has index 45 - 30 = 15. A list
    // shorter than 30 comes back whole.
    std::vector<TeamUsageSummary::Day> days(45);
    for (std::size_t i = 0; i < days.size(); ++i)
        days[i].day = std::to_string(i);
    auto const shown = team::shownDays(days);
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.front().day, "15");
    EXPECT_EQ(team::shownDays(std::vector<TeamUsageSummary::Day>(3)).size(), 3u);
}

TEST_F(TeamPageTest, TheDashboardShowsTotalsBarsAndTheRankedMembers)
{
    showCategory("administration");
    EXPECT_TRUE(shows("team-usage-empty"));
    EXPECT_FALSE(shows("team-usage-export")) << "no export without a summary";

    // The totals deliberately disagree with the member list: 3 active of 8 with two rows, and
    // 12345 dictations against a larger sum. The totals line must therefore use the summary's own
    // figures instead of adding up the rows.
    TeamUsageSummary usage;
    usage.memberCount = 8;
    usage.activeMemberCount = 3;
    usage.dictationCount = 12345;
    usage.durationMilliseconds = 5'400'000;
    TeamUsageSummary::Member ana;
    ana.userID = teamUUID(userID(1));
    ana.email = "ANA@orvalin.test";
    ana.dictations = 12345;
    ana.durationMilliseconds = 5'400'000;
    TeamUsageSummary::Member unnamed;
    // This member has no e-mail and a lower-case id, so the row must show the id in upper case. It
    // is listed second but has one dictation more, which forces the ranking to move it ahead.
    unnamed.userID = *UUID::parse("abcdef01-2345-4678-89ab-cdef01234567");
    unnamed.costCenter = "<b>R&D</b>";
    unnamed.dictations = 12346;
    usage.members = { ana, unnamed };
    model->account().teamUsage = usage;

    auto const totals = ui->byId("team-usage-totals").text();
    // U+202F is the narrow no-break space that French uses between thousands. The totals are
    // grouped this way, while the count in a member's row is not.
    EXPECT_NE(totals.find("12\u202F345"), std::string::npos) << totals;
    EXPECT_NE(totals.find("1.5 h"), std::string::npos) << "a full stop under the French locale: " << totals;
    EXPECT_NE(totals.find("3/8"), std::string::npos) << totals;
    EXPECT_EQ(ui->byId("team-usage-bars").frame().height, 64) << "no day still keeps the row's height";

    // The matches are used in page order, so the index of a row is its rank.
    auto const rows = ui->all([](ui::Node const& n) { return n.id.starts_with("team-usage-member-"); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].node().id, "team-usage-member-ABCDEF01-2345-4678-89AB-CDEF01234567") << "more dictations first";
    auto const first = rows[0].text();
    EXPECT_NE(first.find("ABCDEF01-2345-4678-89AB-CDEF01234567"), std::string::npos) << first;
    EXPECT_NE(first.find("<b>R&D</b>"), std::string::npos) << first;
    auto const second = rows[1].text();
    EXPECT_NE(second.find("ANA@orvalin.test (vous)"), std::string::npos) << "the address ignoring case: " << second;
    EXPECT_NE(second.find("12345 dictée(s)"), std::string::npos) << "a member's count is plain: " << second;
    EXPECT_NE(second.find("Sans centre de coûts"), std::string::npos) << second;
    EXPECT_EQ(first.find("(vous)"), std::string::npos);
    EXPECT_FALSE(rows[0].selected());
    EXPECT_TRUE(rows[1].selected()) << "only the current member's row is marked";

    // The day is shown as the text it holds, so labels past the end of April do no harm here.
    // Index i gets day i + 1 and i dictations, hence the first of the last 30 bars, index 15,
    // reads "2024-04-16" with 15.
    usage.days.resize(45);
    for (std::size_t i = 0; i < usage.days.size(); ++i) {
        usage.days[i].day = fmt::format("2024-04-{:02}", i + 1);
        usage.days[i].dictations = static_cast<std::int64_t>(i);
    }
    model->account().teamUsage = usage;
    auto const bars = ui->all([](ui::Node const& n) { return n.id.starts_with("team-usage-day-"); });
    ASSERT_EQ(bars.size(), 30u);
    EXPECT_EQ(bars.front().help(), "2024-04-16 : 15 dictée(s)");
}

TEST_F(TeamPageTest, TheExportGoesThroughTheSavePanel)
{
    TemporaryFolder folder { "lumora-team-page-export" };
    peers.backend.setTeamReply("GET", "/api/team-usage?format=csv", "jour;dictées\r\n2024-05-01;3\r\n");
    // A default summary is enough to bring up the export button, which stays away as long as there
    // is no summary at all.
    model->account().teamUsage = TeamUsageSummary {};
    showCategory("administration");
    // The answer is prepared before the press, so the save panel has a destination ready when the
    // export asks for one.
    panels.answerSave(folder.path() / "usage.csv");
    ui->byId("team-usage-export").press();
    settle();
    ASSERT_EQ(panels.saveRequests().size(), 1u);
    EXPECT_TRUE(panels.saveRequests().front().nameFieldValue.starts_with("orvalin-team-usage-"));
    // Binary mode keeps the CR LF pairs as they are on every platform, so the comparison covers
    // the exact bytes received.
    std::ifstream file(folder.path() / "usage.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "jour;dictées\r\n2024-05-01;3\r\n");
    EXPECT_TRUE(ui->hasText("Usage d’équipe exporté."));
}

// --- Shared resources -----------------------------------------------------------------------------

TEST_F(TeamPageTest, SharedResourcesShowTheirCaptionsAndTheGatesDecideTheButtons)
{
    showCategory("resources");
    EXPECT_TRUE(ui->hasText("Aucun terme partagé pour l’instant."));
    EXPECT_TRUE(shows("team-term-add")) << "managers add even to an empty list";

    // The three entries separate the language captions: "auto" reads as all languages, "fr" is
    // shown as a code, and "AUTO" is not recognised as "auto" because case counts. The second one
    // also has a pronunciation to show.
    TeamDictionaryEntry plain { teamUUID(userID(1)), "Orvalin", std::nullopt, "auto" };
    TeamDictionaryEntry spoken { teamUUID(userID(2)), "Kubernetes", "kou-ber-né-tis", "fr" };
    TeamDictionaryEntry upper { teamUUID(userID(3)), "<script>x</script>", std::nullopt, "AUTO" };
    model->account().teamDictionaryEntries = std::vector { plain, spoken, upper };
    model->account().teamSnippets
        = std::vector { TeamSnippet { teamUUID(userID(4)), "sig", "l1\nl2\nl3\nl4", "auto" } };
    EXPECT_NE(ui->byId("team-term-" + userID(1)).text().find("Toutes les langues"), std::string::npos);
    EXPECT_NE(ui->byId("team-term-" + userID(2)).text().find("Prononcé « kou-ber-né-tis » · fr"), std::string::npos);
    EXPECT_NE(ui->byId("team-term-" + userID(3)).text().find("<script>x</script> AUTO"), std::string::npos)
        << ui->byId("team-term-" + userID(3)).text();
    // The node holds all four lines of the snippet; the cut to three is a matter of style, so the
    // text itself is not shortened.
    auto const content = ui->first(
        [](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "l1\nl2\nl3\nl4"; });
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->node().style.lineLimit, 3);

    struct Case {
        char const* role;
        bool buttons;
    };
    // The add and delete buttons go together, and the role is compared by exact case: "Owner" gets
    // none of them.
    for (auto const& c : { Case { "owner", true }, Case { "admin", true }, Case { "it_admin", true },
             Case { "member", false }, Case { "Owner", false } }) {
        setRole(c.role);
        EXPECT_EQ(shows("team-term-add"), c.buttons) << c.role;
        EXPECT_EQ(shows("team-snippet-add"), c.buttons) << c.role;
        EXPECT_EQ(rowHas("team-term-" + userID(1), "delete"), c.buttons) << c.role;
        EXPECT_EQ(rowHas("team-snippet-" + userID(4), "delete"), c.buttons) << c.role;
    }

    // The loop ended on a role without buttons, so a manager's role has to be set before any
    // delete button can be pressed.
    setRole("admin");
    ui->byLabel("Supprimer le terme Orvalin").press();
    ui->byText("Annuler").press();
    settle();
    EXPECT_TRUE(peers.backend.requests().empty()) << "a cancelled confirmation sends nothing";
    ui->byLabel("Supprimer le snippet sig").press();
    ui->byText("Supprimer").press();
    settle();
    // The deletion names the snippet by its id, not by the trigger that appears in the button's
    // label.
    EXPECT_EQ(lastBody("DELETE", "/api/team-snippets")["snippet_id"], userID(4));
    EXPECT_TRUE(ui->hasText("Snippet d’équipe supprimé."));
}

// --- Members, invitations, audit ------------------------------------------------------------------

TEST_F(TeamPageTest, MemberControlsFollowTheGates)
{
    showCategory("members");
    // One owner, one member without an e-mail and one with, so that a single list covers the
    // protected row and both ways of naming a person.
    model->account().teamMembers = std::vector { member(1, "owner", "ana@orvalin.test"), member(2, "admin"),
        member(3, "member", "cleo@orvalin.test") };
    struct Case {
        char const* viewer;
        bool invite;
        bool costCentres; // on the non-owner rows
        bool menus;
    };
    // Inviting and editing cost centres go together for the three managing roles, but the menu
    // that changes roles or removes people is the owner's alone. The owner's own row has no
    // controls whoever is looking.
    for (auto const& c : { Case { "owner", true, true, true }, Case { "admin", true, true, false },
             Case { "it_admin", true, true, false }, Case { "member", false, false, false } }) {
        SCOPED_TRACE(c.viewer);
        setRole(c.viewer);
        EXPECT_EQ(shows("team-invite"), c.invite);
        EXPECT_FALSE(rowHas("team-member-" + userID(1), "cost-center")) << "the owner's row has no control";
        EXPECT_FALSE(rowHas("team-member-" + userID(1), "manage"));
        for (int index : { 2, 3 }) {
            EXPECT_EQ(rowHas("team-member-" + userID(index), "cost-center"), c.costCentres) << index;
            EXPECT_EQ(rowHas("team-member-" + userID(index), "manage"), c.menus) << index;
        }
    }
    EXPECT_EQ(inRow("team-member-" + userID(2), "name").text(), userID(2)) << "no e-mail: the upper-case id";
    EXPECT_EQ(inRow("team-member-" + userID(2), "caption").text(), "Administrateur");
    EXPECT_TRUE(shows("team-invitations-empty"));
    // The link button depends on an invitation link being known, not on the viewer's role.
    EXPECT_FALSE(shows("team-copy-link"));
}

TEST_F(TeamPageTest, RolesChangeAndRemovalsWaitForTheConfirmation)
{
    showCategory("members");
    auto const bea = member(2, "member", "bea@orvalin.test");
    model->account().teamMembers = std::vector { member(1, "owner", "ana@orvalin.test"), bea, member(3, "member") };
    // A key typed in another row first: the rows drawn again are the ones that changed.
    inRow("team-member-" + userID(3), "cost-center").type("Ventes");
    // The reply is set before the press because the page loads the members again after a role
    // change. It lists two people without e-mails, so the new caption must come from the reload.
    peers.backend.setTeamReply("GET", "/api/team-members", membersReply({ { 1, "owner" }, { 2, "it_admin" } }));
    inRow("team-member-" + userID(2), "role-it_admin").press();
    settle();
    // The change names the workspace, the person and the new role, and comparing the whole body
    // makes sure nothing else is sent along.
    EXPECT_EQ(lastBody("PATCH", "/api/team-members"),
        (nlohmann::json { { "workspace_id", teamWorkspaceA }, { "user_id", userID(2) }, { "role", "it_admin" } }));
    EXPECT_TRUE(ui->hasText("Rôle mis à jour."));
    EXPECT_EQ(inRow("team-member-" + userID(2), "caption").text(), "Administrateur informatique");

    inRow("team-member-" + userID(2), "remove").press();
    EXPECT_TRUE(ui->hasText("Retirer ce membre ?"));
    // Bea had an e-mail at the start, but the reload brought none, so the question has to name her
    // by id.
    auto const message = userID(2) + " perdra l’accès à l’espace et à ses ressources partagées.";
    EXPECT_TRUE(ui->exists([&](ui::Node const& n) {
        return n.kind == ui::NodeKind::confirmationDialog && n.placeholder == message;
    })) << "the reloaded member has no e-mail: its id names it";
    ui->byText("Annuler").press();
    settle();
    EXPECT_EQ(requestCount("DELETE", "/api/team-members"), 0u);
    EXPECT_FALSE(ui->hasText("Retirer ce membre ?"));

    // The next reload leaves her out, so her row disappears because the backend no longer lists
    // her.
    peers.backend.setTeamReply("GET", "/api/team-members", membersReply({ { 1, "owner" } }));
    inRow("team-member-" + userID(2), "remove").press();
    ui->first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    settle();
    EXPECT_EQ(lastBody("DELETE", "/api/team-members"),
        (nlohmann::json { { "workspace_id", teamWorkspaceA }, { "user_id", userID(2) } }));
    EXPECT_TRUE(ui->hasText("Membre retiré."));
    EXPECT_FALSE(shows("team-member-" + userID(2)));
}

TEST_F(TeamPageTest, ATypedCostCentreIsSentOnlyByAssignAndKeptAfterAFailure)
{
    showCategory("members");
    // The stored cost centre must appear twice: in the editable field and after the role in the
    // caption, as in "Membre · Ventes".
    auto withCentre = member(2, "member", "bea@orvalin.test");
    withCentre.costCenter = "Ventes";
    model->account().teamMembers = std::vector { withCentre };
    auto const field = inRow("team-member-" + userID(2), "cost-center");
    EXPECT_EQ(field.value(), "Ventes");
    EXPECT_EQ(inRow("team-member-" + userID(2), "caption").text(), "Membre · Ventes");
    field.type("Marketing ‏ب <i>");
    settle();
    EXPECT_TRUE(peers.backend.requests().empty()) << "typing sends nothing";

    // A failing backend shows that the request carries the typed text unchanged and that the field
    // keeps it, so nothing has to be typed again.
    peers.backend.respondWith("/api/team-members", 500, "");
    inRow("team-member-" + userID(2), "assign").press();
    settle();
    EXPECT_EQ(lastBody("PATCH", "/api/team-members")["cost_center"], "Marketing ‏ب <i>");
    EXPECT_TRUE(ui->hasText("Le service équipe est indisponible."));
    EXPECT_EQ(inRow("team-member-" + userID(2), "cost-center").value(), "Marketing ‏ب <i>");

    // Clearing the field and assigning must still send the key with an empty text; leaving it out
    // would not tell the backend to remove the cost centre.
    inRow("team-member-" + userID(2), "cost-center").type("");
    inRow("team-member-" + userID(2), "assign").press();
    settle();
    EXPECT_EQ(lastBody("PATCH", "/api/team-members")["cost_center"], "") << "an emptied field sends the empty text";
}

TEST_F(TeamPageTest, InvitationsShowTheirStateAndTheLastLinkCopies)
{
    showCategory("members");
    // The two invitations differ in their last value: empty means still pending, a date means
    // accepted. The very long address checks that such a row is still built and found.
    TeamInvitation pending { teamUUID(userID(5)), std::string(10'000, 'e') + "@orvalin.test", "admin", Date {}, {} };
    TeamInvitation accepted { teamUUID(userID(6)), "cleo@orvalin.test", "billing_viewer", Date {}, Date {} };
    model->account().invitations = std::vector { pending, accepted };
    EXPECT_FALSE(shows("team-invitations-empty"));
    EXPECT_EQ(inRow("team-invitation-" + userID(5), "status").text(), "En attente");
    EXPECT_EQ(inRow("team-invitation-" + userID(6), "status").text(), "Acceptée");
    // A role without a translation goes through the readable form, so "billing_viewer" becomes
    // "Billing Viewer".
    EXPECT_NE(ui->byId("team-invitation-" + userID(6)).text().find("Billing Viewer"), std::string::npos);

    // The button appears once a link is in the model, and it copies the link exactly, including
    // characters that look like markup.
    model->account().latestInvitationLink = std::string("lumora://invite?token=t<1>");
    ui->byId("team-copy-link").press();
    EXPECT_EQ(pasteboard.string(), "lumora://invite?token=t<1>");
    EXPECT_TRUE(ui->hasText("Lien d’invitation copié."));
}

TEST_F(TeamPageTest, TheAuditLogShowsTheFirstTwentyEvents)
{
    showCategory("administration");
    EXPECT_TRUE(ui->hasText("Aucun événement pour l’instant."));
    // With 25 events numbered from 100, the twenty shown are 100 to 119, and 120 is the first one
    // left out.
    std::vector<TeamAuditEvent> events(25);
    for (int i = 0; i < 25; ++i) {
        events[i].id = teamUUID(userID(100 + i));
        // The first action is one the page can translate; the others are unknown codes that must
        // be shown as they stand, markup included.
        events[i].action = i == 0 ? "member_joined" : "custom_<b>" + std::to_string(i);
        events[i].createdAt = Date(std::chrono::sys_days { std::chrono::year { 2024 } / 5 / 1 });
    }
    // Three events cover the parties line: both people joined by an arrow, the target alone
    // without an arrow, and nobody, which leaves the line empty.
    events[0].actorEmail = "ana@orvalin.test";
    events[0].targetEmail = "bea@orvalin.test";
    events[1].targetEmail = "cleo@orvalin.test";
    model->account().teamAuditEvents = events;
    auto const rows = ui->all([](ui::Node const& n) { return n.id.starts_with("team-audit-"); });
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(inRow("team-audit-" + userID(100), "action").text(), "Membre ajouté");
    EXPECT_EQ(inRow("team-audit-" + userID(100), "parties").text(), "ana@orvalin.test → bea@orvalin.test");
    EXPECT_EQ(inRow("team-audit-" + userID(101), "parties").text(), "cleo@orvalin.test");
    EXPECT_EQ(inRow("team-audit-" + userID(102), "parties").text(), "") << "neither e-mail: an empty line";
    EXPECT_EQ(inRow("team-audit-" + userID(102), "action").text(), "custom_<b>2");
    auto const date = inRow("team-audit-" + userID(100), "date").text();
    EXPECT_NE(date.find("mai"), std::string::npos) << date;
    EXPECT_EQ(date.find("2024"), std::string::npos) << "no year: " << date;
    EXPECT_FALSE(shows("team-audit-" + userID(120)));
}

TEST_F(TeamPageTest, AThousandMembersLayOutOnlyTheRowsInView)
{
    showCategory("members");
    std::vector<TeamMember> members;
    // The first member has a 10,000-letter address, so one extreme row must not upset which rows
    // are built.
    for (int i = 0; i < 1000; ++i)
        members.push_back(member(i, "member", i == 0 ? std::optional(std::string(10'000, 'm')) : std::nullopt));
    model->account().teamMembers = members;
    auto const built = ui->all([](ui::Node const& n) { return n.id.starts_with("team-member-"); }).size();
    EXPECT_GT(built, 0u);
    // Half the list is a loose limit on purpose: it proves that rows out of view are skipped
    // without tying the test to a row height or window size.
    EXPECT_LT(built, members.size() / 2);
}

// --- Policy ---------------------------------------------------------------------------------------

TEST_F(TeamPageTest, ASwitchSendsTheStoredRestAndMovesOnlyWithTheAnswer)
{
    showCategory("administration");
    // The stored policy has another switch, a domain and a list filled in, so the request can show
    // whether they survive a change to one switch.
    TeamPolicy stored;
    stored.disableAutoTone = true;
    stored.autoInviteDomain = "orvalin.test";
    stored.applicationDenylist = { "com.zoom.*" };
    model->account().teamPolicy = stored;
    model->account().populateEnterpriseControls();
    // Leaves an edit unsaved before the switch is pressed, to tell the stored list from the one on
    // screen.
    ui->byId("team-policy-apps").type("com.slack\nnon sauvegardé");
    auto const cloud = ui->byLabel("Désactiver la transcription dans le cloud");
    cloud.press();
    // These checks must stay ahead of settle(), while the request is still unanswered. The switch
    // keeps its old position, and both it and the save button are blocked, so two changes cannot
    // overlap.
    EXPECT_FALSE(cloud.isOn()) << "the switch waits for the backend";
    EXPECT_FALSE(cloud.enabled()) << "no other change while this one is on its way";
    EXPECT_FALSE(ui->byId("team-policy-save").enabled());
    settle();
    auto const sent = lastBody("PATCH", "/api/team-policies");
    // The switch sends the other settings along with its own, so a value missing here would mean
    // one change could overwrite the rest.
    EXPECT_EQ(sent["disable_cloud_transcription"], true);
    EXPECT_EQ(sent["disable_auto_tone"], true);
    EXPECT_EQ(sent["auto_invite_domain"], "orvalin.test");
    // The braces build an array of one text, not a plain text, so the shape of the list is checked
    // too.
    EXPECT_EQ(sent["application_denylist"], (nlohmann::json { "com.zoom.*" })) << "the stored list, not the edit";
    EXPECT_TRUE(cloud.isOn());
    EXPECT_TRUE(cloud.enabled());
    EXPECT_EQ(ui->byId("team-policy-apps").value(), "com.zoom.*") << "the unsaved edit gives way to the stored list";
    EXPECT_TRUE(ui->hasText("Politique d’espace appliquée."));
}

TEST_F(TeamPageTest, TheListsAndDomainAreSentNormalisedAndShownAsKept)
{
    showCategory("administration");
    struct Case {
        char const* name;
        std::string domain, apps;
        nlohmann::json sentDomain, sentApps;
        std::string shownApps;
    };
    // Lists are split into lines, trimmed, freed of blanks and duplicates, then sorted: "b", "", "
    // a  ", "b" becomes "a", "b". U+2028 and U+2029 split lines as well. The domain is trimmed and
    // put in lower case, and a blank one is expected as null, whereas an empty list stays an
    // array.
    for (auto const& c : std::vector<Case> {
             { "duplicates, blanks and CR LF", "  Orvalin.TEST \n", "b\r\n\r\n  a  \nb\n", "orvalin.test", { "a", "b" },
                 "a\nb" },
             { "line and paragraph separators", "", "c\u2028a\u2029b", nullptr, { "a", "b", "c" }, "a\nb\nc" },
             { "only blanks", "   ", " \n \t\n", nullptr, nlohmann::json::array(), "" },
             { "markup and right-to-left kept as text", "", "<b>x</b>\n‏مثال", nullptr,
                 { "<b>x</b>", "‏مثال" }, "<b>x</b>\n‏مثال" },
         }) {
        SCOPED_TRACE(c.name);
        // Both fields are typed again in every case, because the previous save left its own
        // normalised values in them.
        ui->byId("team-policy-domain").type(c.domain);
        ui->byId("team-policy-apps").type(c.apps);
        ui->byId("team-policy-save").press();
        settle();
        auto const sent = lastBody("PATCH", "/api/team-policies");
        EXPECT_EQ(sent["auto_invite_domain"], c.sentDomain);
        EXPECT_EQ(sent["application_denylist"], c.sentApps);
        // After a save the field must show the normalised list, one entry per line, and no longer
        // the text that was typed.
        EXPECT_EQ(ui->byId("team-policy-apps").value(), c.shownApps);
        // A null domain appears as an empty field, so the expected text has to be chosen before it
        // is read as a string.
        EXPECT_EQ(
            ui->byId("team-policy-domain").value(), c.sentDomain.is_null() ? "" : c.sentDomain.get<std::string>());
        EXPECT_TRUE(ui->hasText("Contrôles entreprise appliqués."));
    }
    peers.backend.respondWith("/api/team-policies", 401, "");
    // 300 is out of range for a part of an IPv4 address, yet the entry is sent as typed; the page
    // leaves judging it to the backend.
    ui->byId("team-policy-ips").type("10.0.0.300");
    ui->byId("team-policy-save").press();
    settle();
    EXPECT_EQ(lastBody("PATCH", "/api/team-policies")["ip_allowlist"], (nlohmann::json { "10.0.0.300" }))
        << "not checked here";
    EXPECT_TRUE(ui->hasText("Le service équipe est indisponible.")) << "a 401 reads as the service unavailable";
    EXPECT_EQ(ui->byId("team-policy-ips").value(), "10.0.0.300") << "the edit stays after a refusal";
}

} // namespace
} // namespace lumora::test
