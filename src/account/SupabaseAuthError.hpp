#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Looks a key up in the localized catalog for the interface language; the application passes
// its catalog, tests a table.
using CatalogText = std::function<std::string(std::string_view key)>;

// A failure of the authentication service client, with its description for the user.
class SupabaseAuthError : public std::exception, public ComponentError {
public:
    enum class Kind {
        server, // an error reply: status (0 when not HTTP) and the body's message, if any
        notConfigured, // no valid address could be built for the request
        invalidCallback, // a sign-in link or single sign-on reply that cannot be used
        invalidSSODomain, // the e-mail address gives no single sign-on domain
    };

    static SupabaseAuthError server(int status, std::optional<std::string> message);
    static SupabaseAuthError notConfigured() { return SupabaseAuthError(Kind::notConfigured, 0, std::nullopt); }
    static SupabaseAuthError invalidCallback() { return SupabaseAuthError(Kind::invalidCallback, 0, std::nullopt); }
    static SupabaseAuthError invalidSSODomain() { return SupabaseAuthError(Kind::invalidSSODomain, 0, std::nullopt); }

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }
    std::optional<std::string> const& message() const noexcept { return message_; }

    // The text shown to the user: the catalog's, except a server's own message passed on as it came.
    // Message tests ignore case under `localeId`.
    std::string errorDescription(CatalogText const& catalogText, std::string_view localeId) const;
    // The same under the current locale.
    std::string errorDescription(CatalogText const& catalogText) const;

    // A status-400 server error whose message mentions the unconfirmed e-mail.
    bool isEmailNotConfirmed() const;

    // The description with catalog keys left unresolved, as a catalog without them answers.
    char const* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(SupabaseAuthError const& a, SupabaseAuthError const& b)
    {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    SupabaseAuthError(Kind kind, int status, std::optional<std::string> message);

    Kind kind_;
    int status_;
    std::optional<std::string> message_;
    std::string what_;
};

} // namespace lumora
