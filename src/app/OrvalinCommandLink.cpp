/*
 * Turns a link into a command by cutting out its host and matching that against the commands' raw
 * values. command() relies on lumoraHost() for the scheme check and the lower-casing; isSafeText()
 * is a separate test that command() does not run, so a caller that wants it must call it.
 */
#include "app/OrvalinCommandLink.hpp"

#include <string>

#include "account/detail/URLParts.hpp"
#include "platform/defaults/DefaultsValue.hpp"

namespace lumora {
namespace {

// Changes A to Z alone and ignores the locale; other bytes pass unchanged. It serves the host as
// well as the scheme.
std::string lowerAsciiScheme(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The host of "scheme://[user@]host[:port][/...]"; nothing without an authority or with an empty host.
std::optional<std::string_view> hostOf(std::string_view afterScheme)
{
    if (!afterScheme.starts_with("//")) {
        return std::nullopt;
    }
    auto authority = afterScheme.substr(2);
    // "//me@Scratchpad:80/x" becomes "me@Scratchpad:80", then "Scratchpad:80", then "Scratchpad".
    // The path goes first so that an '@' or ':' inside it is not taken for a delimiter.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto const at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    authority = authority.substr(0, authority.find(':'));
    if (authority.empty()) {
        return std::nullopt;
    }
    return authority;
}

bool hasNoUnsafeScalars(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos || !isValidUtf8(text)) {
        return false;
    }
    // In UTF-8 the direction controls are E2 80 AA..AE and E2 81 A6..A9.
    for (auto at = text.find('\xE2'); at != std::string_view::npos && at + 2 < text.size();
         at = text.find('\xE2', at + 1)) {
        // The text is valid UTF-8 by now, so E2 can only be the lead byte of a three-byte sequence
        // and both following bytes belong to it.
        auto const second = static_cast<unsigned char>(text[at + 1]);
        auto const third = static_cast<unsigned char>(text[at + 2]);
        if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool OrvalinCommandLink::isSafeText(std::string_view url)
{
    // The second pass is needed because an escape such as "%E2%80%AE" is plain ASCII until it is
    // decoded.
    return hasNoUnsafeScalars(url) && hasNoUnsafeScalars(detail::percentDecode(url));
}

std::optional<OrvalinCommand> OrvalinCommandLink::command(std::string_view url)
{
    auto const host = lumoraHost(url);
    if (!host) {
        return std::nullopt;
    }
    return orvalinCommandFromRaw(*host);
}

std::optional<std::string> OrvalinCommandLink::lumoraHost(std::string_view url)
{
    auto const colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    if (lowerAsciiScheme(url.substr(0, colon)) != "lumora") {
        return std::nullopt;
    }
    auto const host = hostOf(url.substr(colon + 1));
    if (!host) {
        return std::nullopt;
    }
    return lowerAsciiScheme(*host);
}

} // namespace lumora
