/*
 * Exports or deletes the signed-in account through the backend. Both operations go through send(),
 * which turns refusals, transport failures and statuses outside 200 to 299 into
 * AccountDataClientError. Export downloads the document first, then moves to the main executor to
 * ask for a location and write the file, so a failed request never opens the panel. Deletion
 * checks the typed word before the request and clears the local keychain items only once the
 * server has accepted.
 */
#include "account/AccountDataClient.hpp"
#include "app/LocalizedCatalogStore.hpp"

#include "account/AccountDataClientError.hpp"
#include "account/BackendErrorPayload.hpp"
#include "account/BackendRequest.hpp"
#include "account/KeychainValueStore.hpp"
#include "account/PKCECodeVerifier.hpp"
#include "account/SupabaseSession.hpp"
#include "library/KeychainError.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// Removes a local item after the server deletion; a keychain that refuses is logged, not thrown.
void deleteLocalItem(KeychainValueStore& keychain, std::string_view account)
{
    // Caught per item, so a refusal for the session still lets the verifier be removed. Exceptions
    // other than KeychainError pass through.
    try {
        keychain.deleteKeychainValue(account);
    } catch (KeychainError const& error) {
        static Logger const logger("com.orvalin.desktop", "Account");
        logger.log(LogLevel::error, "Account deleted, but its keychain item \"{}\" could not be removed (status {})",
            error.account(), error.status());
    }
}

} // namespace

AccountDataClient::AccountDataClient(
    BackendEnvironment environment, Executor& mainExecutor, Clock& clock, ExportLocationChooser chooseLocation)
    : environment_(std::move(environment))
    , mainExecutor_(&mainExecutor)
    , clock_(&clock)
    , chooseLocation_(std::move(chooseLocation))
{
}

std::string AccountDataClient::failureMessage(int status, std::string_view body)
{
    // A body that does not decode, carries no message or holds only whitespace falls through to
    // the general text, which receives the status as its argument, such as "503".
    if (auto payload = BackendErrorPayload::decode(body); payload && payload->message) {
        auto trimmed = text::trimmingWhitespaceAndNewlines(*payload->message);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return localizedText("account.data.requestFailed", uiLanguageCode(), { std::to_string(status) });
}

std::string AccountDataClient::exportFileName(Date date, std::string_view timeZoneId)
{
    // The zone decides the day: an instant at 23:30 in UTC already belongs to the next day in
    // Paris, and the file name follows.
    return "lumora-account-export-" + text::formatLocal(date, "yyyy-MM-dd", timeZoneId) + ".json";
}

Task<std::string> AccountDataClient::send(std::string path, std::string method, std::optional<std::string> body) const
{
    using Kind = AccountDataClientError::Kind;
    BackendRequest request { std::move(path), std::move(method), std::move(body), requestTimeoutSeconds };
    net::HttpResponse response;
    try {
        response = co_await sendBackendRequest(environment_, std::move(request));
    } catch (BackendRequestRefused const& refused) {
        // An unusable address is the service being out of reach, not the session ending.
        throw AccountDataClientError(refused.reason() == BackendRequestRefused::Reason::noBackendAddress
                ? Kind::unavailable
                : Kind::unauthenticated);
    } catch (net::HttpError const&) {
        throw AccountDataClientError(Kind::unavailable);
    }
    // Tested before the general range, otherwise an ended session would be reported as a server
    // failure. A 403, by contrast, goes on to the next test and shows the body's message.
    if (response.status == 401) {
        throw AccountDataClientError(Kind::unauthenticated);
    }
    if (response.status < 200 || response.status > 299) {
        throw AccountDataClientError(Kind::server, failureMessage(response.status, response.body));
    }
    co_return std::move(response.body);
}

Task<std::filesystem::path> AccountDataClient::exportAccountData() const
{
    auto document = co_await send("api/account-export", "GET", std::nullopt);
    // The request ran on the background executor, and the panel must be shown from the main one.
    co_await resumeOn(*mainExecutor_);
    ExportSaveRequest panel {
        localizedText("account.data.exportTitle", uiLanguageCode()),
        exportFileName(clock_->now(), text::currentTimeZoneId()),
        "json",
        true,
    };
    std::optional<std::filesystem::path> location;
    if (chooseLocation_) {
        location = co_await chooseLocation_(std::move(panel));
        // The chooser is supplied from outside, so this brings the write below back to the main
        // executor wherever that task resumed.
        co_await resumeOn(*mainExecutor_);
    }
    // No chooser, a dismissed panel and an empty path all end as cancelled; the downloaded
    // document is dropped and nothing is written.
    if (!location || location->empty()) {
        throw AccountDataClientError(AccountDataClientError::Kind::cancelled);
    }
    files::atomicWrite(*location, std::string_view(document), files::FileProtection::complete);
    co_return *location;
}

Task<void> AccountDataClient::deleteAccount(std::string confirmation) const
{
    // Only the surrounding whitespace is forgiven: " DELETE " passes, "delete" does not.
    if (text::trimmingWhitespaceAndNewlines(confirmation) != "DELETE") {
        throw AccountDataClientError(AccountDataClientError::Kind::invalidConfirmation);
    }
    // Throws on any failure, so the keychain items below survive a deletion the server did not
    // accept.
    co_await send("api/account-delete", "DELETE", std::string(R"({"confirmation":"DELETE"})"));
    // The account is gone on the server whatever the keychain does now: reporting a failure here
    // would tell the user the deletion failed and invite a retry that can only be refused.
    deleteLocalItem(environment_.keychain, sessionKeychainAccount);
    deleteLocalItem(environment_.keychain, pkceVerifierKeychainAccount);
}

} // namespace lumora
