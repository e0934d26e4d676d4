/*
 * Turns the appearance enum into its stored text and back. rawValue indexes a table by the
 * enumerator's number, appearanceModeFromRaw searches through rawValue, and
 * appearanceModeFromStored tries that exact match before the legacy names.
 */
#include "app/AppearanceMode.hpp"

#include <array>
#include <map>
#include <string>

namespace lumora {
namespace {

// Both arrays follow the enumerator order: rawValue(light) reads index 1, so moving an entry in
// one of them would change what the modes are stored as.
constexpr std::array<AppearanceMode, 3> appearanceModeCases { AppearanceMode::system, AppearanceMode::light,
    AppearanceMode::dark };
constexpr std::array<std::string_view, 3> appearanceModeRaws { "system", "light", "dark" };

} // namespace

std::span<AppearanceMode const> allAppearanceModes() { return appearanceModeCases; }
std::string_view rawValue(AppearanceMode mode) { return appearanceModeRaws.at(static_cast<std::size_t>(mode)); }

std::optional<AppearanceMode> appearanceModeFromRaw(std::string_view raw)
{
    for (auto mode : appearanceModeCases) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

AppearanceMode appearanceModeFromStored(std::optional<std::string_view> stored)
{
    if (!stored || stored->empty()) {
        return AppearanceMode::dark;
    }
    if (auto mode = appearanceModeFromRaw(*stored)) {
        return *mode;
    }
    // std::less<> lets find take the string_view without building a std::string.
    static std::map<std::string, AppearanceMode, std::less<>> const legacyNames {
        { "Système", AppearanceMode::system },
        { "Jour", AppearanceMode::light },
        { "Sombre", AppearanceMode::dark },
    };
    auto found = legacyNames.find(*stored);
    return found != legacyNames.end() ? found->second : AppearanceMode::dark;
}

} // namespace lumora
