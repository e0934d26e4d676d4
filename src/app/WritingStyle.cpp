#include "app/WritingStyle.hpp"

#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<WritingStyle, 7> writingStyleCases { WritingStyle::veryCasual, WritingStyle::casual,
    WritingStyle::enthusiastic, WritingStyle::clear, WritingStyle::concise, WritingStyle::professional,
    WritingStyle::formal };
constexpr std::array<std::string_view, 7> writingStyleRaws { "Très naturel", "Naturel", "Enthousiaste", "Clair",
    "Concise", "Professionnel", "Formel" };

} // namespace

std::span<WritingStyle const> allWritingStyles() { return writingStyleCases; }

std::string_view rawValue(WritingStyle style) { return writingStyleRaws.at(static_cast<std::size_t>(style)); }

std::optional<WritingStyle> writingStyleFromRaw(std::string_view raw)
{
    for (auto style : writingStyleCases) {
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

std::string description(WritingStyle style, std::string_view language)
{
    switch (style) {
    case WritingStyle::veryCasual:
        return "Ton relâché, phrases courtes, comme un message à un proche.";
    case WritingStyle::casual:
        return "Ton chaleureux et direct pour les conversations quotidiennes.";
    case WritingStyle::enthusiastic:
        return LocalizedCatalog::text(
            "styles.description.enthusiastic", language, LocalizedCatalogStore::shared().catalog());
    case WritingStyle::clear:
        return "Structure et ponctuation naturelles, sans changer le ton.";
    case WritingStyle::concise:
        return "Réduit la répétition et va droit au but.";
    case WritingStyle::professional:
        return "Ton précis pour les communications de travail.";
    case WritingStyle::formal:
        return "Registre soutenu, vouvoiement, formulations complètes.";
    }
    return {};
}

void to_json(nlohmann::json& json, WritingStyle style) { json = std::string(rawValue(style)); }

void from_json(nlohmann::json const& json, WritingStyle& style)
{
    // Styles written by another version or language must not reject the whole library.
    style = writingStyleFromRaw(json::decodeValue<std::string>(json)).value_or(WritingStyle::clear);
}

} // namespace lumora
