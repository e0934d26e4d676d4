/*
 * Runs the account's life in the model: sign-in by e-mail, link or single sign-on, session restore
 * and refresh, sign-out, export and deletion. The AccountState methods check their input on the
 * main actor and start the coroutines of the first half, whose outcomes end as messages on the
 * model. sessionGeneration ties them together: sign-out and deletion raise it, and sign-in,
 * restore and refresh compare it to tell whether their result is still wanted. Refresh, password
 * change and sign-out take their tokens from the session stored in the keychain.
 */
#include "account/AccountDataClient.hpp"
#include "account/AccountDataClientError.hpp"
#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/BackendURL.hpp"
#include "account/EnterpriseAuthPolicy.hpp"
#include "account/PKCECodeVerifier.hpp"
#include "account/SupabaseAuthClient.hpp"
#include "account/SupabaseAuthError.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "account/detail/AccountFlow.hpp"
#include "account/detail/URLParts.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/StartupLog.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/KeychainError.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/RunBlocking.hpp"
#include "runtime/WithTimeout.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace lumora {
namespace {

using detail::attempt;
using detail::attemptVoid;
using detail::describeAccountError;

constexpr char const* rememberSessionKey = "lumora.remember-session";
std::string invalidLinkText() { return localizedText("error.account.invalidCallback", uiLanguageCode()); }
// After this long restoreSession gives up waiting and goes on as signed out, with a message; the
// stored item stays in place.
constexpr std::chrono::seconds keychainReadLimit { 5 };

// A result that arrives after a sign-out or a deletion: the operation it belonged to is void.
class SessionSupersededError final : public CancelledError {
public:
    char const* what() const noexcept override { return message_.c_str(); }

private:
    // Looked up at construction, so what() can stay noexcept and return a pointer that lives as
    // long as the error.
    std::string message_ = localizedText("account.operation.cancelled", uiLanguageCode());
};

Logger const& accountLogger()
{
    static Logger const instance("com.orvalin.desktop", "Account");
    return instance;
}

bool hasAtSign(std::string_view email) { return email.find('@') != std::string_view::npos; }

// Gives nothing when no services are attached or when the address and key do not form an accepted
// configuration. A value therefore also shows that the services were attached, which authClient
// relies on.
std::optional<SupabaseConfiguration> configurationOf(LumoraModel const& model)
{
    auto const* services = model.account().accountServices();
    if (services == nullptr) {
        return std::nullopt;
    }
    return SupabaseConfiguration::create(
        *model.account().supabaseURL, *model.account().supabaseAnonKey, services->bundle);
}

// Dereferences the services without a test, so call it only with a configuration obtained from
// configurationOf.
SupabaseAuthClient authClient(LumoraModel const& model, SupabaseConfiguration configuration)
{
    auto const& services = *model.account().accountServices();
    return SupabaseAuthClient(std::move(configuration), services.http, services.background);
}

// Needs attached services as well; deleteAccount and exportAccountData test for them before coming
// here.
AccountDataClient dataClient(LumoraModel& model)
{
    auto const& services = *model.account().accountServices();
    return AccountDataClient(services.backendEnvironment(model.defaults()), model.mainExecutor(),
        model.mainExecutor().clock(), services.chooseExportLocation);
}

// A refused keychain write throws, and the callers count on it: applySignedInSession saves before
// it changes the model, and refreshSession catches the error and keeps the address it had.
void saveSession(KeychainValueStore& keychain, SupabaseSession const& session)
{
    keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
}

// Only a server answer of 400 or 401 counts as the end of the session. A 503 or a failed transfer
// returns false, so refreshSession keeps the stored session for a later try.
bool isExpiredSessionError(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (SupabaseAuthError const& authError) {
        return authError.kind() == SupabaseAuthError::Kind::server
            && (authError.status() == 400 || authError.status() == 401);
    } catch (...) {
        return false;
    }
}

bool isEmailNotConfirmed(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (SupabaseAuthError const& authError) {
        return authError.isEmailNotConfirmed();
    } catch (...) {
        return false;
    }
}

bool isCancelledExport(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (AccountDataClientError const& dataError) {
        return dataError.kind() == AccountDataClientError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// --- E-mail sign-in and sign-up -----------------------------------------------------------------

void failAuthentication(LumoraModel& model, std::exception_ptr const& error)
{
    model.account().authMessage = describeAccountError(error);
    // Assigned on each failure, so a later, unrelated error also ends an earlier wait for
    // confirmation.
    model.account().awaitingEmailConfirmation = isEmailNotConfirmed(error);
    model.account().isAuthenticating = false;
}

// Checks the sign-on policy, signs up or in, then applies the session. authenticate has already
// set isAuthenticating, so each way out has to clear it, here or through failAuthentication; a new
// early return must do the same or the flag stays set.
Task<void> runAuthentication(LumoraModel& model, SupabaseConfiguration configuration, std::string email,
    bool createAccount, bool rememberSession, std::int64_t generation)
{
    auto& main = model.mainExecutor();
    auto policy = co_await attempt(model.account().isSingleSignOnRequired(email), main);
    // A failed lookup stops the sign-in instead of skipping the policy; only a missing backend
    // address lets it go on without one.
    if (policy.error) {
        co_return failAuthentication(model, policy.error);
    }
    if (*policy.value) {
        model.account().authMessage = localizedText("account.sso.required", uiLanguageCode());
        model.account().isAuthenticating = false;
        co_return;
    }
    auto const client = authClient(model, std::move(configuration));
    auto const password = *model.account().accountPassword; // the value sent is the one typed by now
    std::optional<SupabaseSession> session;
    if (createAccount) {
        auto created = co_await attempt(client.signUp(email, password), main);
        if (created.error) {
            co_return failAuthentication(model, created.error);
        }
        // The outer value says that the call worked. An empty inner one is a sign-up that opened
        // no session, so the user gets the account-created notice and is not signed in.
        if (!*created.value) {
            model.account().authMessage = detail::accountCatalogText("auth.notice.accountCreated");
            model.account().isAuthenticating = false;
            co_return;
        }
        session = std::move(**created.value);
    } else {
        auto signedIn = co_await attempt(client.signIn(email, password), main);
        if (signedIn.error) {
            co_return failAuthentication(model, signedIn.error);
        }
        session = std::move(*signedIn.value);
    }
    // A sign-out during the requests surfaces here as SessionSupersededError, and the home section
    // is then not selected.
    if (auto error = co_await attemptVoid(
            model.account().applySignedInSession(*session, email, rememberSession, generation), main)) {
        co_return failAuthentication(model, error);
    }
    model.selectedSection = Section::home;
    model.account().isAuthenticating = false;
}

// --- Sign-in link and single sign-on ------------------------------------------------------------

Task<void> runSingleSignOn(
    LumoraModel& model, SupabaseConfiguration configuration, std::string email, std::string verifier)
{
    auto& main = model.mainExecutor();
    auto const client = authClient(model, std::move(configuration));
    auto address = co_await attempt(client.singleSignOnURL(email, PKCECodeVerifier::challenge(verifier)), main);
    if (address.error) {
        // No callback can come for this attempt: its verifier must not wait for one.
        if (model.account().pkceVerifier == verifier) {
            // The comparison protects a newer attempt: if the user has started again meanwhile,
            // the stored verifier belongs to that attempt and must survive this failure.
            model.account().pkceVerifier = std::nullopt;
            detail::deleteKeychainItemQuietly(model.account().accountServices()->keychain, pkceVerifierKeychainAccount);
        }
        model.account().authMessage = describeAccountError(address.error);
    } else {
        auto const& open = model.account().accountServices()->openURL;
        // An unset openURL counts as not opened. On success this coroutine's part is over: the
        // verifier stays in memory and in the keychain until the callback reaches
        // handleSignInLink.
        bool const opened = open && open(*address.value);
        model.account().authMessage
            = localizedText(opened ? "account.sso.opened" : "error.account.invalidCallback", uiLanguageCode());
    }
    model.account().isAuthenticating = false;
}

// Trades the callback's code and verifier for a session and applies it as a remembered one. The
// address typed in the form is only a fallback for a session that names none. Errors go to
// authorizationMessage here, not to authMessage as in the e-mail form.
Task<void> runLinkExchange(LumoraModel& model, SupabaseConfiguration configuration, std::string code,
    std::string verifier, bool recovery, std::int64_t generation)
{
    auto& main = model.mainExecutor();
    auto const client = authClient(model, std::move(configuration));
    auto exchanged = co_await attempt(client.exchangeCode(std::move(code), std::move(verifier)), main);
    std::exception_ptr error = exchanged.error;
    if (!error) {
        error = co_await attemptVoid(
            model.account().applySignedInSession(*exchanged.value, *model.account().signInEmail, true, generation),
            main);
    }
    if (error) {
        model.authorizationMessage = describeAccountError(error);
        model.account().isAuthenticating = false;
        co_return;
    }
    // Set once the session is stored, because updatePassword takes its access token from there. A
    // recovery does not move the user to the home section.
    model.account().requiresPasswordUpdate = recovery;
    if (!recovery) {
        model.selectedSection = Section::home;
    }
    // Written last because applySignedInSession clears authMessage on its way.
    model.account().authMessage = detail::accountCatalogText("auth.notice.signedIn");
    model.account().isAuthenticating = false;
}

// --- Recovery, password change, confirmation resend ---------------------------------------------

Task<void> runPasswordRecovery(LumoraModel& model, SupabaseConfiguration configuration, std::string email)
{
    auto const client = authClient(model, std::move(configuration));
    auto error = co_await attemptVoid(client.sendPasswordRecovery(email), model.mainExecutor());
    model.account().authMessage
        = error ? describeAccountError(error) : detail::accountCatalogText("auth.notice.recoverySent");
}

Task<void> runConfirmationResend(LumoraModel& model, SupabaseConfiguration configuration, std::string email)
{
    auto const client = authClient(model, std::move(configuration));
    auto error = co_await attemptVoid(client.resendConfirmation(email), model.mainExecutor());
    model.account().authMessage = error ? describeAccountError(error)
                                        : localizedText("auth.notice.confirmationResent", uiLanguageCode(), { email });
    model.account().isAuthenticating = false;
}

Task<void> runPasswordChange(LumoraModel& model, SupabaseConfiguration configuration, std::string accessToken)
{
    auto const client = authClient(model, std::move(configuration));
    auto error = co_await attemptVoid(
        client.updatePassword(std::move(accessToken), *model.account().replacementPassword), model.mainExecutor());
    if (error) {
        model.authorizationMessage = describeAccountError(error);
    } else {
        // Emptied only on success: after an error the typed password and the update requirement
        // both remain, so the user can try again.
        model.account().replacementPassword = std::string();
        model.account().requiresPasswordUpdate = false;
        model.account().authMessage = detail::accountCatalogText("auth.notice.passwordUpdated");
    }
    model.account().isAuthenticating = false;
}

// --- Session restore, refresh, sign-out -----------------------------------------------------------

// A locked keychain may block the read past the caller's limit: the read then goes on alone and its answer is dropped.
Task<std::optional<std::string>> readStoredSessionBytes(
    KeychainValueStore& keychain, Executor& background, Executor& home)
{
    // Captures the store by reference, and a read that was given up may outlast its caller, so the
    // store must outlive the background work.
    auto read = [&keychain] { return keychain.readKeychainValue(sessionKeychainAccount); };
    co_return co_await runBlocking(background, home, std::move(read));
}

// Holds its own client and token by value, so signOut can delete the stored session without
// waiting for the server.
Task<void> sendSignOut(SupabaseAuthClient client, std::string accessToken)
{
    co_await client.signOut(std::move(accessToken));
}

// What the signed-out account's workspace left in the model: none of it may reach the next account
// (its shared snippets would expand in that account's dictation, its policy would bind it).
void clearTeamState(LumoraModel& model)
{
    // Shared by signOut and runAccountDeletion. A new model field that holds workspace data must
    // be reset here too, or it stays for the next account.
    model.account().invitations = {};
    model.account().teamMembers = {};
    model.account().teamUsage = std::nullopt;
    model.account().teamAuditEvents = {};
    model.account().teamPolicy = TeamPolicy {};
    model.account().populateEnterpriseControls();
    model.account().teamDictionaryEntries = {};
    model.account().teamSnippets = {};
    model.account().invitationAcceptanceToken = std::string();
    model.account().pendingTeamInvitationConfirmation = false;
    model.account().pendingInvitationWorkspaceName = std::nullopt;
    model.account().pendingInvitationIssuer = std::nullopt;
    model.account().latestInvitationLink = std::nullopt;
    model.account().latestSCIMToken = std::nullopt;
    model.account().scimBaseURL = std::string(AccountState::productWebsite) + "/api/scim/v2";
    model.account().teamMessage = std::nullopt;
    model.account().accountRefreshFailure = std::nullopt;
}

// --- Export and deletion ------------------------------------------------------------------------

// Whether emptying the model's library also replaces the document on disk.
bool libraryCanBeWiped(LumoraModel const& model)
{
    // Without a store there is no document to replace, so the answer is yes. With one, a write
    // lock or a load not yet attempted gives no, and runAccountDeletion then ends with the
    // read-only message.
    return model.library().libraryStore == nullptr
        || (!model.library().libraryWriteLocked && model.library().libraryLoadAttempted);
}

// Clears what the model holds in memory, from texts and dictionaries to insertion diagnostics.
// runAccountDeletion calls saveLibrary straight after it for the copy on disk.
void emptyLibrary(LumoraModel& model)
{
    model.dictation().transcript = std::string();
    model.library().scratchpad = std::string();
    model.library().history = {};
    model.library().scratchpadNotes = {};
    model.library().dictionaryWords = {};
    model.library().starredDictionaryWords = {};
    model.library().dictionaryAliases = {};
    model.library().snippets = {};
    model.library().customTransforms = {};
    model.library().writingSamples = {};
    model.library().applicationStyleProfiles = {};
    model.insertion().insertionDiagnostics = {};
    model.library().selectedScratchpadNoteID = std::nullopt;
}

// Deletes the account on the server first; a failure there returns with the session, workspace and
// library untouched. No local step may move above that request, or a refused deletion would cost
// the user their data.
Task<void> runAccountDeletion(LumoraModel& model)
{
    auto const client = dataClient(model);
    if (auto error = co_await attemptVoid(
            client.deleteAccount(*model.account().accountDeletionConfirmation), model.mainExecutor())) {
        model.account().accountDataMessage = describeAccountError(error);
        model.account().isManagingAccountData = false;
        co_return;
    }
    // Voids the work in flight: a refresh that answers after this finds another generation and
    // cannot store the session again.
    model.account().sessionGeneration += 1;
    model.account().activeSessionRefreshID = std::nullopt;
    detail::deleteKeychainItemQuietly(model.account().accountServices()->keychain, sessionKeychainAccount);
    model.account().accountEmail = std::nullopt;
    model.account().memberships = {};
    model.account().selectedWorkspaceID = std::nullopt;
    clearTeamState(model);
    model.account().accountDeletionConfirmation = std::string();
    // Read before the library is emptied and saved, so the final message reflects the state in
    // which the wipe began.
    bool const wiped = libraryCanBeWiped(model);
    emptyLibrary(model);
    model.library().saveLibrary();
    model.account().authMessage = wiped ? localizedText("account.deleted.withData", uiLanguageCode())
                                        : localizedText("account.deleted.libraryReadOnly", uiLanguageCode());
    model.account().isManagingAccountData = false;
}

} // namespace

// --- Set-up -------------------------------------------------------------------------------------

void AccountState::attachAccountServices(std::shared_ptr<AccountServices> services)
{
    // Until services are attached, restoreSession ends signed out and the sign-in methods refuse
    // for want of a configuration.
    model_.mainExecutor().assertCurrent();
    accountServices_ = std::move(services);
}

AccountTasks& AccountState::accountTasks()
{
    // Created on first use; later calls return the same object, so the timer and the running tasks
    // stay under one owner.
    if (!accountTasks_) {
        accountTasks_ = std::make_shared<AccountTasks>(model_.mainExecutor());
    }
    return *accountTasks_;
}

Task<void> AccountState::accountTasksIdle() { return accountTasks().whenIdle(); }

void AccountState::startSessionMaintenance()
{
    model_.mainExecutor().assertCurrent();
    // The first refresh does not wait for the timer: restoreSession calls refreshSession itself
    // when it finds a stored record, and the first tick comes one full period later.
    accountTasks().start(restoreSession());
    auto const period = std::chrono::duration<double>(sessionRefreshIntervalSeconds);
    // A tick starts a refresh without waiting for the previous one to end; refreshSession sorts
    // out any overlap with activeSessionRefreshID.
    accountTasks().repeat(std::chrono::duration_cast<std::chrono::nanoseconds>(period),
        [this] { accountTasks().start(refreshSession()); });
}

// --- Account state ------------------------------------------------------------------------------

bool AccountState::canDeleteAccount() const
{
    // Surrounding spaces and line breaks are ignored but case counts: " DELETE " passes and
    // "delete" does not.
    return text::trimmingWhitespaceAndNewlines(*accountDeletionConfirmation) == "DELETE";
}

// The common end of e-mail and link sign-in: stores the session, fills the model, then refreshes
// the account and checks the sync. The generation is compared on entry and after each suspension,
// since a sign-out can slip in at either one; a new co_await here needs its own comparison.
Task<void> AccountState::applySignedInSession(
    SupabaseSession session, std::string email, bool rememberSession, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    if (generation != sessionGeneration) {
        throw SessionSupersededError();
    }
    if (!accountServices_) {
        throw SupabaseAuthError::notConfigured();
    }
    // Stored with the typed address when the service names none, so that a restart finds it.
    if (auto typed = text::trimmingWhitespaceAndNewlines(email); !session.email && !typed.empty()) {
        session.email = typed;
    }
    // Saved before the model changes: if the keychain throws, the address and the password field
    // stay as they were and the caller reports the error.
    saveSession(accountServices_->keychain, session);
    // restoreSession reads this at the next start, where false makes it delete the stored session
    // instead of using it.
    model_.defaults().set(rememberSessionKey, rememberSession);
    accountEmail = session.email;
    isRestoringSession = false;
    // The password is no longer needed once the session is stored; a failure in the steps below
    // does not bring it back.
    accountPassword = std::string();
    authMessage = std::nullopt;
    co_await refreshAccount();
    // A sign-out during the refresh voids the sign-in: its caller must not report a success.
    if (generation != sessionGeneration) {
        throw SessionSupersededError();
    }
    co_await syncEngine.check(accountServices_->backendEnvironment(model_.defaults()), model_.mainExecutor());
    if (generation != sessionGeneration) {
        throw SessionSupersededError();
    }
}

// --- E-mail sign-in and sign-up -----------------------------------------------------------------

void AccountState::authenticate(bool createAccount, bool rememberSession)
{
    model_.mainExecutor().assertCurrent();
    auto email = text::trimmingWhitespaceAndNewlines(*signInEmail);
    auto configuration = configurationOf(model_);
    // The length is counted in graphemes, not bytes: eight accented letters are enough and seven
    // are not, though seven may take fourteen bytes in UTF-8. The "@" test is deliberately coarse
    // and leaves the real check to the service.
    if (!hasAtSign(email) || text::graphemeCount(*accountPassword) < 8 || !configuration) {
        authMessage = detail::accountCatalogText("auth.error.credentialsIncomplete");
        return;
    }
    isAuthenticating = true;
    // The generation is taken now, so a sign-out while the requests run makes applySignedInSession
    // refuse the late session.
    accountTasks().start(runAuthentication(
        model_, std::move(*configuration), std::move(email), createAccount, rememberSession, sessionGeneration));
}

// Asks the backend whether this address must use single sign-on. A failed transfer, a status other
// than 200 and an undecodable reply all throw, and runAuthentication stops on each of them.
Task<bool> AccountState::isSingleSignOnRequired(std::string email)
{
    model_.mainExecutor().assertCurrent();
    auto const base = accountServices_ ? validatedBackendURL(*backendURL, accountServices_->bundle) : std::nullopt;
    if (!base) {
        co_return false; // no usable backend: sign-in goes on without a policy
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = detail::appendingPath(*base, "api/auth-policy");
    request.timeoutSeconds = 60;
    request.headers.add("Content-Type", "application/json");
    request.body = json::serializeJson(nlohmann::json { { "email", std::move(email) } });
    auto response
        = co_await net::performAsync(accountServices_->background, accountServices_->http, std::move(request));
    // Puts the rest of the coroutine on the main actor, wherever the transfer resumed.
    co_await resumeOn(model_.mainExecutor());
    if (response.status != 200) {
        throw EnterpriseAuthPolicyError(response.status);
    }
    co_return json::parseJson(response.body).get<EnterpriseAuthPolicy>().ssoRequired;
}

// --- Sign-in link and single sign-on ------------------------------------------------------------

void AccountState::continueWithSingleSignOn()
{
    model_.mainExecutor().assertCurrent();
    auto email = text::trimmingWhitespaceAndNewlines(*signInEmail);
    auto configuration = configurationOf(model_);
    if (!SupabaseAuthClient::ssoDomain(email) || !configuration) {
        authMessage = SupabaseAuthError::invalidSSODomain().errorDescription(detail::accountCatalogText);
        return;
    }
    // Each attempt proves itself with a fresh verifier; the callback consumes it.
    std::string verifier;
    try {
        verifier = PKCECodeVerifier::make();
        // Kept in the keychain as well as in memory, so a callback that arrives after a restart
        // still finds it. A refused write ends the attempt before any page is opened.
        accountServices_->keychain.saveKeychainValue(verifier, pkceVerifierKeychainAccount);
    } catch (std::exception const& error) {
        authMessage = std::string(error.what());
        return;
    }
    pkceVerifier = verifier;
    isAuthenticating = true;
    accountTasks().start(runSingleSignOn(model_, std::move(*configuration), std::move(email), std::move(verifier)));
}

// Recognises an invitation link without acting on it. Scheme and host must match exactly and the
// token must not be blank; a fragment disqualifies the link, while the path is not examined.
bool AccountState::isInvitationLink(std::string_view url)
{
    auto parts = detail::URLParts::parse(url);
    if (!parts || parts->scheme != "lumora" || parts->host != "invite" || parts->fragment) {
        return false;
    }
    auto token = parts->firstQueryValue("token");
    return token && !text::trimmingWhitespaceAndNewlines(*token).empty();
}

// Finishes a sign-in that went through the browser. The link, the configuration and the code are
// all checked before the verifier is touched, so a foreign or malformed link leaves a pending
// attempt usable.
void AccountState::handleSignInLink(std::string_view url)
{
    model_.mainExecutor().assertCurrent();
    auto parts = detail::URLParts::parse(url);
    if (!parts || parts->scheme != "lumora" || parts->host != "auth" || parts->path != "/callback") {
        model_.authorizationMessage = invalidLinkText();
        return;
    }
    auto configuration = configurationOf(model_);
    auto code = SupabaseAuthClient::authorizationCode(url);
    if (!configuration || !code) {
        model_.authorizationMessage = invalidLinkText();
        return;
    }
    // With "type=recovery" in the query, runLinkExchange asks for a new password afterwards;
    // another value, or none, is a plain sign-in.
    bool const recovery = parts->firstQueryValue("type") == "recovery";
    auto& keychain = accountServices_->keychain;
    // Memory comes first; the keychain copy serves a link that arrives after the application was
    // restarted.
    auto verifier = pkceVerifier ? pkceVerifier : keychain.readKeychainValue(pkceVerifierKeychainAccount);
    if (!verifier) {
        model_.authorizationMessage = invalidLinkText();
        return;
    }
    // Used once, whatever the exchange gives: a second link with the same code finds none.
    pkceVerifier = std::nullopt;
    detail::deleteKeychainItemQuietly(keychain, pkceVerifierKeychainAccount);
    isAuthenticating = true;
    accountTasks().start(runLinkExchange(
        model_, std::move(*configuration), std::move(*code), std::move(*verifier), recovery, sessionGeneration));
}

// --- Recovery, password change, confirmation resend ---------------------------------------------

void AccountState::requestPasswordRecovery()
{
    model_.mainExecutor().assertCurrent();
    auto email = text::trimmingWhitespaceAndNewlines(*signInEmail);
    auto configuration = configurationOf(model_);
    if (!hasAtSign(email) || !configuration) {
        model_.authorizationMessage = localizedText("account.email.missing", uiLanguageCode());
        return;
    }
    // isAuthenticating is not set here and runPasswordRecovery does not clear it; the two must
    // change together.
    accountTasks().start(runPasswordRecovery(model_, std::move(*configuration), std::move(email)));
}

void AccountState::resendConfirmationEmail()
{
    model_.mainExecutor().assertCurrent();
    auto email = text::trimmingWhitespaceAndNewlines(*signInEmail);
    auto configuration = configurationOf(model_);
    if (!hasAtSign(email) || !configuration) {
        authMessage = detail::accountCatalogText("auth.error.confirmationEmailMissing");
        return;
    }
    isAuthenticating = true;
    accountTasks().start(runConfirmationResend(model_, std::move(*configuration), std::move(email)));
}

void AccountState::updatePassword()
{
    model_.mainExecutor().assertCurrent();
    if (text::graphemeCount(*replacementPassword) < 8) {
        model_.authorizationMessage = localizedText("account.password.tooShort", uiLanguageCode());
        return;
    }
    // The change needs the stored session's access token; an address shown in the model does not
    // prove that a session is still there.
    auto session = accountServices_ ? readStoredSession(accountServices_->keychain) : std::nullopt;
    if (!session) {
        model_.authorizationMessage = localizedText("account.password.sessionExpired", uiLanguageCode());
        return;
    }
    auto configuration = configurationOf(model_);
    if (!configuration) {
        model_.authorizationMessage = SupabaseAuthError::notConfigured().errorDescription(detail::accountCatalogText);
        return;
    }
    isAuthenticating = true;
    accountTasks().start(runPasswordChange(model_, std::move(*configuration), std::move(session->accessToken)));
}

// --- Session restore, refresh, sign-out -----------------------------------------------------------

Task<void> AccountState::restoreSession()
{
    model_.mainExecutor().assertCurrent();
    startupLogger().notice("restoreSession:début");
    auto const generation = sessionGeneration;
    // Each return below goes through this, as does the normal end, so that isRestoringSession is
    // lowered and the log shows the end of the restore.
    auto const finish = [this] {
        isRestoringSession = false;
        startupLogger().notice("restoreSession:fin");
    };

    // The last sign-in asked not to be remembered. Its session is deleted here, at the next start,
    // and the preference goes back to true, so the refusal applies to that sign-in alone.
    if (model_.defaults().boolForKey(rememberSessionKey) == false) {
        if (accountServices_) {
            detail::deleteKeychainItemQuietly(accountServices_->keychain, sessionKeychainAccount);
        }
        model_.defaults().set(rememberSessionKey, true);
        accountEmail = std::nullopt;
        co_return finish();
    }
    if (!accountServices_) {
        accountEmail = std::nullopt;
        co_return finish();
    }

    std::optional<std::string> data;
    try {
        data = co_await withTimeout(model_.mainExecutor(), keychainReadLimit,
            readStoredSessionBytes(accountServices_->keychain, accountServices_->background, model_.mainExecutor()));
    } catch (TimeoutError const&) {
        accountEmail = std::nullopt;
        authMessage = detail::accountCatalogText("auth.error.storedSessionUnreadable");
        co_return finish();
    }
    if (!data) {
        accountEmail = std::nullopt;
        co_return finish();
    }
    if (generation != sessionGeneration) {
        co_return finish(); // signed out meanwhile: the old session must not come back
    }
    std::optional<SupabaseSession> session;
    try {
        session = decodeSupabaseSession(*data);
    } catch (std::exception const&) {
        // An unreadable record counts as no session; it stays where it is.
    }
    // The stored address is shown at once, without waiting for the network; refreshSession then
    // confirms it, keeps it or clears it.
    accountEmail = session ? session->email : std::nullopt;
    isRestoringSession = false;

    co_await refreshSession();
    // Tested after the refresh, which clears the address when the session has expired; the account
    // and sync steps are then skipped.
    if (accountEmail->has_value()) {
        co_await refreshAccount();
        co_await syncEngine.check(accountServices_->backendEnvironment(model_.defaults()), model_.mainExecutor());
    }
    finish();
}

// Renews the stored session. Two marks decide whether the answer counts: sessionGeneration, raised
// by sign-out and deletion, and activeSessionRefreshID, replaced by each newer refresh. If refresh
// A is followed by refresh B, A's answer is dropped even when it arrives last.
Task<void> AccountState::refreshSession()
{
    model_.mainExecutor().assertCurrent();
    auto const generation = sessionGeneration;
    auto const refreshID = UUID::random();
    activeSessionRefreshID = refreshID;
    auto stored = accountServices_ ? readStoredSession(accountServices_->keychain) : std::nullopt;
    // With no stored session the method ends without a message, which matters because the timer
    // keeps ticking while nobody is signed in.
    auto configuration = stored ? configurationOf(model_) : std::nullopt;
    if (!configuration) {
        co_return;
    }
    auto const client = authClient(model_, std::move(*configuration));
    auto refreshed = co_await attempt(client.refreshSession(stored->refreshToken), model_.mainExecutor());
    if (generation != sessionGeneration || activeSessionRefreshID != refreshID) {
        co_return; // a newer refresh, a sign-out or a deletion owns the outcome now
    }
    auto error = refreshed.error;
    if (!error) {
        auto& fresh = *refreshed.value;
        // A reply may name no address; carrying the stored one over keeps the account from looking
        // signed out after a good refresh.
        if (!fresh.email) {
            fresh.email = stored->email;
        }
        try {
            saveSession(accountServices_->keychain, fresh);
            accountEmail = fresh.email;
            co_return;
        } catch (std::exception const&) {
            // A failed save joins the path of a failed request below, where an error that is not a
            // server refusal leaves the old record in place.
            error = std::current_exception();
        }
    }
    if (isExpiredSessionError(error)) {
        detail::deleteKeychainItemQuietly(accountServices_->keychain, sessionKeychainAccount);
        accountEmail = std::nullopt;
        authMessage = detail::accountCatalogText("error.account.sessionExpired");
    } else {
        // The stored session is kept and no retry is started here; the next tick of the timer
        // tries again.
        accountEmail = stored->email;
        authMessage = detail::accountCatalogText("auth.notice.sessionKeptOffline");
    }
}

// Signs out locally at once; the request to the server is started but not awaited. The generation
// is raised first, so a pending sign-in or refresh is already void when the stored session goes.
void AccountState::signOut()
{
    model_.mainExecutor().assertCurrent();
    sessionGeneration += 1;
    activeSessionRefreshID = std::nullopt;
    bool sessionRemoved = true;
    if (accountServices_) {
        auto& keychain = accountServices_->keychain;
        // Read before the deletion below, because the request to the server needs the access
        // token.
        auto stored = readStoredSession(keychain);
        auto configuration = stored ? configurationOf(model_) : std::nullopt;
        if (configuration) {
            accountTasks().start(sendSignOut(authClient(model_, std::move(*configuration)), stored->accessToken));
        }
        try {
            keychain.deleteKeychainValue(sessionKeychainAccount);
        } catch (KeychainError const& error) {
            // A refused deletion does not stop the sign-out: the model is still cleared, and the
            // flag changes only the final message.
            sessionRemoved = false;
            accountLogger().error(
                fmt::format("Sign-out: the stored session could not be removed (status {})", error.status()));
        } catch (std::exception const& error) {
            sessionRemoved = false;
            accountLogger().error(fmt::format("Sign-out: the stored session could not be removed ({})", error.what()));
        }
    }
    model_.defaults().set(rememberSessionKey, true);
    accountEmail = std::nullopt;
    memberships = {};
    selectedWorkspaceID = std::nullopt;
    clearTeamState(model_);
    // The tokens are still on this computer: saying "signed out" alone would hide that.
    authMessage
        = detail::accountCatalogText(sessionRemoved ? "account.toast.signedOut" : "account.toast.sessionNotRemoved");
}

// --- Export and deletion ------------------------------------------------------------------------

void AccountState::deleteAccount()
{
    model_.mainExecutor().assertCurrent();
    // Both refusals return before isManagingAccountData is set, so lowering it is left to
    // runAccountDeletion alone.
    if (!canDeleteAccount()) {
        accountDataMessage
            = std::string(AccountDataClientError(AccountDataClientError::Kind::invalidConfirmation).what());
        return;
    }
    if (!accountServices_) {
        accountDataMessage = std::string(AccountDataClientError(AccountDataClientError::Kind::unavailable).what());
        return;
    }
    isManagingAccountData = true;
    accountTasks().start(runAccountDeletion(model_));
}

// Unlike deleteAccount, this is itself the coroutine, so its caller decides how to run it. attempt
// hands back the client's error as a value, which lets success, cancellation and failure all reach
// the last line, where the busy flag is lowered.
Task<void> AccountState::exportAccountData()
{
    model_.mainExecutor().assertCurrent();
    if (!accountServices_) {
        accountDataMessage = std::string(AccountDataClientError(AccountDataClientError::Kind::unavailable).what());
        co_return;
    }
    isManagingAccountData = true;
    auto const client = dataClient(model_);
    auto written = co_await attempt(client.exportAccountData(), model_.mainExecutor());
    if (!written.error) {
        // Only the file's name is shown: "/tmp/export.zip" is reported as "export.zip".
        accountDataMessage
            = localizedText("account.data.exported", uiLanguageCode(), { written.value->filename().string() });
    } else if (isCancelledExport(written.error)) {
        // Backing out of the export is not a failure, so an earlier message is cleared and no
        // error appears.
        accountDataMessage = std::nullopt;
    } else {
        accountDataMessage = describeAccountError(written.error);
    }
    isManagingAccountData = false;
}

} // namespace lumora
