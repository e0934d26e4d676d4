#include "overlay/DictationOverlayStyle.hpp"

#include <array>
#include <string>

#include "platform/defaults/UserDefaults.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<std::string_view, 15> dictationOverlayStyleRaws { "classic", "compact", "carte", "barre",
    "terminal", "bulle", "vague", "pastille", "halo", "ligne", "focus", "minimal", "discret", "chrono", "colonne" };
constexpr auto cases = [] {
    std::array<DictationOverlayStyle, 15> all {};
    for (std::size_t index = 0; index < all.size(); ++index) {
        all[index] = static_cast<DictationOverlayStyle>(index);
    }
    return all;
}();

} // namespace

std::span<DictationOverlayStyle const> allDictationOverlayStyles() { return cases; }
std::string_view rawValue(DictationOverlayStyle style)
{
    return dictationOverlayStyleRaws.at(static_cast<std::size_t>(style));
}

std::optional<DictationOverlayStyle> dictationOverlayStyleFromRaw(std::string_view raw)
{
    for (auto style : cases) {
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

DictationOverlayStyle loadDictationOverlayStyle(UserDefaults const& defaults)
{
    auto const stored = defaults.stringForKey("orvalin.overlay-style");
    return stored ? dictationOverlayStyleFromRaw(*stored).value_or(DictationOverlayStyle::classic)
                  : DictationOverlayStyle::classic;
}

void to_json(nlohmann::json& json, DictationOverlayStyle style) { json = std::string(rawValue(style)); }

void from_json(nlohmann::json const& json, DictationOverlayStyle& style)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = dictationOverlayStyleFromRaw(raw);
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Style inconnu : " + raw);
    }
    style = *value;
}

} // namespace lumora
