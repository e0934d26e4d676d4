/*
 * Checks what administrative actions on a workspace send to the backend and what they leave in the
 * account state, on the pasteboard, in exported files and in the log. The fixture rebuilds the
 * model with its own pasteboard and scripted save panels, then signs it in as an owner of
 * workspace A; tests lower the role where rights matter. A test scripts the backend replies first,
 * calls an action on the account state, lets settle() run the pending work and only then inspects
 * the requests and published values. The order matters, because an action returns before its
 * request has been answered.
 */
#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/LogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "teams/WorkspacePayloads.hpp"

#include <cstdlib>
#include <ctime>

namespace lumora::test {
namespace {

// Expected for a 500 on a reload and for a 403 on a removal alike, so the message does not depend
// on the status code.
constexpr char const* unavailableText = "Le service équipe est indisponible.";

// Adjacent raw literals are joined into one JSON text. It holds exactly one entry, so a list of
// size 1 after an action shows that the reload was published.
constexpr char const* oneEntry = R"({"entries":[{"id":"55555555-5555-4555-8555-555555555555",)"
                                 R"("term":"Orvalin","pronunciation":null,"language":"auto"}]})";

// Every log line, to show that a secret never reaches the log.
struct CollectingSink : LogSink {
    std::vector<std::string> lines;
    void write(LogEntry const& entry) override { lines.emplace_back(entry.message); }
};

// The machine's time zone for one test.
class TimeZoneOverride {
public:
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv changes the same variable. tzset then makes the C library read the new zone.
    explicit TimeZoneOverride(char const* zone)
    {
        if (char const* current = std::getenv("TZ")) {
            previous_ = current;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneOverride()
    {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed again rather than set to an empty string.
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> previous_;
};

// A signed-in model with a private pasteboard and scripted save panels, in workspace A.
class AdministrationTest : public AccountModelTest {
protected:
    // The base fixture has already built a model at this point, and rebuild needs it as the source
    // of the account services.
    AdministrationTest() { rebuild(&panels); }

    // The model holds raw pointers to the pasteboard and the panels, which are destroyed right
    // after this body, while the model belongs to the base class and would outlive them. It is
    // therefore reset here, once blocked work has been released.
    ~AdministrationTest() override
    {
        blocking->release();
        model.reset();
    }

    // Replaces the model by one with the given panels and puts it back into the signed-in owner
    // state. Passing null gives a model that cannot ask for a file. Whatever a test had set on the
    // old model is lost.
    void rebuild(appkit::FilePanels* filePanels)
    {
        LumoraModel::Services services { peers.defaults, executor, [] { return false; } };
        services.pasteboard = &pasteboard;
        services.filePanels = filePanels;
        // The services are copied while the old model still exists; the assignment on the next
        // line destroys it.
        auto accountServices = std::make_shared<AccountServices>(*model->account().accountServices());
        model = std::make_unique<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        model->account().attachAccountServices(std::move(accountServices));
        model->account().backendURL = peers.backend.baseURL();
        storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
        // Must be the same access token as in the stored session above, or the backend would not
        // recognise the requests.
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->account().selectedWorkspaceID = uuid(workspaceA);
        setRole("owner");
    }

    // Replaces the whole membership list by one entry for workspace A and leaves the selection
    // alone, so the role counts only while A is selected.
    void setRole(std::string role)
    {
        model->account().memberships = std::vector<WorkspaceMembership> {
            { std::move(role), uuid(workspaceA), { uuid(workspaceA), "Espace" } },
        };
    }

    // Returns the parsed body of the request number index among those with this method and path.
    // Methods share paths here: after DELETE, GET, DELETE on the members path, index 1 for DELETE
    // is the third request.
    nlohmann::json sentBody(std::string const& method, std::string const& path, std::size_t index = 0)
    {
        std::vector<RecordedRequest> matching;
        for (auto const& request : requestsTo(peers.backend, path)) {
            if (request.method == method) {
                matching.push_back(request);
            }
        }
        // A missing request is recorded as a failure and yields a null JSON value, so the caller's
        // comparison fails too instead of reading past the end. ASSERT macros cannot be used here
        // because the function returns a value.
        if (index >= matching.size()) {
            ADD_FAILURE() << "no " << method << " " << path << " #" << index;
            return nullptr;
        }
        return nlohmann::json::parse(matching[index].body);
    }

    std::size_t requestCount(std::string const& method, std::string const& path)
    {
        std::size_t count = 0;
        for (auto const& request : requestsTo(peers.backend, path)) {
            count += request.method == method ? 1 : 0;
        }
        return count;
    }

    appkit::Pasteboard pasteboard;
    appkit::ScriptedFilePanels panels;
    TemporaryFolder exportFolder { "lumora-team-usage" };
};

// Each row breaks a single condition: the last one has a valid address and fails only for lack of
// a workspace. The request list is checked once after the loop and so covers the three rows
// together.
TEST_F(AdministrationTest, InvitationNeedsAWorkspaceAndAnAddressAndSendsNothingOtherwise)
{
    struct Case {
        char const* name;
        std::string email;
        bool workspace;
    };
    std::vector<Case> const cases {
        { "only spaces", "   \n", true },
        { "no at sign", "bea.orvalin.test", true },
        { "no workspace", "bea@orvalin.test", false },
    };
    for (auto const& c : cases) {
        // Cleared so that every row has to publish the text itself and cannot pass on the message
        // of the row before.
        model->account().teamMessage = std::nullopt;
        model->account().selectedWorkspaceID = c.workspace ? std::optional(uuid(workspaceA)) : std::nullopt;
        model->account().invitationEmail = c.email;
        model->account().createInvitation();
        settle();
        EXPECT_EQ(*model->account().teamMessage, "Choisissez un espace et indiquez un e-mail valide.") << c.name;
    }
    EXPECT_TRUE(peers.backend.requests().empty());
}

// The invitation itself succeeds, then the invitation list reloads, then the audit reload fails.
// The link, the pasteboard and the emptied address field must survive that last failure, which
// shows only in the message.
TEST_F(AdministrationTest, InvitationSendsTheTrimmedAddressCopiesTheExactLinkAndKeepsItWhenTheAuditReloadFails)
{
    setRole("member"); // no rights check for invitations
    // An HTML flavour is left behind on purpose: if the new text were merely added, types() would
    // still list it.
    pasteboard.setString("<b>ancien</b>", "public.html");
    // The token contains characters that URL encoding would change, so the checks below prove that
    // the link carries it untouched.
    peers.backend.setTeamReply("POST", "/api/team-invites", R"({"invitation_token":"t0k+/=&x"})");
    peers.backend.setTeamReply("GET", "/api/team-invites", oneInvitation);
    peers.backend.respondWith("/api/team-audit", 500, "");
    model->account().invitationEmail = std::string("  bea@orvalin.test\n");
    model->account().invitationRole = std::string("admin");
    model->account().createInvitation();
    settle();

    EXPECT_EQ(sentBody("POST", "/api/team-invites"),
        (nlohmann::json { { "email", "bea@orvalin.test" }, { "workspace_id", workspaceA }, { "role", "admin" } }));
    EXPECT_EQ(*model->account().latestInvitationLink, "lumora://invite?token=t0k+/=&x");
    EXPECT_EQ(pasteboard.string(), "lumora://invite?token=t0k+/=&x");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string> { appkit::plainTextType })) << "cleared before set";
    EXPECT_EQ(*model->account().invitationEmail, "");
    EXPECT_EQ(model->account().invitations->size(), 1u) << "the reload before the failing one is published";
    EXPECT_EQ(*model->account().teamMessage, unavailableText);
}

// An admin's calls send nothing and say nothing. The owner's creation then publishes the token,
// the address and the message, and revoking withdraws only the token.
TEST_F(AdministrationTest, SCIMTokensAreForOwnersOnly)
{
    peers.backend.setTeamReply(
        "POST", "/api/scim-token", R"({"token":"scim-secret-42","base_url":"https://scim.orvalin.test/v2"})");
    // Kept so that the later inequality proves the address really changed and did not just happen
    // to equal the backend's.
    auto const initialBase = *model->account().scimBaseURL;
    setRole("admin");
    model->account().createSCIMToken();
    model->account().revokeSCIMTokens();
    settle();
    EXPECT_TRUE(peers.backend.requests().empty());
    EXPECT_FALSE(model->account().teamMessage->has_value());

    setRole("owner");
    auto sink = std::make_shared<CollectingSink>();
    {
        // The sink is installed only around the creation, the step in which the plain token passes
        // through the model.
        ScopedLogSink scoped(sink);
        model->account().createSCIMToken();
        settle();
    }
    EXPECT_EQ(*model->account().latestSCIMToken, "scim-secret-42");
    EXPECT_EQ(*model->account().scimBaseURL, "https://scim.orvalin.test/v2") << "replaced by the backend's address";
    EXPECT_NE(initialBase, *model->account().scimBaseURL);
    EXPECT_EQ(pasteboard.string(), "scim-secret-42");
    EXPECT_EQ(*model->account().teamMessage, "Jeton SCIM créé et copié. Il ne sera plus affiché après fermeture.");
    EXPECT_EQ(sentBody("POST", "/api/scim-token"), (nlohmann::json { { "workspace_id", workspaceA } }));
    for (auto const& line : sink->lines) {
        EXPECT_EQ(line.find("scim-secret-42"), std::string::npos) << line;
    }

    model->account().revokeSCIMTokens();
    settle();
    EXPECT_FALSE(model->account().latestSCIMToken->has_value());
    EXPECT_EQ(*model->account().scimBaseURL, "https://scim.orvalin.test/v2") << "revoking keeps the address";
    EXPECT_EQ(*model->account().teamMessage, "Tous les jetons SCIM ont été révoqués.");
    EXPECT_EQ(sentBody("DELETE", "/api/scim-token"), (nlohmann::json { { "workspace_id", workspaceA } }));
}

// A token belongs to the workspace it was made for: shown under another one it would be handed to the wrong
// provisioning set-up.
TEST_F(AdministrationTest, TheSCIMTokenLineEndsWhenTheWorkspaceChanges)
{
    // Local to this test: the workspace that the picker and the invitation cases move to.
    constexpr char const* workspaceB = "BBBBBBBB-0000-4000-8000-000000000002";
    peers.backend.setTeamReply(
        "POST", "/api/scim-token", R"({"token":"scim-secret-42","base_url":"https://scim.orvalin.test/v2"})");
    peers.backend.acceptInvitationToken("tok-b", workspaceB);
    struct Case {
        char const* name;
        std::function<void()> change;
    };
    // Three ways out of workspace A. The first two set the selection and then refresh, while the
    // invitation case leaves the change of workspace to acceptInvitation.
    Case const cases[] {
        { "picked in the workspace picker",
            [&] {
                model->account().selectedWorkspaceID = uuid(workspaceB);
                model->account().refreshWorkspace(uuid(workspaceB));
            } },
        { "no workspace left",
            [&] {
                model->account().selectedWorkspaceID = std::nullopt;
                model->account().refreshWorkspace(std::nullopt);
            } },
        { "joined by invitation",
            [&] {
                model->account().invitationAcceptanceToken = std::string("tok-b");
                model->account().acceptInvitation();
            } },
    };
    for (auto const& c : cases) {
        // The previous row left workspace A, so the selection and the owner role are restored
        // before a new token is made.
        model->account().selectedWorkspaceID = uuid(workspaceA);
        setRole("owner");
        model->account().createSCIMToken();
        settle();
        // Fatal on purpose: without a token on display, the check after the change would pass
        // without proving anything.
        ASSERT_EQ(*model->account().latestSCIMToken, "scim-secret-42") << c.name;
        c.change();
        settle();
        EXPECT_FALSE(model->account().latestSCIMToken->has_value()) << c.name;
    }
}

// A plain member's call stops before any request. An it_admin may make the change, and the spaces
// around the value reach the backend, unlike those around invitation addresses or shared terms.
TEST_F(AdministrationTest, CostCentreIsSentAsTypedByManagersAndReloadsMembersAndAudit)
{
    TeamMember member;
    member.userID = uuid("11111111-1111-4111-8111-111111111111");
    setRole("member");
    model->account().updateCostCenter(member, "R&D");
    settle();
    EXPECT_TRUE(peers.backend.requests().empty());

    setRole("it_admin");
    // One member and one event are scripted so that the two sizes below show both reloads.
    peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
    peers.backend.setTeamReply("GET", "/api/team-audit", oneEvent);
    model->account().updateCostCenter(member, " R&D ");
    settle();
    EXPECT_EQ(sentBody("PATCH", "/api/team-members"),
        (nlohmann::json { { "workspace_id", workspaceA }, { "user_id", "11111111-1111-4111-8111-111111111111" },
            { "cost_center", " R&D " } }));
    EXPECT_EQ(model->account().teamMembers->size(), 1u);
    EXPECT_EQ(model->account().teamAuditEvents->size(), 1u);
    EXPECT_EQ(*model->account().teamMessage, "Centre de coûts mis à jour.");
}

// Unlike the cost centre, a removal has no rights check in the model: a member's request goes out
// and the backend decides. The first call succeeds, the second is refused with 403.
TEST_F(AdministrationTest, RemovalIsAttemptedWithoutRightsAndTheRefusalShows)
{
    TeamMember member;
    member.userID = uuid("11111111-1111-4111-8111-111111111111");
    setRole("member");
    model->account().removeTeamMember(member);
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Membre retiré.");
    EXPECT_EQ(requestCount("GET", "/api/team-members"), 1u);
    EXPECT_EQ(requestCount("GET", "/api/team-audit"), 0u) << "the audit log is not reloaded";

    peers.backend.respondWith("/api/team-members", 403, R"({"error":"forbidden"})");
    model->account().removeTeamMember(member);
    settle();
    EXPECT_EQ(*model->account().teamMessage, unavailableText);
    // Index 1 is the second DELETE; the GET that reloaded the members in between is not counted.
    EXPECT_EQ(sentBody("DELETE", "/api/team-members", 1),
        (nlohmann::json { { "workspace_id", workspaceA }, { "user_id", "11111111-1111-4111-8111-111111111111" } }));
}

// Both automatic and detect become "auto", while a fixed language goes out as a tag such as
// "de-DE". A blank pronunciation is trimmed and sent as an empty string, not left out.
TEST_F(AdministrationTest, SharedTermsCarryTheirLanguageAndAnEmptyPronunciation)
{
    struct Case {
        LanguageMode mode;
        char const* language;
    };
    std::vector<Case> const cases {
        { LanguageMode::automatic, "auto" },
        { LanguageMode::detect, "auto" },
        { LanguageMode::german, "de-DE" },
    };
    peers.backend.setTeamReply("GET", "/api/team-dictionary", oneEntry);
    // Number of saves already checked. The backend keeps the requests of earlier rows, so each row
    // reads the POST at its own index.
    std::size_t sent = 0;
    for (auto const& c : cases) {
        model->library().languageMode = c.mode;
        model->account().newTeamDictionaryTerm = std::string(" Orvalin\n");
        model->account().newTeamDictionaryPronunciation = std::string("  ");
        model->account().saveTeamDictionaryEntry();
        settle();
        EXPECT_EQ(sentBody("POST", "/api/team-dictionary", sent++),
            (nlohmann::json { { "workspace_id", workspaceA }, { "term", "Orvalin" }, { "pronunciation", "" },
                { "language", c.language } }))
            << c.language;
    }
    EXPECT_EQ(*model->account().newTeamDictionaryTerm, "");
    EXPECT_EQ(*model->account().newTeamDictionaryPronunciation, "");
    // Three saves still leave one entry, because each reload replaces the list by the reply
    // instead of appending to it.
    EXPECT_EQ(model->account().teamDictionaryEntries->size(), 1u);
    EXPECT_EQ(*model->account().teamMessage, "Dictionnaire d’équipe mis à jour.");
}

// Both save calls run for each row, so every row has to stop the term and the snippet. The first
// row stops the snippet by its blank content, the second by its blank trigger, and the third has
// valid texts and lacks only the rights.
TEST_F(AdministrationTest, SharedVocabularyChecksSendNothing)
{
    struct Case {
        char const* name;
        char const* role;
        std::string term, trigger, content;
    };
    std::vector<Case> const cases {
        { "blank term, trigger without content", "owner", " \n ", "sig", "   " },
        { "blank trigger", "owner", "", " \t ", "Cordialement" },
        { "no management rights", "member", "Orvalin", "sig", "Cordialement" },
    };
    for (auto const& c : cases) {
        setRole(c.role);
        model->account().newTeamDictionaryTerm = c.term;
        model->account().newTeamSnippetTrigger = c.trigger;
        model->account().newTeamSnippetContent = c.content;
        model->account().saveTeamDictionaryEntry();
        model->account().saveTeamSnippet();
        settle();
        EXPECT_TRUE(peers.backend.requests().empty()) << c.name;
    }
    // The role is still "member" from the last row, which is what stops these two deletions.
    model->account().deleteTeamDictionaryEntry(TeamDictionaryEntry {});
    model->account().deleteTeamSnippet(TeamSnippet {});
    settle();
    EXPECT_TRUE(peers.backend.requests().empty()) << "deletions need management rights too";
    EXPECT_FALSE(model->account().teamMessage->has_value());
}

// Follows a snippet through saving and deletion, then deletes a dictionary term. Each step reloads
// its own list and the audit log.
TEST_F(AdministrationTest, SharedSnippetsAreSavedAndDeletedWithTheirReloads)
{
    peers.backend.setTeamReply("GET", "/api/team-snippets", oneSnippet);
    model->library().languageMode = LanguageMode::french;
    model->account().newTeamSnippetTrigger = std::string(" sig ");
    model->account().newTeamSnippetContent = std::string("Cordialement\n");
    model->account().saveTeamSnippet();
    settle();
    EXPECT_EQ(sentBody("POST", "/api/team-snippets"),
        (nlohmann::json { { "workspace_id", workspaceA }, { "trigger", "sig" }, { "content", "Cordialement" },
            { "language", "fr-FR" } }));
    EXPECT_EQ(*model->account().newTeamSnippetTrigger, "");
    EXPECT_EQ(*model->account().newTeamSnippetContent, "");
    EXPECT_EQ(model->account().teamSnippets->size(), 1u);
    EXPECT_EQ(*model->account().teamMessage, "Snippets d’équipe mis à jour.");

    // Deletes the snippet that the reload delivered, so the id expected in the request below comes
    // from the scripted reply.
    model->account().deleteTeamSnippet(model->account().teamSnippets->front());
    settle();
    EXPECT_EQ(sentBody("DELETE", "/api/team-snippets"),
        (nlohmann::json { { "workspace_id", workspaceA }, { "snippet_id", "44444444-4444-4444-8444-444444444444" } }));
    EXPECT_EQ(*model->account().teamMessage, "Snippet d’équipe supprimé.");

    // Only the id is filled in, since the request identifies the term by nothing else.
    TeamDictionaryEntry entry;
    entry.id = uuid("55555555-5555-4555-8555-555555555555");
    peers.backend.setTeamReply("GET", "/api/team-dictionary", oneEntry);
    model->account().deleteTeamDictionaryEntry(entry);
    settle();
    EXPECT_EQ(sentBody("DELETE", "/api/team-dictionary"),
        (nlohmann::json { { "workspace_id", workspaceA }, { "entry_id", "55555555-5555-4555-8555-555555555555" } }));
    EXPECT_EQ(model->account().teamDictionaryEntries->size(), 1u);
    EXPECT_EQ(*model->account().teamMessage, "Terme d’équipe supprimé.");
    // One reload each for the snippet save, the snippet deletion and the term deletion.
    EXPECT_EQ(requestCount("GET", "/api/team-audit"), 3u);
}

// --- Usage export -------------------------------------------------------------------------------

TEST_F(AdministrationTest, UsageExportProposesTheLocalDayAndWritesTheBytesUnchanged)
{
    TimeZoneOverride zone("Pacific/Kiritimati"); // UTC+14: the local day is already the next one
    // Noon UTC on 1 June plus 14 hours is 02:00 on 2 June, hence the 2025-06-02 in the proposed
    // file name.
    clock.setNow(std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } + std::chrono::hours { 12 });
    // Has CRLF line ends, quotes and a non-ASCII letter, which any newline conversion or
    // re-encoding on the way to the file would alter.
    std::string const csv = "jour;dictées\r\n\"2025-06-01\";\"12,5\"\r\n";
    peers.backend.setTeamReply("GET", "/api/team-usage?format=csv", csv);
    auto const file = exportFolder.path() / "usage.csv";
    // The answer is queued before the export starts, because the panel is asked while settle()
    // runs.
    panels.answerSave(file);
    model->account().exportTeamUsage();
    settle();

    ASSERT_EQ(panels.saveRequests().size(), 1u);
    auto const& request = panels.saveRequests().front();
    EXPECT_EQ(request.nameFieldValue, "orvalin-team-usage-2025-06-02.csv");
    EXPECT_EQ(request.allowedContentTypes, (std::vector { appkit::ContentType::commaSeparatedText }));
    EXPECT_FALSE(request.directory.has_value());
    auto const written = files::readFile(file);
    EXPECT_EQ(std::string(written.begin(), written.end()), csv);
    EXPECT_EQ(*model->account().teamMessage, "Usage d’équipe exporté.");
}

// Neither a cancelled panel nor a failed write may pass for a success: the first leaves the old
// message standing, the second shows the text of the file error.
TEST_F(AdministrationTest, UsageExportCancelledOrUnwritable)
{
    model->account().teamMessage = std::string("avant");
    model->account().exportTeamUsage(); // nothing queued: the panel is cancelled
    settle();
    EXPECT_EQ(*model->account().teamMessage, "avant");
    EXPECT_TRUE(std::filesystem::is_empty(exportFolder.path()));

    // The parent folder "absent" does not exist, so the write has to fail.
    auto const unwritable = exportFolder.path() / "absent" / "usage.csv";
    std::string writeError;
    // The same write is tried directly to learn the exact error text, so the expectation does not
    // hard-code the wording of the platform.
    try {
        files::atomicWrite(unwritable, std::string_view("x"));
    } catch (files::FileError const& error) {
        writeError = error.what();
    }
    ASSERT_FALSE(writeError.empty());
    panels.answerSave(unwritable);
    model->account().exportTeamUsage();
    settle();
    EXPECT_EQ(*model->account().teamMessage, writeError);
    // The cancelled export is counted too: the CSV is fetched even when no file is chosen
    // afterwards.
    EXPECT_EQ(requestCount("GET", "/api/team-usage"), 2u);

    setRole("member");
    model->account().exportTeamUsage();
    settle();
    EXPECT_EQ(requestCount("GET", "/api/team-usage"), 2u) << "managers only";
}

// The rebuilt model is an owner again, so missing rights are not what stops the export. With no
// panels to ask, it ends before the download.
TEST_F(AdministrationTest, UsageExportWithoutFilePanelsSaysSoAndDownloadsNothing)
{
    rebuild(nullptr);
    model->account().exportTeamUsage();
    settle();
    EXPECT_EQ(*model->account().teamMessage,
        "Aucun choix de fichier n’est possible ici : l’usage d’équipe n’a pas été exporté.");
    EXPECT_TRUE(peers.backend.requests().empty());
}

} // namespace
} // namespace lumora::test
