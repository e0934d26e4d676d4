/*
 * Splits URL text into its components by cutting views from the outside in: fragment, query,
 * scheme, authority, and what is left is the path. parse checks the character set once, up front,
 * so the later steps need only look for delimiters in the wrong place. Components stay
 * percent-encoded in URLParts, and queryItems decodes names and values only after it has split
 * them. The free functions at the end handle lower-casing, escaping and path joining on plain
 * text.
 */
#include "account/detail/URLParts.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::detail {
namespace {

// The cast matters: std::isxdigit is undefined for negative values, which a signed char gives for
// bytes above 0x7F.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character allowed somewhere in a reference, with "%" followed by two hexadecimal digits.
bool hasOnlyURLCharacters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must exist: in "ab%4", i is 2 and i + 2 equals the size, so the text is
            // refused before reading past its end.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!(isUnreserved(c) || isSubDelimiter(c)
                       || std::string_view(":/?#[]@").find(c) != std::string_view::npos)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty() || !isAlpha(scheme.front())) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(),
        [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool parseAuthority(std::string_view authority, URLParts& parts)
{
    // The last "@" ends the user info. An earlier one, as in "a@b@host", stays in userInfo and is
    // refused below.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (userInfo.find_first_of("[]@") != std::string_view::npos) {
            return false;
        }
        // Only the first colon separates, so "u:p:q" gives user "u" and password "p:q". Without a
        // colon the password stays absent, while "u:" gives an empty one.
        if (auto colon = userInfo.find(':'); colon != std::string_view::npos) {
            parts.user = std::string(userInfo.substr(0, colon));
            parts.password = std::string(userInfo.substr(colon + 1));
        } else {
            parts.user = std::string(userInfo);
        }
    }
    std::string_view host = authority;
    std::string_view rest;
    // A bracketed host holds colons of its own, so the port is looked for only after "]":
    // "[::1]:80" gives host "[::1]" and rest ":80".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        rest = authority.substr(colon);
    }
    // For a bracketed host the search starts at npos and so finds nothing. Other hosts are
    // searched from 0, which refuses a stray bracket such as "a]b".
    if (host.find_first_of(":[]", host.starts_with('[') ? std::string_view::npos : 0) != std::string_view::npos) {
        return false;
    }
    if (!rest.empty()) {
        if (rest.front() != ':') {
            return false;
        }
        auto port = rest.substr(1);
        // A bare ":" passes with an empty port, since all_of holds for no characters. A second
        // colon, as in "a:1:2", fails here because "1:2" is not all digits.
        if (!std::all_of(port.begin(), port.end(), isDigit)) {
            return false;
        }
        parts.port = std::string(port);
    }
    parts.host = std::string(host);
    return true;
}

} // namespace

std::optional<URLParts> URLParts::parse(std::string_view text)
{
    if (!hasOnlyURLCharacters(text)) {
        return std::nullopt;
    }
    URLParts parts;
    // The fragment goes first because it may itself contain "?": "p#a?b" has the fragment "a?b"
    // and no query.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (parts.fragment && parts.fragment->find('#') != std::string::npos) {
        return std::nullopt;
    }
    auto colon = text.find(':');
    // A colon counts as the end of a scheme only before the first slash, so "a/b:c" is all path.
    // With no slash, find gives npos and any colon qualifies: "host:80" reads as scheme "host",
    // and ":x" is refused for its empty scheme.
    if (colon != std::string_view::npos && colon < text.find('/')) {
        auto scheme = text.substr(0, colon);
        if (!isValidScheme(scheme)) {
            return std::nullopt;
        }
        parts.scheme = std::string(scheme);
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        auto end = text.find('/');
        auto authority = text.substr(0, end);
        if (!parseAuthority(authority, parts)) {
            return std::nullopt;
        }
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end);
    }
    if (text.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    parts.path = std::string(text);
    for (auto const* component : { &parts.query, &parts.fragment }) {
        if (*component && (*component)->find_first_of("[]") != std::string::npos) {
            return std::nullopt;
        }
    }
    return parts;
}

std::vector<URLParts::QueryItem> URLParts::queryItems() const
{
    std::vector<QueryItem> items;
    if (!query) {
        return items;
    }
    std::string_view rest = *query;
    // Runs once even for an empty query, giving one item with an empty name and no value; "a=1&&b"
    // likewise gives three items. Splitting before decoding keeps an escaped "%26" inside its name
    // or value.
    while (true) {
        auto amp = rest.find('&');
        auto item = rest.substr(0, amp);
        if (auto equals = item.find('='); equals != std::string_view::npos) {
            items.push_back({ percentDecode(item.substr(0, equals)), percentDecode(item.substr(equals + 1)) });
        } else {
            items.push_back({ percentDecode(item), std::nullopt });
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<std::string> URLParts::firstQueryValue(std::string_view name) const
{
    for (auto& item : queryItems()) {
        if (item.name == name) {
            return std::move(item.value);
        }
    }
    return std::nullopt;
}

std::string asciiLowercased(std::string_view text)
{
    // Works on ASCII ranges rather than std::tolower, so the result does not depend on the locale
    // and bytes above 0x7F stay as they are.
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lowered;
}

std::string percentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hexadecimal escape is copied literally. Skipping both digits means
        // output is not decoded again: "%2541" becomes "%41". A "+" stays a plus.
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            decoded.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string percentEncodeQueryValue(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        bool keep = isUnreserved(c) || std::string_view("!$'()*,;:@/?").find(c) != std::string_view::npos;
        if (keep) {
            encoded.push_back(c);
        } else {
            // Going through unsigned char keeps the table index within 0 to 15. Byte 0xC3 gives
            // digits 12 and 3, so "%C3"; with a negative char the shift would index before the
            // table.
            auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string appendingPath(std::string_view base, std::string_view path)
{
    std::string result(base);
    if (!result.ends_with('/')) {
        result.push_back('/');
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    result.append(path);
    return result;
}

} // namespace lumora::detail
