/*
 * Turns the web links of a text into "title — address" by loading the pages they point to.
 * expandLinks finds the links and awaits fetchTitle for one after another; fetchTitle follows
 * redirects itself, checking each target, and then passes the body through decodePageText,
 * extractTitle and decodeHTMLEntities. The loading is a LinkLoad handed in by the caller;
 * defaultLoad makes one that reads over HTTP on a background executor and stops at a size cap. A
 * link whose title cannot be had stays as it was written. Calls share no state apart from the
 * compiled patterns in extractTitle.
 */
#include "library/LinkTitleFetcher.hpp"

#include "platform/net/InternalAddress.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "library/CharacterPrefix.hpp"
#include "library/LibraryText.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// Signs that can occur inside an address but at its end are taken as belonging to the sentence
// around it.
constexpr std::string_view trailingPunctuation = ".,;:!?)";

// Works byte by byte and keeps the length. The parameter is an unsigned char because std::tolower
// is undefined for negative values other than EOF.
std::string lowercasedLink(std::string_view text)
{
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// --- Finding links ---------------------------------------------------------------------------------

bool isHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// Needs position < text.size(), since U8_NEXT reads a byte without checking. `length` receives the
// size of the code point read, whether or not it is a space, so that callers can step over whole
// characters; a malformed sequence gives a negative c and counts as no space.
bool isPatternSpace(std::string_view text, std::size_t position, std::size_t& length)
{
    UChar32 c = 0;
    auto index = static_cast<std::int32_t>(position);
    U8_NEXT(reinterpret_cast<std::uint8_t const*>(text.data()), index, static_cast<std::int32_t>(text.size()), c);
    length = static_cast<std::size_t>(index) - position;
    return c >= 0 && u_isUWhiteSpace(c);
}

// Byte offsets into the searched text, `end` exclusive.
struct LinkMatch {
    std::size_t begin;
    std::size_t end;
};

// "https?://[A-Za-z0-9.-]+(?:/[^\s]*)?", case-sensitive: the scheme must be written in lower case.
std::optional<LinkMatch> matchLinkAt(std::string_view text, std::size_t begin)
{
    std::size_t position = begin;
    if (text.substr(position).starts_with("https://")) {
        position += 8;
    } else if (text.substr(position).starts_with("http://")) {
        position += 7;
    } else {
        return std::nullopt;
    }
    auto const hostStart = position;
    while (position < text.size() && isHostCharacter(text[position])) {
        ++position;
    }
    if (position == hostStart) {
        return std::nullopt;
    }
    if (position < text.size() && text[position] == '/') {
        std::size_t length = 0;
        while (position < text.size() && !isPatternSpace(text, position, length)) {
            position += std::max<std::size_t>(length, 1);
        }
    }
    return LinkMatch { begin, position };
}

// Matches come in text order and never overlap, because the scan resumes at the end of the last
// one; expandLinks relies on this when it copies the text between them. Stepping by single bytes
// is enough, as no byte of a multi-byte character can equal the "h" of a scheme.
std::vector<LinkMatch> findLinks(std::string_view text)
{
    std::vector<LinkMatch> matches;
    std::size_t position = 0;
    while (position < text.size()) {
        if (auto match = matchLinkAt(text, position)) {
            matches.push_back(*match);
            position = match->end;
        } else {
            ++position;
        }
    }
    return matches;
}

// --- Addresses -------------------------------------------------------------------------------------

struct Address {
    std::string scheme; // lower-cased
    std::string authority;
    std::string host; // lower-cased, without brackets
    std::string path; // from the first "/", "?" or "#"
};

std::optional<Address> parseAddress(std::string_view text)
{
    auto const colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    Address address;
    address.scheme = lowercasedLink(text.substr(0, colon));
    if (!std::all_of(address.scheme.begin(), address.scheme.end(),
            [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
        return std::nullopt;
    }
    auto const rest = text.substr(colon + 3);
    auto const pathStart = std::min(rest.find_first_of("/?#"), rest.size());
    address.authority = std::string(rest.substr(0, pathStart));
    address.path = std::string(rest.substr(pathStart));
    auto hostPart = std::string_view(address.authority);
    // The last "@" ends the user part, so the host is what follows it even when the user part
    // holds another "@".
    if (auto const at = hostPart.rfind('@'); at != std::string_view::npos) {
        hostPart = hostPart.substr(at + 1);
    }
    // A bracketed IPv6 host contains colons itself, so it must be cut at "]" before the port rule
    // below could split it: "[::1]:80" gives "::1".
    if (hostPart.starts_with('[')) {
        auto const close = hostPart.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        address.host = lowercasedLink(hostPart.substr(1, close - 1));
    } else {
        address.host = lowercasedLink(hostPart.substr(0, std::min(hostPart.find(':'), hostPart.size())));
    }
    if (address.host.empty()) {
        return std::nullopt;
    }
    return address;
}

// Expects the lower-cased scheme that parseAddress delivers.
bool isWebScheme(std::string const& scheme) { return scheme == "http" || scheme == "https"; }

// Loopback, link-local, private and unspecified addresses, and the names that always mean this machine.
bool isInternalHost(std::string const& host)
{
    // Expects the host as parseAddress gives it, lower-cased and without brackets; the name
    // comparisons are exact.
    return host == "localhost" || host.ends_with(".localhost") || net::isInternalAddress(host);
}

// Resolves "." and ".." for paths that start with "/". The first segment is then empty and stands
// for the leading slash: "/a/../b" collects "", "a", drops "a" at "..", adds "b" and joins to
// "/b".
std::string removingDotSegments(std::string const& path)
{
    std::vector<std::string> segments;
    std::size_t position = 0;
    // The bound is inclusive so that a path ending in "/" yields a last empty segment and keeps
    // its slash: "/a/" stays "/a/".
    while (position <= path.size()) {
        auto const slash = std::min(path.find('/', position), path.size());
        auto segment = path.substr(position, slash - position);
        if (segment == "..") {
            // The first segment is never removed, so surplus ".." cannot climb above the root:
            // "/../b" gives "/b".
            if (segments.size() > 1) {
                segments.pop_back();
            }
            // A final ".." or "." names a directory; the empty segment keeps its closing slash, so
            // "/a/b/.." becomes "/a/".
            if (slash == path.size()) {
                segments.emplace_back();
            }
        } else if (segment == ".") {
            if (slash == path.size()) {
                segments.emplace_back();
            }
        } else {
            segments.push_back(std::move(segment));
        }
        position = slash + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        out += (i == 0 ? "" : "/") + segments[i];
    }
    return out;
}

// --- Page text -------------------------------------------------------------------------------------

bool isValidUTF8(std::string_view bytes)
{
    std::int32_t index = 0;
    auto const length = static_cast<std::int32_t>(bytes.size());
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<std::uint8_t const*>(bytes.data()), index, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Length of `bytes` without a multi-byte sequence that the end cuts short.
std::size_t withoutCutSequence(std::string_view bytes)
{
    // Example: a body ending in E2 82, the first two of three bytes, meets a continuation byte at
    // back = 1 and the lead byte at back = 2; 3 needed is more than 2 present, so both are
    // dropped. An ASCII byte at the end needs 1 and drops nothing.
    auto const size = bytes.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        auto const byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for the lead byte
        }
        std::size_t const needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? size - back : size;
    }
    // Three continuation bytes in a row may close a complete four-byte character, so nothing is
    // cut; isValidUTF8 decides whether the sequence is sound.
    return size;
}

// A Latin-1 byte is its own code point, so each one from 0x80 up becomes two bytes: 0xE9 gives C3
// A9. Twice the input size is therefore the most the result can need, and the conversion cannot
// fail.
std::string latin1ToUTF8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A code point that UTF-8 cannot encode sets `error` and appends nothing; an encodable one takes
// at most the 4 bytes of the buffer.
void appendUTF8(std::string& out, UChar32 c)
{
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, c, error);
    if (!error) {
        out.append(buffer, static_cast<std::size_t>(length));
    }
}

// Pieces between white space, joined by single spaces.
std::string collapsingWhiteSpace(std::string_view text)
{
    std::string out;
    std::string piece;
    std::size_t position = 0;
    // Adds the separator only between two pieces, so white space at either end and repeated white
    // space leave no trace.
    auto flush = [&] {
        if (!piece.empty()) {
            out += (out.empty() ? "" : " ") + piece;
            piece.clear();
        }
    };
    while (position < text.size()) {
        std::size_t length = 0;
        auto const start = position;
        if (isPatternSpace(text, position, length)) {
            flush();
        } else {
            // Malformed bytes are not white space and are carried over unchanged.
            piece.append(text.substr(start, std::max<std::size_t>(length, 1)));
        }
        position += std::max<std::size_t>(length, 1);
    }
    flush();
    return out;
}

// The returned view points into `storage`, which must outlive it and stay unchanged. "Text/HTML;
// charset=utf-8" gives "text/html"; a missing header gives an empty view, which fetchTitle turns
// down.
std::string_view mimeTypeOf(net::HttpResponse const& response, std::string& storage)
{
    storage = lowercasedLink(response.headers.value("Content-Type").value_or(""));
    auto view = std::string_view(storage);
    view = view.substr(0, std::min(view.find(';'), view.size()));
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) {
        view.remove_prefix(1);
    }
    return view;
}

// Folds single bytes, which suits the ASCII tag names searched for here. A start beyond the end is
// clamped and finds nothing; the result counts from the beginning of `text`, not from `from`.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from)
{
    auto const found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        needle.begin(), needle.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

// Thrown by the chunk callback of defaultLoad and caught there, so a page cut at the cap counts as
// an ordinary response.
struct ReadingStopped { };

// From "&" up to its ";" (exclusive): at most 12 characters. Spans far longer in bytes cannot be that
// short in characters and are not counted.
bool isWithinReferenceLimit(std::string_view span)
{
    constexpr std::size_t limit = LinkTitleFetcher::maximumReferenceLength;
    // A text never has more characters than bytes, so a span of few bytes passes without the
    // costlier count.
    return span.size() <= limit || (span.size() <= 64 * limit && library::characterCount(span) <= limit);
}

} // namespace

// The captures live in the callable and not in the coroutine frame, so the callable must outlive
// the tasks it starts; `background` is held by reference and must outlive both. Transfer errors
// leave the task as exceptions, which fetchTitle turns into "no title".
LinkLoad LinkTitleFetcher::defaultLoad(Executor& background, net::HttpClient client)
{
    return [&background, client](net::HttpRequest request) -> Task<net::HttpResponse> {
        // performStreaming occupies its thread until the transfer ends, so the move to the
        // background executor has to come first.
        co_await resumeOn(background);
        auto stop = co_await currentStopToken();
        net::HttpResponse response;
        // Redirects must come back as plain responses, because fetchTitle checks each target
        // before it is loaded.
        request.followRedirects = false;
        try {
            client.performStreaming(
                request, [&](net::HttpResponse const& head) { response = head; },
                [&](std::string_view chunk) {
                    // The subtraction cannot wrap while the body is below the cap, and reaching
                    // the cap throws. With 10 bytes of room, a chunk of 25 adds 10 and ends the
                    // transfer.
                    auto const room = maximumPageBytes - response.body.size();
                    response.body.append(chunk.substr(0, room));
                    if (response.body.size() >= maximumPageBytes) {
                        throw ReadingStopped {}; // ends the transfer: the rest is never read
                    }
                },
                std::move(stop));
        } catch (ReadingStopped const&) {
        }
        co_return response;
    };
}

bool LinkTitleFetcher::containsLink(std::string_view text) { return !findLinks(text).empty(); }

// `text` is taken by value because the matches are offsets into it and must stay valid across each
// co_await. `cursor` marks the end of what has been copied, so the text between links passes
// through untouched.
Task<std::string> LinkTitleFetcher::expandLinks(std::string text, LinkLoad load)
{
    std::string output;
    std::size_t cursor = 0;
    for (auto const& match : findLinks(text)) {
        output.append(text, cursor, match.begin - cursor);
        auto const matched = text.substr(match.begin, match.end - match.begin);
        auto link = matched;
        std::string trailing;
        while (!link.empty() && trailingPunctuation.find(link.back()) != std::string_view::npos) {
            trailing.insert(trailing.begin(), link.back());
            link.pop_back();
        }
        std::optional<std::string> title;
        if (parseAddress(link)) {
            title = co_await fetchTitle(link, load);
        }
        if (title) {
            std::string replacement = "{title} — {url}";
            auto const at = replacement.find("{title}");
            replacement.replace(at, 7, *title);
            // "{url}" after "{title}": a title holding "{url}" gets the address there too.
            for (auto position = replacement.find("{url}"); position != std::string::npos;
                 position = replacement.find("{url}", position + link.size())) {
                replacement.replace(position, 5, link);
            }
            output += replacement + trailing;
        } else {
            // `matched` still has its punctuation, so `trailing` must not be added here.
            output += matched;
        }
        cursor = match.end;
    }
    output.append(text, cursor);
    co_return output;
}

// Gives nothing for any failure: a scheme other than http or https, a load that throws, a refused
// redirect, a status outside 200 to 299, a type other than HTML, or a missing or blank title.
Task<std::optional<std::string>> LinkTitleFetcher::fetchTitle(std::string address, LinkLoad load)
{
    auto const parsed = parseAddress(address);
    if (!parsed || !isWebScheme(parsed->scheme)) {
        co_return std::nullopt;
    }
    // Each hop starts from a fresh request, so nothing set on an earlier one carries over.
    auto makeRequest = [](std::string url) {
        net::HttpRequest request;
        request.url = std::move(url);
        request.timeoutSeconds = requestTimeoutSeconds;
        request.followRedirects = false;
        return request;
    };
    auto request = makeRequest(address);
    int redirects = 0;
    net::HttpResponse response;
    while (true) {
        try {
            response = co_await load(request);
        } catch (...) {
            co_return std::nullopt;
        }
        if (response.status < 300 || response.status > 399) {
            break;
        }
        auto const location = response.headers.value("Location");
        // A relative target is resolved against the address just loaded, not the first one, so
        // request.url must still be the old one here.
        auto const target = location ? resolveAddress(request.url, *location) : std::nullopt;
        auto const targetAddress = target ? parseAddress(*target) : std::nullopt;
        if (!targetAddress || !isWebScheme(targetAddress->scheme)) {
            break; // not a usable redirect: judged as the response it is
        }
        // The count is tested before following, so at most maximumRedirects + 1 requests go out
        // and a redirect loop ends without a title.
        if (redirects == maximumRedirects || !isRedirectAllowed(request.url, *target)) {
            co_return std::nullopt;
        }
        request = makeRequest(*target);
        request.refuseInternalPeers = true; // a public name may still resolve to this machine or the local network
        ++redirects;
    }
    // Also catches the 3xx responses that left the loop without a usable target.
    if (response.status < 200 || response.status > 299) {
        co_return std::nullopt;
    }
    std::string storage;
    if (!mimeTypeOf(response, storage).starts_with("text/html")) {
        co_return std::nullopt;
    }
    auto raw = extractTitle(decodePageText(response.body));
    if (!raw) {
        co_return std::nullopt;
    }
    // Entities are decoded only after the title has been cut out, so an escaped "&lt;/title&gt;"
    // cannot end it early. White space is collapsed last, which also covers spaces that came from
    // entities such as "&nbsp;".
    auto title = collapsingWhiteSpace(decodeHTMLEntities(*raw));
    if (title.empty()) {
        co_return std::nullopt;
    }
    co_return library::characterPrefix(title, maximumTitleCharacters);
}

// Reads the body as UTF-8 when it is valid throughout and as Latin-1 otherwise; the declared
// charset is not consulted. The size cap may split the last character, and without removing that
// remainder first a sound UTF-8 page would be misread as Latin-1.
std::string LinkTitleFetcher::decodePageText(std::string_view body)
{
    body = body.substr(0, std::min(body.size(), maximumPageBytes));
    auto const kept = body.substr(0, withoutCutSequence(body));
    if (isValidUTF8(kept)) {
        return std::string(kept);
    }
    // Uses the whole body, not `kept`: in Latin-1 the last byte is a complete character.
    return latin1ToUTF8(body);
}

std::optional<std::string> LinkTitleFetcher::extractTitle(std::string_view html)
{
    // <title[^>]*>(.*?)</title>, without case and across lines.
    if (auto const open = findIgnoringCase(html, "<title", 0); open != std::string_view::npos) {
        // Skips attributes of the tag, as in <title lang="fr">. If the tag or its end is missing,
        // the search falls through to the meta tags.
        auto const close = html.find('>', open);
        if (close != std::string_view::npos) {
            auto const end = findIgnoringCase(html, "</title>", close + 1);
            if (end != std::string_view::npos) {
                return std::string(html.substr(close + 1, end - close - 1));
            }
        }
    }
    // The first <meta …> whose property or name is og:title, then its content attribute.
    static std::regex const ogTitle(R"re((?:property|name)=["']og:title["'])re", std::regex::icase);
    static std::regex const content(R"re(content\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    // The first tag that names og:title decides: without a matching content attribute the result
    // is nothing, and later tags are not tried. The attributes may stand in either order because
    // the two patterns search the same tag separately.
    for (auto open = findIgnoringCase(html, "<meta", 0); open != std::string_view::npos;
         open = findIgnoringCase(html, "<meta", open + 1)) {
        auto const close = html.find('>', open);
        if (close == std::string_view::npos) {
            break;
        }
        auto const tag = std::string(html.substr(open, close - open + 1));
        if (!std::regex_search(tag, ogTitle)) {
            continue;
        }
        std::smatch found;
        if (std::regex_search(tag, found, content)) {
            return found[1].str();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Decodes in a single pass and does not read its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". Names match exactly, including case; an unknown or invalid reference stays as
// written.
std::string LinkTitleFetcher::decodeHTMLEntities(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, UChar32>, 22> named { {
        { "amp", 0x26 },
        { "lt", 0x3C },
        { "gt", 0x3E },
        { "quot", 0x22 },
        { "apos", 0x27 },
        { "nbsp", 0xA0 },
        { "hellip", 0x2026 },
        { "mdash", 0x2014 },
        { "ndash", 0x2013 },
        { "rsquo", 0x2019 },
        { "lsquo", 0x2018 },
        { "ldquo", 0x201C },
        { "rdquo", 0x201D },
        { "laquo", 0xAB },
        { "raquo", 0xBB },
        { "agrave", 0xE0 },
        { "eacute", 0xE9 },
        { "egrave", 0xE8 },
        { "ecirc", 0xEA },
        { "ocirc", 0xF4 },
        { "ugrave", 0xF9 },
        { "ccedil", 0xE7 },
    } };
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] != '&') {
            out += text[position++];
            continue;
        }
        auto const semicolon = text.find(';', position + 1);
        if (semicolon == std::string_view::npos
            || !isWithinReferenceLimit(text.substr(position, semicolon - position))) {
            // Only the "&" is copied, not the span up to the semicolon, since a real reference may
            // begin inside it: in "a & b &eacute;" the first "&" stays and "&eacute;" is still
            // decoded.
            out += text[position++];
            continue;
        }
        auto const name = text.substr(position + 1, semicolon - position - 1);
        std::optional<UChar32> character;
        // "&#x41;" is read as 4 * 16 + 1 = 65, the letter "A"; "&#8217;" as decimal 8217, which is
        // U+2019. A lone "&#;" goes to the name table and matches nothing there.
        if (name.starts_with('#') && name.size() > 1) {
            auto digits = name.substr(1);
            int base = 10;
            if (digits.front() == 'x' || digits.front() == 'X') {
                digits.remove_prefix(1);
                base = 16;
            }
            bool valid = !digits.empty();
            std::uint64_t value = 0;
            for (char c : digits) {
                auto const lower = std::tolower(static_cast<unsigned char>(c));
                int digit = std::isdigit(lower)                    ? lower - '0'
                    : (base == 16 && lower >= 'a' && lower <= 'f') ? lower - 'a' + 10
                                                                   : -1;
                // Testing the size before each multiplication keeps `value` far below the 64-bit
                // limit, however many digits follow.
                if (digit < 0 || value > 0x10FFFF) {
                    valid = false;
                    break;
                }
                value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
            }
            // The last digit may have carried the value past the Unicode range, so it is tested
            // once more. Surrogates are refused because they are not characters and have no UTF-8
            // form.
            if (valid && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                character = static_cast<UChar32>(value);
            }
        } else {
            for (auto const& [entity, scalar] : named) {
                if (entity == name) {
                    character = scalar;
                }
            }
        }
        if (!character) {
            out += text[position++];
            continue;
        }
        appendUTF8(out, *character);
        position = semicolon + 1;
    }
    return out;
}

std::optional<std::string> LinkTitleFetcher::resolveAddress(std::string const& base, std::string_view location)
{
    auto const baseAddress = parseAddress(base);
    if (!baseAddress) {
        return std::nullopt;
    }
    std::string const value(location);
    if (value.empty()) {
        return std::nullopt;
    }
    // A colon marks a scheme only when it comes before the first "/", "?" or "#": "mailto:x" is
    // absolute, "a/b:c" is a relative path. The value is returned unchecked; fetchTitle parses it
    // and tests its scheme.
    auto const schemeEnd = value.find(':');
    auto const firstSpecial = value.find_first_of("/?#");
    if (schemeEnd != std::string::npos && schemeEnd > 0
        && (firstSpecial == std::string::npos || schemeEnd < firstSpecial)) {
        return value; // already absolute
    }
    // Must be tested before the single slash, or the host in "//b.org/x" would be taken for part
    // of a path.
    if (value.starts_with("//")) {
        return baseAddress->scheme + ":" + value;
    }
    auto const origin = baseAddress->scheme + "://" + baseAddress->authority;
    if (value.starts_with('/')) {
        return origin + removingDotSegments(value);
    }
    // The query and fragment of the base are dropped first, so a slash inside them cannot be
    // mistaken for the end of the directory.
    auto basePath
        = baseAddress->path.substr(0, std::min(baseAddress->path.find_first_of("?#"), baseAddress->path.size()));
    if (value.starts_with('?') || value.starts_with('#')) {
        return origin + (basePath.empty() ? "/" : basePath) + value;
    }
    // Keeps the path up to and including its last slash; a base without a path counts as "/".
    auto const directory = basePath.substr(0, basePath.rfind('/') == std::string::npos ? 0 : basePath.rfind('/') + 1);
    return origin + removingDotSegments((directory.empty() ? "/" : directory) + value);
}

// Judges one hop by its addresses alone: from https only https may follow, while http may move to
// either. A name that merely resolves to an internal address passes here, which is why fetchTitle
// also sets refuseInternalPeers on the next request.
bool LinkTitleFetcher::isRedirectAllowed(std::string const& from, std::string const& to)
{
    auto const source = parseAddress(from);
    auto const target = parseAddress(to);
    if (!source || !target) {
        return false;
    }
    if (source->scheme == "https" && target->scheme != "https") {
        return false;
    }
    return !isInternalHost(target->host);
}

} // namespace lumora
