/*
 * Maps symbol names to icon names by binary search over a compile-time table, and cuts the
 * matching drawings out of an icon sprite to build the page's definitions. `symbolDefinitions`
 * walks the table; for each distinct icon, `iconDrawing` finds the element by plain text search,
 * follows aliases to a real drawing and strips the outer tag. These helpers return views into the
 * sprite, so its text must stay alive until the result string has been built.
 */
#include "platform/ui/SymbolIcons.hpp"

#include <algorithm>
#include <array>

#include "platform/ui/UiError.hpp"

namespace lumora::ui {

namespace {

// Sorted by symbol name: the lookup is a binary search.
constexpr std::array kIcons {
    SymbolIcon { "arrow.clockwise", "rotate-cw" },
    SymbolIcon { "arrow.down", "arrow-down" },
    SymbolIcon { "arrow.down.circle", "circle-arrow-down" },
    SymbolIcon { "arrow.down.doc", "file-down" },
    SymbolIcon { "arrow.down.right.and.arrow.up.left", "minimize-2" },
    SymbolIcon { "arrow.right", "arrow-right" },
    SymbolIcon { "arrow.up", "arrow-up" },
    SymbolIcon { "arrow.uturn.backward", "undo-2" },
    SymbolIcon { "bold", "bold" },
    SymbolIcon { "bolt", "zap" },
    SymbolIcon { "bolt.fill", "zap", true },
    SymbolIcon { "book", "book-open" },
    SymbolIcon { "book.closed", "book" },
    SymbolIcon { "briefcase", "briefcase" },
    SymbolIcon { "bubble.left.and.bubble.right", "messages-square" },
    SymbolIcon { "building.2.crop.circle", "building-2" },
    SymbolIcon { "calendar", "calendar" },
    SymbolIcon { "chart.bar.xaxis", "chart-column" },
    SymbolIcon { "checkmark", "check" },
    SymbolIcon { "checkmark.circle", "circle-check" },
    SymbolIcon { "checkmark.circle.fill", "circle-check" },
    SymbolIcon { "checkmark.seal", "badge-check" },
    SymbolIcon { "checkmark.seal.fill", "badge-check" },
    SymbolIcon { "checkmark.shield", "shield-check" },
    SymbolIcon { "checkmark.shield.fill", "shield-check" },
    SymbolIcon { "chevron.down", "chevron-down" },
    SymbolIcon { "chevron.right", "chevron-right" },
    SymbolIcon { "chevron.up", "chevron-up" },
    SymbolIcon { "circle", "circle" },
    SymbolIcon { "circle.fill", "circle", true },
    SymbolIcon { "circle.lefthalf.filled", "contrast" },
    SymbolIcon { "clock", "clock" },
    SymbolIcon { "clock.arrow.circlepath", "history" },
    SymbolIcon { "clock.badge.checkmark", "clock-check" },
    SymbolIcon { "cloud", "cloud" },
    SymbolIcon { "cloud.fill", "cloud", true },
    SymbolIcon { "cloud.slash", "cloud-off" },
    SymbolIcon { "command", "command" },
    SymbolIcon { "cpu", "cpu" },
    SymbolIcon { "cursorarrow.click", "mouse-pointer-click" },
    SymbolIcon { "cursorarrow.rays", "mouse-pointer-click" },
    SymbolIcon { "doc.badge.plus", "file-plus" },
    SymbolIcon { "doc.on.doc", "copy" },
    SymbolIcon { "doc.plaintext", "file-text" },
    SymbolIcon { "doc.text", "file-text" },
    SymbolIcon { "doc.text.magnifyingglass", "file-search" },
    SymbolIcon { "ellipsis.circle", "circle-ellipsis" },
    SymbolIcon { "envelope", "mail" },
    SymbolIcon { "envelope.badge", "mail-warning" },
    SymbolIcon { "envelope.open", "mail-open" },
    SymbolIcon { "equal.circle", "circle-equal" },
    SymbolIcon { "exclamationmark.arrow.triangle.2.circlepath", "refresh-cw-off" },
    SymbolIcon { "exclamationmark.circle", "circle-alert" },
    SymbolIcon { "exclamationmark.circle.fill", "circle-alert" },
    SymbolIcon { "exclamationmark.triangle", "triangle-alert" },
    SymbolIcon { "exclamationmark.triangle.fill", "triangle-alert" },
    SymbolIcon { "externaldrive.badge.xmark", "hard-drive" },
    SymbolIcon { "eye", "eye" },
    SymbolIcon { "eye.slash", "eye-off" },
    SymbolIcon { "flag", "flag" },
    SymbolIcon { "flag.fill", "flag", true },
    SymbolIcon { "gearshape", "settings" },
    SymbolIcon { "hand.raised.fill", "hand" },
    SymbolIcon { "hand.tap", "pointer" },
    SymbolIcon { "hand.wave", "hand" },
    SymbolIcon { "hands.and.sparkles", "sparkles" },
    SymbolIcon { "info.circle", "info" },
    SymbolIcon { "info.circle.fill", "info" },
    SymbolIcon { "italic", "italic" },
    SymbolIcon { "keyboard", "keyboard" },
    SymbolIcon { "lightbulb", "lightbulb" },
    SymbolIcon { "line.3.horizontal", "text-align-justify" },
    SymbolIcon { "link", "link" },
    SymbolIcon { "list.bullet", "list" },
    SymbolIcon { "list.bullet.rectangle", "list" },
    SymbolIcon { "list.number", "list-ordered" },
    SymbolIcon { "lock", "lock" },
    SymbolIcon { "lock.fill", "lock" },
    SymbolIcon { "lock.rotation", "rotate-ccw-key" },
    SymbolIcon { "lock.shield", "shield" },
    SymbolIcon { "macwindow", "app-window" },
    SymbolIcon { "magnifyingglass", "search" },
    SymbolIcon { "mic", "mic" },
    SymbolIcon { "mic.fill", "mic" },
    SymbolIcon { "mic.slash", "mic-off" },
    SymbolIcon { "minus", "minus" },
    SymbolIcon { "minus.circle", "circle-minus" },
    SymbolIcon { "moon.fill", "moon", true },
    SymbolIcon { "note.text", "notebook-text" },
    SymbolIcon { "pause.circle.fill", "circle-pause" },
    SymbolIcon { "pencil", "pencil" },
    SymbolIcon { "person.2", "users" },
    SymbolIcon { "person.2.fill", "users", true },
    SymbolIcon { "person.2.slash", "user-x" },
    SymbolIcon { "person.crop.circle", "circle-user" },
    SymbolIcon { "person.crop.circle.badge.checkmark", "user-round-check" },
    SymbolIcon { "person.crop.circle.badge.clock", "user-round-search" },
    SymbolIcon { "person.wave.2", "presentation" },
    SymbolIcon { "photo", "image" },
    SymbolIcon { "play.circle", "circle-play" },
    SymbolIcon { "plus", "plus" },
    SymbolIcon { "plusminus.circle", "diff" },
    SymbolIcon { "quote.bubble", "message-square-quote" },
    SymbolIcon { "quote.opening", "quote" },
    SymbolIcon { "return", "corner-down-left" },
    SymbolIcon { "scope", "crosshair" },
    SymbolIcon { "sidebar.leading", "panel-left" },
    SymbolIcon { "sidebar.trailing", "panel-right" },
    SymbolIcon { "slider.horizontal.3", "sliders-horizontal" },
    SymbolIcon { "speaker.wave.2", "audio-waveform" },
    SymbolIcon { "square.grid.2x2", "layout-grid" },
    SymbolIcon { "square.split.2x1", "columns-2" },
    SymbolIcon { "star", "star" },
    SymbolIcon { "star.fill", "star", true },
    SymbolIcon { "stethoscope", "stethoscope" },
    SymbolIcon { "stop.fill", "square", true },
    SymbolIcon { "sun.max.fill", "sun" },
    SymbolIcon { "text.alignleft", "text-align-start" },
    SymbolIcon { "text.append", "list-end" },
    SymbolIcon { "text.badge.checkmark", "list-checks" },
    SymbolIcon { "text.badge.plus", "list-plus" },
    SymbolIcon { "text.badge.xmark", "list-x" },
    SymbolIcon { "text.book.closed", "book-text" },
    SymbolIcon { "text.cursor", "text-cursor" },
    SymbolIcon { "text.insert", "text-cursor-input" },
    SymbolIcon { "text.quote", "text-quote" },
    SymbolIcon { "text.word.spacing", "whole-word" },
    SymbolIcon { "textformat", "type" },
    SymbolIcon { "textformat.abc", "spell-check" },
    SymbolIcon { "textformat.size", "a-large-small" },
    SymbolIcon { "trash", "trash-2" },
    SymbolIcon { "underline", "underline" },
    SymbolIcon { "wand.and.stars", "wand-sparkles" },
    SymbolIcon { "waveform", "audio-waveform" },
    SymbolIcon { "waveform.badge.magnifyingglass", "scan-search" },
    SymbolIcon { "waveform.badge.minus", "file-minus" },
    SymbolIcon { "waveform.badge.plus", "file-audio" },
    SymbolIcon { "waveform.circle", "audio-lines" },
    SymbolIcon { "waveform.circle.fill", "audio-lines" },
    SymbolIcon { "xmark", "x" },
    SymbolIcon { "xmark.circle.fill", "circle-x" },
};

// Runs at compile time for the assertion below, so a misplaced entry stops the build instead of
// making the binary search miss names.
constexpr bool sortedBySymbol()
{
    for (std::size_t i = 1; i < kIcons.size(); ++i) {
        // The strict comparison rejects repeats as well as wrong order. It goes by character code,
        // where '.' comes before letters: "hand.wave" must precede "hands.and.sparkles", and
        // "text.word.spacing" must precede "textformat".
        if (!(kIcons[i - 1].symbol < kIcons[i].symbol))
            return false;
    }
    return true;
}
static_assert(sortedBySymbol(), "the symbol table must stay sorted by name, without repeats");

// The `<symbol id="icon">…</symbol>` element of `icon` in the sprite, or an empty view.
std::string_view symbolElement(std::string_view sprite, std::string_view icon)
{
    // The closing quote is part of the search text, so "book" does not match the element of
    // "book-open". The match is literal: `id` has to be the first attribute, one space after the
    // tag name.
    std::string const opening = "<symbol id=\"" + std::string(icon) + "\"";
    auto const start = sprite.find(opening);
    if (start == std::string_view::npos)
        return {};
    // Searching from `start` skips the closing tags of earlier elements.
    auto const end = sprite.find("</symbol>", start);
    if (end == std::string_view::npos)
        return {};
    // 9 is the length of "</symbol>", so the returned view includes the closing tag; `iconDrawing`
    // relies on that when it takes the same 9 off again.
    return sprite.substr(start, end + 9 - start);
}

// The drawing inside an icon's element. The set names some icons after others (`<use href="#trash"/>`): the page
// holds only renamed icons, so an alias is drawn with its target's own drawing.
std::string_view iconDrawing(std::string_view sprite, std::string_view icon)
{
    // Bounds the walk, so aliases that point at each other cannot loop for ever. Four elements are
    // examined at most: the icon itself and up to three targets.
    for (int hops = 0; hops < 4; ++hops) {
        auto const element = symbolElement(sprite, icon);
        // The first '>' ends the opening tag, whatever attributes it carries.
        auto const open = element.find('>');
        if (element.empty() || open == std::string_view::npos)
            return {};
        // Keeps what lies between the tags. For `<symbol id="x"><path/></symbol>` the size is 31
        // and `open` is 14, so 31 - 9 - 14 - 1 leaves the 7 characters of `<path/>`.
        auto const drawing = element.substr(open + 1, element.size() - 9 - open - 1);
        auto const first = drawing.find_first_not_of(" \t\r\n");
        constexpr std::string_view alias = "<use href=\"#";
        // The test for npos must come first, because `substr` throws when its start lies past the
        // end. An element with nothing but white space is returned as it is.
        if (first == std::string_view::npos || drawing.substr(first, alias.size()) != alias)
            return drawing;
        auto const target = drawing.substr(first + alias.size());
        // The target's name runs up to the closing quote of `href`. `icon` now views the sprite
        // instead of the caller's name, and the next round looks that element up.
        icon = target.substr(0, target.find('"'));
    }
    // Reached when the fourth element is still an alias; the caller treats the empty view like an
    // icon that was not found.
    return {};
}

} // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<SymbolIcon const> symbolIcons() { return kIcons; }

std::optional<SymbolIcon> iconForSymbol(std::string_view symbol)
{
    // Compares names in the same order that `sortedBySymbol` checks, which the search depends on.
    auto const found = std::lower_bound(kIcons.begin(), kIcons.end(), symbol,
        [](SymbolIcon const& entry, std::string_view name) { return entry.symbol < name; });
    // The search yields the first entry not less than `symbol`, which for an unknown name is just
    // its neighbour: "book.open" lands on "briefcase". Hence the test for equality, after the test
    // for the end.
    if (found == kIcons.end() || found->symbol != symbol)
        return std::nullopt;
    return *found;
}

// The prefix turns "zap" into "icon-zap". Definitions and references have to use the same
// function, or a reference finds no element.
std::string iconElementId(std::string_view icon) { return "icon-" + std::string(icon); }

std::string symbolDefinitions(std::string_view sprite)
{
    std::string out;
    for (auto const& entry : kIcons) {
        auto const id = iconElementId(entry.icon);
        // Several symbols can share an icon: "bolt" and "bolt.fill" both use "zap", which must be
        // defined once. The closing quote matters here too, since "icon-book-open" is written
        // before "icon-book" and would otherwise hide it.
        if (out.find("id=\"" + id + "\"") != std::string::npos)
            continue;
        auto const drawing = iconDrawing(sprite, entry.icon);
        // An empty drawing means the element is absent, has no content or sits behind too many
        // aliases. The exception discards the definitions gathered so far, so a caller never gets
        // a partial set.
        if (drawing.empty())
            throw UiError(UiError::Kind::serverStart, "the icon set has no icon " + std::string(entry.icon));
        // The sprite's own opening tag was cut off with its attributes, so the id and the view box
        // are written anew, with the same box for each icon.
        out += "<symbol id=\"" + id + "\" viewBox=\"0 0 24 24\">";
        out += drawing;
        out += "</symbol>";
    }
    return out;
}

} // namespace lumora::ui
