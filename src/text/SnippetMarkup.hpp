#pragma once

// The light emphasis markup of snippet contents: **bold**, *italic* and `monospaced` spans, closed on the same
// line, never nested. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::SnippetMarkup {

enum class Emphasis { bold, italic, monospaced };

struct Segment {
    std::string text;
    std::optional<Emphasis> emphasis; // absent for plain text

    friend bool operator==(Segment const&, Segment const&) = default;
};

// The pasteboard forms of a snippet's content.
struct RichText {
    std::string rtf;
    std::string html; // UTF-8

    friend bool operator==(RichText const&, RichText const&) = default;
};

// The font the renderings name, at the platform's system font size.
inline constexpr char const* systemFontName = "DejaVu Sans";
inline constexpr char const* monospacedFontName = "DejaVu Sans Mono";
inline constexpr int systemFontSizePoints = 13;

std::vector<Segment> segments(std::string_view text);
// The text without its recognised marker pairs.
std::string plainText(std::string_view text);
// RTF and HTML renderings; absent when the text is not well-formed UTF-8.
std::optional<RichText> richTextData(std::string_view text);

} // namespace lumora::SnippetMarkup
