/*
 * Turns lightly marked-up text into a flat list of segments and renders that list as plain text,
 * RTF or HTML. `segments` cuts the text at line feeds and hands each line to `parseLine`, which
 * pairs every opening marker with the next equal one on that line. `plainText` joins the segments
 * again, while `richTextData` first checks the encoding and then feeds one list to both document
 * writers. The writers escape each segment's text before wrapping it in its emphasis. Nothing is
 * kept between calls.
 */
#include "text/SnippetMarkup.hpp"

#include <array>

#include <fmt/format.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/text/Characters.hpp"

namespace lumora::SnippetMarkup {

namespace {

struct Marker {
    std::string_view characters;
    Emphasis emphasis;
};

// The order matters, as `markerAt` takes the first match: with "*" ahead of "**", the text "**a**"
// would open with an empty italic span.
constexpr std::array<Marker, 3> markers { { { "**", Emphasis::bold }, { "*", Emphasis::italic },
    { "`", Emphasis::monospaced } } };

// Whether the characters from `index` spell the marker (markers are ASCII, one character per byte).
bool markerStartsAt(Marker const& marker, text::CharacterView const& characters, std::size_t index)
{
    if (index + marker.characters.size() > characters.count()) {
        return false;
    }
    for (std::size_t k = 0; k < marker.characters.size(); ++k) {
        if (characters[index + k] != marker.characters.substr(k, 1)) {
            return false;
        }
    }
    return true;
}

// The pointer leads into the constant table, so it stays valid; null means that plain text stands
// at `index`.
Marker const* markerAt(text::CharacterView const& characters, std::size_t index)
{
    for (auto const& marker : markers) {
        if (markerStartsAt(marker, characters, index)) {
            return &marker;
        }
    }
    return nullptr;
}

// Looks only for the opener's own marker, from `start` on. Other markers in between are content:
// "**a `b` c**" is one bold segment that still holds its backquotes.
std::optional<std::size_t> closingMarkerIndex(
    Marker const& marker, text::CharacterView const& characters, std::size_t start)
{
    for (auto index = start; index + marker.characters.size() <= characters.count(); ++index) {
        if (markerStartsAt(marker, characters, index)) {
            return index;
        }
    }
    return std::nullopt;
}

void parseLine(std::string_view line, std::vector<Segment>& result)
{
    text::CharacterView const characters(line);
    std::string pending;
    // The loop header does not advance; each path moves `index` itself. "a *b* c" gives plain "a
    // ", italic "b" and plain " c".
    for (std::size_t index = 0; index < characters.count();) {
        auto const* opener = markerAt(characters, index);
        if (opener == nullptr) {
            pending += characters[index++];
            continue;
        }
        auto const length = opener->characters.size();
        auto const closer = closingMarkerIndex(*opener, characters, index + length);
        if (!closer) {
            // An unclosed marker becomes text as a whole and is not retried as a shorter one:
            // "**a*" stays entirely plain.
            pending += opener->characters;
            index += length;
            continue;
        }
        // The plain text gathered so far must go out before the span to keep the order. `clear` is
        // needed because a moved-from string has no specified content.
        if (!pending.empty()) {
            result.push_back({ std::move(pending), std::nullopt });
            pending.clear();
        }
        result.push_back({ std::string(characters.slice(index + length, *closer)), opener->emphasis });
        index = *closer + length;
    }
    if (!pending.empty()) {
        result.push_back({ std::move(pending), std::nullopt });
    }
}

// Calls `visit` with every scalar; false when the text is not well-formed UTF-8.
template <typename Visit>
bool forEachScalar(std::string_view text, Visit visit)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    auto const length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        auto const start = offset;
        UChar32 c = 0;
        // U8_NEXT moves `offset` past the scalar and sets `c` negative on an ill-formed sequence;
        // `visit` has by then already seen the scalars before it.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) {
            return false;
        }
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return true;
}

// Our RTF writer: ASCII only, with "\", "{" and "}" quoted and every other character as \u with a "?" fallback.
std::string rtfEscaped(std::string_view text)
{
    std::string escaped;
    // The returned flag can be dropped because `richTextData` checks the whole text before any
    // segment gets here. Control characters other than line feed and tab, and DEL, match no branch
    // and are left out.
    forEachScalar(text, [&](UChar32 c, std::string_view bytes) {
        if (c == '\\' || c == '{' || c == '}') {
            escaped += '\\';
            escaped += bytes;
        } else if (c == '\n') {
            escaped += "\\par\n";
        } else if (c == '\t') {
            // The space ends the control word and is not shown as text.
            escaped += "\\tab ";
        } else if (c >= 0x20 && c < 0x7F) {
            escaped += bytes;
        } else if (c >= 0x80) {
            // RTF takes 16-bit signed units: characters beyond the BMP go as their two surrogates.
            std::array<UChar, 2> units {};
            int32_t count = 0;
            UBool unused = false;
            U16_APPEND(units.data(), count, 2, c, unused);
            (void)unused;
            for (int32_t k = 0; k < count; ++k) {
                escaped += fmt::format("\\u{}?", static_cast<int16_t>(units[static_cast<std::size_t>(k)]));
            }
        }
    });
    return escaped;
}

std::string htmlEscaped(std::string_view text)
{
    std::string escaped;
    // Working on bytes is enough: the characters replaced are ASCII, and no byte of a multi-byte
    // UTF-8 character equals one of them.
    for (char const c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\n':
            escaped += "<br>\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string rtfDocument(std::vector<Segment> const& parts)
{
    auto document = fmt::format("{{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0"
                                "{{\\fonttbl{{\\f0\\fswiss\\fcharset0 {};}}{{\\f1\\fmodern\\fcharset0 {};}}}}\n"
                                "\\f0\\fs{} ",
        systemFontName, monospacedFontName, systemFontSizePoints * 2);
    for (auto const& segment : parts) {
        auto const body = rtfEscaped(segment.text);
        if (!segment.emphasis) {
            document += body;
        } else if (*segment.emphasis == Emphasis::bold) {
            // The braces form a group, so the emphasis ends with it and the next segment starts
            // from the document's font again.
            document += "{\\b " + body + "}";
        } else if (*segment.emphasis == Emphasis::italic) {
            document += "{\\i " + body + "}";
        } else {
            document += "{\\f1 " + body + "}";
        }
    }
    return document + "}";
}

std::string htmlDocument(std::vector<Segment> const& parts)
{
    // The font names enter a quoted attribute unescaped, so the constants must not contain quotes.
    auto document = fmt::format("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
                                "<body style=\"font-family: '{}'; font-size: {}pt\">\n",
        systemFontName, systemFontSizePoints);
    for (auto const& segment : parts) {
        auto const body = htmlEscaped(segment.text);
        if (!segment.emphasis) {
            document += body;
        } else if (*segment.emphasis == Emphasis::bold) {
            document += "<b>" + body + "</b>";
        } else if (*segment.emphasis == Emphasis::italic) {
            document += "<i>" + body + "</i>";
        } else {
            // This branch takes whatever is neither bold nor italic; a new `Emphasis` value would
            // land here and in the RTF counterpart.
            document += fmt::format("<span style=\"font-family: '{}'\">{}</span>", monospacedFontName, body);
        }
    }
    return document + "\n</body>\n</html>\n";
}

} // namespace

std::vector<Segment> segments(std::string_view text)
{
    std::vector<Segment> result;
    std::size_t start = 0;
    // Each line feed becomes a plain segment of its own, so joining the segments restores the
    // lines: "a\n" gives "a" and "\n", and an empty text gives no segment.
    for (bool first = true;; first = false) {
        if (!first) {
            result.push_back({ "\n", std::nullopt });
        }
        auto const end = text.find('\n', start);
        parseLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), result);
        if (end == std::string_view::npos) {
            return result;
        }
        start = end + 1;
    }
}

std::string plainText(std::string_view text)
{
    std::string result;
    for (auto const& segment : segments(text)) {
        result += segment.text;
    }
    return result;
}

std::optional<RichText> richTextData(std::string_view text)
{
    // An empty visitor makes this a pure check of the encoding. It has to come first, since the
    // writers do not report ill-formed text.
    if (!forEachScalar(text, [](UChar32, std::string_view) {})) {
        return std::nullopt;
    }
    auto const parts = segments(text);
    return RichText { rtfDocument(parts), htmlDocument(parts) };
}

} // namespace lumora::SnippetMarkup
