#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora::ui {

// One symbol name of the views and the icon of the pinned icon set (scripts/page-libraries.lock) the page draws
// for it. The set draws outlines; a filled symbol whose meaning is its fill (a starred star) is drawn filled.
struct SymbolIcon {
    std::string_view symbol;
    std::string_view icon;
    bool filled = false;
};

// The whole table, sorted by symbol name.
std::span<SymbolIcon const> symbolIcons();
// The icon for a symbol name; none for a name the table lacks, which the page draws as its generic glyph.
std::optional<SymbolIcon> iconForSymbol(std::string_view symbol);

// The element id under which the page defines an icon.
std::string iconElementId(std::string_view icon);
// The definitions of the table's icons, taken from the icon set's sprite (a document of `<symbol id="...">`
// elements), with their ids made element ids: what the page holds once so that each glyph only refers to its icon.
// Throws UiError(serverStart) naming the first icon of the table the sprite lacks.
std::string symbolDefinitions(std::string_view sprite);

} // namespace lumora::ui
