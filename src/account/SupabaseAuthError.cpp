/*
 * Chooses the wording for an authentication failure from its kind, its HTTP status and the
 * server's message. Kinds other than server map straight to one catalog key; a server error goes
 * on to serverDescription, which tests the message for known phrases before choosing between a
 * catalog text and the message itself. The constructor runs the same path once, with a catalog
 * that returns the key, to fill the text behind what().
 */
#include "account/SupabaseAuthError.hpp"

#include "platform/text/Locale.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

std::string currentLocaleId() { return text::currentLocaleTag().value_or(""); }

// An absent message mentions nothing, so callers need no check of their own before testing for a
// phrase.
bool mentionsPhrase(std::optional<std::string> const& message, std::string_view phrase, std::string_view localeId)
{
    return message && text::containsInsensitive(*message, phrase, text::Folding::caseOnly, localeId);
}

bool mentionsUnconfirmedEmail(std::optional<std::string> const& message, std::string_view localeId)
{
    return mentionsPhrase(message, "email not confirmed", localeId)
        || mentionsPhrase(message, "email_not_confirmed", localeId);
}

// A known phrase or status takes a catalog text; otherwise the server's message wins over the
// generic text. Status 500 with "Database error" shows "Database error"; without a message it
// gives the httpFailed text followed by " (HTTP 500).".
std::string serverDescription(
    int status, std::optional<std::string> const& message, CatalogText const& catalogText, std::string_view localeId)
{
    if (status == 400) {
        // Tested before the credentials case so that an unconfirmed address gets its own text.
        // isEmailNotConfirmed uses the same phrases, which keeps the flag and the wording in step.
        if (mentionsUnconfirmedEmail(message, localeId)) {
            return catalogText("error.account.emailNotConfirmed");
        }
        // A 400 without a message reads as wrong credentials; one with an unknown message falls
        // through and is shown as it came.
        if (!message || mentionsPhrase(message, "invalid login credentials", localeId)) {
            return catalogText("error.account.invalidCredentials");
        }
        return *message;
    }
    if (status == 422) {
        return message ? *message : catalogText("error.account.alreadyRegistered");
    }
    if (status == 429) {
        // Unlike 400 and 422, the server's own words are never shown for 429; they only choose
        // between the two texts.
        if (mentionsPhrase(message, "email rate limit", localeId)) {
            return catalogText("error.account.emailRateLimited");
        }
        return catalogText("error.account.tooManyAttempts");
    }
    if (message) {
        return *message;
    }
    return catalogText("error.account.httpFailed") + " (HTTP " + std::to_string(status) + ").";
}

} // namespace

SupabaseAuthError::SupabaseAuthError(Kind kind, int status, std::optional<std::string> message)
    : kind_(kind)
    , status_(status)
    , message_(std::move(message))
{
    // Runs after the members are set because it reads them. Keeping the result in what_ gives
    // what() a pointer that lasts as long as the unmodified error.
    what_ = errorDescription([](std::string_view key) { return std::string(key); }, "");
}

SupabaseAuthError SupabaseAuthError::server(int status, std::optional<std::string> message)
{
    return SupabaseAuthError(Kind::server, status, std::move(message));
}

std::string SupabaseAuthError::errorDescription(CatalogText const& catalogText, std::string_view localeId) const
{
    switch (kind_) {
    case Kind::notConfigured:
        return catalogText("error.account.notConfigured");
    case Kind::invalidCallback:
        return catalogText("error.account.invalidCallback");
    case Kind::invalidSSODomain:
        return catalogText("error.account.invalidSSODomain");
    case Kind::server:
        break;
    }
    return serverDescription(status_, message_, catalogText, localeId);
}

std::string SupabaseAuthError::errorDescription(CatalogText const& catalogText) const
{
    return errorDescription(catalogText, currentLocaleId());
}

bool SupabaseAuthError::isEmailNotConfirmed() const
{
    return kind_ == Kind::server && status_ == 400 && mentionsUnconfirmedEmail(message_, currentLocaleId());
}

} // namespace lumora
