/*
 * Talks to the authentication service: password sign-in and sign-up, confirmation and recovery
 * mails, password change, sign-out, token refresh and single sign-on. The request methods build an
 * address and a JSON body and pass them to send, which adds the headers and turns a status outside
 * 2xx into a SupabaseAuthError; signOut makes its own request because such a status must not stop
 * it. Single sign-on runs in order: singleSignOnURL with a challenge, authorizationCode on the
 * callback address, then exchangeCode with the matching verifier. The client stores no session, so
 * callers pass the tokens in.
 */
#include "account/SupabaseAuthClient.hpp"

#include "account/PKCECodeVerifier.hpp"
#include "account/SupabaseAuthError.hpp"
#include "account/detail/URLParts.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/text/TextFolding.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lumora {
namespace {

Logger const& authLogger()
{
    // Built at the first call; the language makes that initialization happen once even when
    // several threads arrive together.
    static Logger const instance("com.orvalin.desktop", "Account");
    return instance;
}

// The message of an error body: "message" (even empty), else "msg", else "error_description".
// A body that is not an object, or holds one of them with another type, gives none.
std::optional<std::string> authErrorMessage(std::string_view body)
{
    try {
        auto payload = json::parseJson(body);
        auto message = json::optionalField<std::string>(payload, "message");
        auto msg = json::optionalField<std::string>(payload, "msg");
        auto description = json::optionalField<std::string>(payload, "error_description");
        // Presence decides, not content: an empty "msg" is still chosen over a filled
        // "error_description".
        return message ? message : msg ? msg : description;
    } catch (json::JsonDecodeError const&) {
        return std::nullopt;
    }
}

// A label character: a letter or number in the Unicode sense, "-", or a mark that follows one.
bool isLabelCharacter(UChar32 codePoint, bool first)
{
    if (codePoint == '-') {
        return true;
    }
    switch (u_charType(codePoint)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
        return !first;
    default:
        return false;
    }
}

bool isValidLabel(std::string_view label)
{
    // The length is counted in graphemes, not bytes, so 63 accented letters pass although they
    // take 126 bytes or more in UTF-8.
    if (text::graphemeCount(label) > 63 || label.starts_with('-') || label.ends_with('-')) {
        return false;
    }
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(label.data());
    auto const length = static_cast<std::int32_t>(label.size());
    for (std::int32_t offset = 0; offset < length;) {
        bool first = offset == 0;
        UChar32 codePoint = 0;
        // U8_NEXT moves offset past one whole code point and gives a negative value for malformed
        // UTF-8, which the next test refuses before its category is looked up.
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0 || !isLabelCharacter(codePoint, first)) {
            return false;
        }
    }
    return true;
}

// Keeps empty pieces, which ssoDomain relies on to count "@" signs: "a@@b" gives "a", "" and "b",
// and a text without the separator gives one piece. The pieces are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    while (true) {
        auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// Bodies and queries are built outside the coroutines: g++ 12 miscompiles braced lists of
// string literals inside a coroutine body.
std::string jsonText(std::initializer_list<std::pair<char const*, json::Json>> members)
{
    // Starts as an object because a default JSON value is null, and an empty member list would
    // then be written as "null" instead of "{}".
    auto object = json::Json::object();
    for (auto const& [key, value] : members) {
        object[key] = value;
    }
    return json::serializeJson(object);
}

std::string credentialsBody(std::string const& email, std::string const& password)
{
    return jsonText({ { "email", json::Json(email) }, { "password", json::Json(password) } });
}

std::string singleMember(char const* key, std::string const& value) { return jsonText({ { key, json::Json(value) } }); }

std::string resendBody(std::string const& email)
{
    return jsonText({ { "type", json::Json("signup") }, { "email", json::Json(email) } });
}

// Here the return address travels in the body, while signUp and resendConfirmation put theirs in
// the query.
std::string recoveryBody(std::string const& email)
{
    return jsonText({ { "email", json::Json(email) },
        { "redirect_to", json::Json(std::string(SupabaseAuthClient::webCallbackURL)) } });
}

std::string exchangeBody(std::string const& authCode, std::string const& codeVerifier)
{
    return jsonText({ { "auth_code", json::Json(authCode) }, { "code_verifier", json::Json(codeVerifier) } });
}

std::string ssoBody(std::string const& domain, std::string const& codeChallenge)
{
    // With "skip_http_redirect" the service answers with a JSON body that holds the provider's
    // address. A redirect would be of no use here, since send does not follow one and reports it
    // as an error. Only the challenge is sent; the verifier stays with the caller until
    // exchangeCode.
    return jsonText({
        { "domain", json::Json(domain) },
        { "redirect_to", json::Json(std::string(SupabaseAuthClient::appCallbackURL)) },
        { "skip_http_redirect", json::Json(true) },
        { "code_challenge", json::Json(codeChallenge) },
        { "code_challenge_method", json::Json(std::string(PKCECodeVerifier::challengeMethod)) },
    });
}

std::vector<std::pair<std::string, std::string>> queryItem(char const* name, std::string_view value)
{
    return { { name, std::string(value) } };
}

} // namespace

// The executor is kept as a pointer, so it must outlive the client and the tasks still running on
// it.
SupabaseAuthClient::SupabaseAuthClient(SupabaseConfiguration configuration, net::HttpClient http, Executor& background)
    : configuration_(std::move(configuration))
    , http_(std::move(http))
    , background_(&background)
{
}

// Joins the configured address, a path and an encoded query, then checks the result before
// anything is sent. A single pair "grant_type" and "password" ends the address with
// "?grant_type=password"; an empty query adds no question mark.
std::string SupabaseAuthClient::endpointURL(
    std::string_view path, std::vector<std::pair<std::string, std::string>> const& query) const
{
    auto address = detail::appendingPath(configuration_.url, path);
    if (!query.empty()) {
        address.push_back('?');
        for (std::size_t i = 0; i < query.size(); ++i) {
            if (i > 0) {
                address.push_back('&');
            }
            // Name and value are encoded apart, before "=" and "&" are put between them, so that
            // these separators keep their meaning.
            address += detail::percentEncodeQueryValue(query[i].first) + "="
                + detail::percentEncodeQueryValue(query[i].second);
        }
    }
    // The finished address is parsed again, because what counts is how it reads as a whole: it
    // must be https and keep the configured host. Otherwise the call ends here, before a password
    // or token leaves.
    auto built = detail::URLParts::parse(address);
    auto base = detail::URLParts::parse(configuration_.url);
    if (!built || !base || built->scheme != "https" || built->host != base->host) {
        throw SupabaseAuthError::notConfigured();
    }
    return address;
}

// The request step shared by the methods that need a successful answer. It returns the body of a
// 2xx reply and throws SupabaseAuthError for another status, a 302 included; a net::HttpError from
// the transfer passes through to the caller.
Task<std::string> SupabaseAuthClient::send(
    std::string method, std::string url, std::optional<std::string> jsonBody, std::optional<std::string> bearer) const
{
    net::HttpRequest request;
    // The method and address are copied, not moved, because the log line after the await still
    // reads them.
    request.method = method;
    request.url = url;
    request.timeoutSeconds = requestTimeoutSeconds;
    // Passwords, tokens and codes go to the configured service only; a redirect is its error.
    request.followRedirects = false;
    request.headers.add("apikey", configuration_.anonKey, true);
    if (jsonBody) {
        request.headers.add("Content-Type", "application/json");
        request.body = std::move(*jsonBody);
    }
    if (bearer) {
        request.headers.add("Authorization", "Bearer " + *bearer, true);
    }
    auto response = co_await net::performAsync(*background_, http_, std::move(request));
    // The address is logged without its query; no header or body ever is.
    authLogger().info(fmt::format("auth: {} {} -> HTTP {}", method, net::redactedURL(url), response.status));
    if (response.status < 200 || response.status > 299) {
        throw SupabaseAuthError::server(response.status, authErrorMessage(response.body));
    }
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // body would be copied.
    co_return std::move(response.body);
}

// Shares its endpoint with refreshSession and exchangeCode; the "grant_type" in the query tells
// the service which body to expect.
Task<SupabaseSession> SupabaseAuthClient::signIn(std::string email, std::string password) const
{
    auto url = endpointURL("auth/v1/token", queryItem("grant_type", "password"));
    auto body = co_await send("POST", url, credentialsBody(email, password), std::nullopt);
    co_return decodeSupabaseSession(body);
}

Task<std::optional<SupabaseSession>> SupabaseAuthClient::signUp(std::string email, std::string password) const
{
    auto url = endpointURL("auth/v1/signup", queryItem("redirect_to", webCallbackURL));
    auto body = co_await send("POST", url, credentialsBody(email, password), std::nullopt);
    // A 2xx reply that does not decode as a session, as when the address must first be confirmed,
    // gives nullopt. The await stays outside the try, and only decode errors are caught, so a
    // refused sign-up still reaches the caller as an exception.
    try {
        co_return decodeSupabaseSession(body);
    } catch (json::JsonDecodeError const&) {
        co_return std::nullopt;
    }
}

Task<void> SupabaseAuthClient::resendConfirmation(std::string email) const
{
    auto url = endpointURL("auth/v1/resend", queryItem("redirect_to", webCallbackURL));
    // The reply's body is dropped: returning without an exception is the whole result.
    co_await send("POST", url, resendBody(email), std::nullopt);
}

Task<void> SupabaseAuthClient::sendPasswordRecovery(std::string email) const
{
    auto url = detail::appendingPath(configuration_.url, "auth/v1/recover");
    co_await send("POST", url, recoveryBody(email), std::nullopt);
}

Task<void> SupabaseAuthClient::updatePassword(std::string accessToken, std::string newPassword) const
{
    auto url = detail::appendingPath(configuration_.url, "auth/v1/user");
    // The service knows the account from the bearer token, so the body carries nothing but the new
    // password.
    co_await send("PUT", url, singleMember("password", newPassword), accessToken);
}

// Does not go through send, which would throw on a status such as 401 for an expired token. Here
// the status is only logged and a transfer error is swallowed, so the caller can go on to clear
// its own session. It also has its own time limit.
Task<void> SupabaseAuthClient::signOut(std::string accessToken) const
{
    net::HttpRequest request;
    request.method = "POST";
    request.url = detail::appendingPath(configuration_.url, "auth/v1/logout");
    request.timeoutSeconds = signOutTimeoutSeconds;
    request.followRedirects = false;
    request.headers.add("apikey", configuration_.anonKey, true);
    request.headers.add("Authorization", "Bearer " + accessToken, true);
    try {
        auto response = co_await net::performAsync(*background_, http_, std::move(request));
        authLogger().info(fmt::format("auth: POST auth/v1/logout -> HTTP {}", response.status));
    } catch (net::HttpError const& error) {
        // Signing out locally goes on whatever the service says.
        authLogger().info(fmt::format("auth: POST auth/v1/logout failed ({})", net::toString(error.kind())));
    }
}

// The token goes in the body and not in the query, so it is never part of the address that send
// logs.
Task<SupabaseSession> SupabaseAuthClient::refreshSession(std::string refreshToken) const
{
    auto url = endpointURL("auth/v1/token", queryItem("grant_type", "refresh_token"));
    auto body = co_await send("POST", url, singleMember("refresh_token", refreshToken), std::nullopt);
    co_return decodeSupabaseSession(body);
}

// The verifier must be the one whose challenge was given to singleSignOnURL in the same attempt.
// The service hashes it and compares the two, so a verifier made anew for this call would be
// refused.
Task<SupabaseSession> SupabaseAuthClient::exchangeCode(std::string authCode, std::string codeVerifier) const
{
    auto url = endpointURL("auth/v1/token", queryItem("grant_type", "pkce"));
    auto body = co_await send("POST", url, exchangeBody(authCode, codeVerifier), std::nullopt);
    co_return decodeSupabaseSession(body);
}

Task<std::string> SupabaseAuthClient::singleSignOnURL(std::string email, std::string codeChallenge) const
{
    // Checked before any traffic: an address without a usable domain costs no request.
    auto domain = ssoDomain(email);
    if (!domain) {
        throw SupabaseAuthError::invalidSSODomain();
    }
    auto url = detail::appendingPath(configuration_.url, "auth/v1/sso");
    auto body = co_await send("POST", url, ssoBody(*domain, codeChallenge), std::nullopt);
    std::string provider;
    try {
        provider = json::requiredField<std::string>(json::parseJson(body), "url");
    } catch (json::JsonDecodeError const&) {
        // A 2xx reply without a text under "url" is reported as the same error as an unusable
        // address, so callers need not handle JSON errors.
        throw SupabaseAuthError::invalidCallback();
    }
    auto parts = detail::URLParts::parse(provider);
    // The address comes from the reply and is not tied to the configured host, since the provider
    // lives elsewhere. It must still be https and name a host, or it is not handed to the caller.
    if (!parts || parts->scheme != "https" || !parts->host || parts->host->empty()) {
        throw SupabaseAuthError::invalidCallback();
    }
    co_return provider;
}

std::optional<std::string> SupabaseAuthClient::ssoDomain(std::string_view email)
{
    auto lowered = text::lowercased(text::trimmingWhitespaceAndNewlines(email));
    auto pieces = split(lowered, '@');
    // Two pieces mean exactly one "@": "a" gives one piece and "a@b@c" three. The part before it
    // must not be empty but is not checked further.
    if (pieces.size() != 2 || pieces[0].empty()) {
        return std::nullopt;
    }
    auto domain = pieces[1];
    // A domain needs a dot between other characters, so a bare "localhost" is refused, as is a
    // name with a dot at either end.
    if (text::graphemeCount(domain) > 253 || domain.find('.') == std::string_view::npos || domain.starts_with('.')
        || domain.ends_with('.')) {
        return std::nullopt;
    }
    for (auto label : split(domain, '.')) {
        if (!label.empty() && !isValidLabel(label)) {
            return std::nullopt;
        }
    }
    // Copied into a string because domain is a view into lowered, which ends with this function.
    return std::string(domain);
}

// Reads the code out of the address that ends a single sign-on attempt. Whatever does not match
// gives nullopt and not an exception, so the function can be tried on an arbitrary address.
std::optional<std::string> SupabaseAuthClient::authorizationCode(std::string_view callbackURL)
{
    auto parts = detail::URLParts::parse(callbackURL);
    // Scheme, host and path must all match exactly; a longer path such as "/callback/x" is
    // refused.
    if (!parts || parts->scheme != "lumora" || parts->host != "auth" || parts->path != "/callback") {
        return std::nullopt;
    }
    // The code is accepted from the query only, and an address with a fragment is refused even
    // when its query holds one.
    if (parts->fragment || !parts->query) {
        return std::nullopt;
    }
    auto code = parts->firstQueryValue("code");
    if (!code || code->empty()) {
        return std::nullopt;
    }
    return code;
}

} // namespace lumora
