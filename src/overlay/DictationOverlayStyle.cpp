/*
 * Keeps what is fixed for each style in parallel tables: raw name, panel geometry and catalog
 * keys. The style's numeric value is the index into them, so a style added or moved in the enum
 * needs the same change at the same position in each table. Stored settings also accept former
 * names, whereas JSON accepts current raw names only.
 */
#include "overlay/DictationOverlayStyle.hpp"

#include <array>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// Position equals the enumerator's value: carte is 2 and reads the third entry. Stored settings
// and JSON are matched against these strings, so a renamed entry no longer matches values saved
// under its old name; legacyNames can cover that for settings, not for JSON.
constexpr std::array<std::string_view, 15> dictationOverlayStyleRaws { "classic", "compact", "carte", "barre",
    "terminal", "bulle", "vague", "pastille", "halo", "ligne", "focus", "minimal", "discret", "chrono", "colonne" };
// Casts 0 to 14 to styles at compile time, which relies on the enumerators having no explicit
// values and no gaps.
constexpr auto overlayStyleCases = [] {
    std::array<DictationOverlayStyle, 15> all {};
    for (std::size_t index = 0; index < all.size(); ++index) {
        all[index] = static_cast<DictationOverlayStyle>(index);
    }
    return all;
}();

struct Geometry {
    ui::Size size;
    OverlayCorner corner;
};

// Indexed by the case, in declaration order.
Geometry const geometries[] = {
    { { 268, 54 }, OverlayCorner::fixed(12) },
    { { 172, 48 }, OverlayCorner::pill() },
    { { 244, 74 }, OverlayCorner::fixed(12) },
    { { 248, 46 }, OverlayCorner::fixed(12) },
    { { 216, 50 }, OverlayCorner::fixed(8) },
    { { 252, 52 }, OverlayCorner::bubble() },
    { { 224, 50 }, OverlayCorner::pill() },
    { { 104, 60 }, OverlayCorner::fixed(12) },
    { { 96, 96 }, OverlayCorner::circle() },
    { { 248, 30 }, OverlayCorner::pill() },
    { { 244, 48 }, OverlayCorner::fixed(12) },
    { { 118, 42 }, OverlayCorner::pill() },
    { { 164, 44 }, OverlayCorner::pill() },
    { { 188, 58 }, OverlayCorner::fixed(12) },
    { { 76, 116 }, OverlayCorner::fixed(12) },
};
// Compares lengths only. Two swapped rows would still compile and give each style the other's size
// and corner.
static_assert(std::size(geometries) == dictationOverlayStyleRaws.size());

// None of these is a current raw name, so looking up current names first cannot hide an entry
// here.
constexpr std::pair<std::string_view, DictationOverlayStyle> legacyNames[] {
    { "neon", DictationOverlayStyle::classic },
    { "glass", DictationOverlayStyle::carte },
    { "accent", DictationOverlayStyle::classic },
};

// Catalog keys of each style's name and description, by case.
constexpr std::string_view titleKeys[] {
    "settings.overlay.classic",
    "settings.overlay.compact",
    "settings.overlay.carte",
    "settings.overlay.barre",
    "settings.overlay.terminal",
    "settings.overlay.bulle",
    "settings.overlay.vague",
    "settings.overlay.pastille",
    "settings.overlay.halo",
    "settings.overlay.ligne",
    "settings.overlay.focus",
    "settings.overlay.minimal",
    "settings.overlay.discret",
    "settings.overlay.chrono",
    "settings.overlay.colonne",
};
constexpr std::string_view detailKeys[] {
    "settings.overlay.classic.detail",
    "settings.overlay.compact.detail",
    "settings.overlay.carte.detail",
    "settings.overlay.barre.detail",
    "settings.overlay.terminal.detail",
    "settings.overlay.bulle.detail",
    "settings.overlay.vague.detail",
    "settings.overlay.pastille.detail",
    "settings.overlay.halo.detail",
    "settings.overlay.ligne.detail",
    "settings.overlay.focus.detail",
    "settings.overlay.minimal.detail",
    "settings.overlay.discret.detail",
    "settings.overlay.chrono.detail",
    "settings.overlay.colonne.detail",
};
// Catches a missing or extra key; the order still has to be kept by hand.
static_assert(std::size(titleKeys) == dictationOverlayStyleRaws.size()
    && std::size(detailKeys) == dictationOverlayStyleRaws.size());

// The index is not checked, so the style must be a declared enumerator. rawValue differs: its at()
// throws std::out_of_range for a value past the table.
Geometry const& geometry(DictationOverlayStyle style) { return geometries[static_cast<std::size_t>(style)]; }

} // namespace

std::span<DictationOverlayStyle const> allDictationOverlayStyles() { return overlayStyleCases; }
std::string_view rawValue(DictationOverlayStyle style)
{
    return dictationOverlayStyleRaws.at(static_cast<std::size_t>(style));
}

std::optional<DictationOverlayStyle> dictationOverlayStyleFromRaw(std::string_view raw)
{
    // The comparison is exact and case-sensitive: "halo" finds a style, "Halo" gives nullopt.
    for (auto style : overlayStyleCases) {
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

std::span<std::pair<std::string_view, DictationOverlayStyle> const> dictationOverlayStyleLegacyNames()
{
    return legacyNames;
}

DictationOverlayStyle loadDictationOverlayStyle(UserDefaults const& defaults)
{
    // A missing value gives classic at once. A stored "glass" matches no current name, then the
    // legacy table turns it into carte; a name in neither table falls through to classic.
    auto const stored = defaults.stringForKey("orvalin.overlay-style");
    if (!stored) {
        return DictationOverlayStyle::classic;
    }
    if (auto const style = dictationOverlayStyleFromRaw(*stored)) {
        return *style;
    }
    for (auto const& [name, style] : legacyNames) {
        if (name == *stored) {
            return style;
        }
    }
    return DictationOverlayStyle::classic;
}

ui::Size panelSize(DictationOverlayStyle style) { return geometry(style).size; }
OverlayCorner corner(DictationOverlayStyle style) { return geometry(style).corner; }

bool usesLightSurface(DictationOverlayStyle style)
{
    return style == DictationOverlayStyle::bulle || style == DictationOverlayStyle::discret;
}

bool usesCompactStatus(DictationOverlayStyle style)
{
    using enum DictationOverlayStyle;
    // The listed styles are 188 points wide or less and the others 216 or more. The list is not
    // computed from the sizes, so a new style gets the full layout unless it is added here.
    switch (style) {
    case compact:
    case pastille:
    case halo:
    case minimal:
    case discret:
    case chrono:
    case colonne:
        return true;
    default:
        return false;
    }
}

std::string styleTitle(DictationOverlayStyle style, std::string_view language)
{
    return localizedText(titleKeys[static_cast<std::size_t>(style)], language);
}

std::string styleDetail(DictationOverlayStyle style, std::string_view language)
{
    return localizedText(detailKeys[static_cast<std::size_t>(style)], language);
}

void to_json(nlohmann::json& json, DictationOverlayStyle style) { json = std::string(rawValue(style)); }

void from_json(nlohmann::json const& json, DictationOverlayStyle& style)
{
    auto const raw = json::decodeValue<std::string>(json);
    // Legacy names are not tried here, so "glass" throws although the settings loader accepts it.
    // The target is assigned only after the check, so a failed read leaves it unchanged.
    auto const value = dictationOverlayStyleFromRaw(raw);
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Style inconnu : " + raw);
    }
    style = *value;
}

} // namespace lumora
