/*
 * Turns a writing style into its stored string, its catalog texts and JSON, and back. The lookup
 * tables are indexed by the enumerator's numeric value, so they must keep the header's declaration
 * order; a new style needs an entry in each of the four arrays. Reading searches the raw strings
 * instead.
 */
#include "app/WritingStyle.hpp"

#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<WritingStyle, 7> writingStyleCases { WritingStyle::veryCasual, WritingStyle::casual,
    WritingStyle::enthusiastic, WritingStyle::clear, WritingStyle::concise, WritingStyle::professional,
    WritingStyle::formal };
// These strings are written to JSON, so changing one makes entries already saved under it read
// back as `clear`.
constexpr std::array<std::string_view, 7> writingStyleRaws { "Très naturel", "Naturel", "Enthousiaste", "Clair",
    "Concise", "Professionnel", "Formel" };

} // namespace

std::span<WritingStyle const> allWritingStyles() { return writingStyleCases; }

// A value cast from outside the enum makes `at` throw std::out_of_range rather than read past the
// table.
std::string_view rawValue(WritingStyle style) { return writingStyleRaws.at(static_cast<std::size_t>(style)); }

std::optional<WritingStyle> writingStyleFromRaw(std::string_view raw)
{
    // The match is exact, case and accents included: "Clair" is found at index 3 and gives
    // `clear`, while "clair" gives nothing.
    for (auto style : writingStyleCases) {
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

std::string description(WritingStyle style, std::string_view language)
{
    static constexpr std::array<std::string_view, 7> keys { "styles.description.veryCasual",
        "styles.description.casual", "styles.description.enthusiastic", "styles.description.clear",
        "styles.description.concise", "styles.description.professional", "styles.description.formal" };
    return LocalizedCatalog::text(
        keys.at(static_cast<std::size_t>(style)), language, LocalizedCatalogStore::shared().catalog());
}

std::string displayName(WritingStyle style, std::string_view language)
{
    static constexpr std::array<std::string_view, 7> keys { "styles.name.veryCasual", "styles.name.casual",
        "styles.name.enthusiastic", "styles.name.clear", "styles.name.concise", "styles.name.professional",
        "styles.name.formal" };
    return LocalizedCatalog::text(
        keys.at(static_cast<std::size_t>(style)), language, LocalizedCatalogStore::shared().catalog());
}

void to_json(nlohmann::json& json, WritingStyle style) { json = std::string(rawValue(style)); }

void from_json(nlohmann::json const& json, WritingStyle& style)
{
    // Styles written by another version or language must not reject the whole library.
    style = writingStyleFromRaw(json::decodeValue<std::string>(json)).value_or(WritingStyle::clear);
}

} // namespace lumora
