// Writing style profiles per application and per category, and the resolver that picks the style
// for a target application. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/ApplicationCategoryClassifier.hpp"
#include "library/DictationModeRule.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

constexpr char const* ownBundleIdentifier = "com.orvalin.desktop";

template <class Profiles, class Match>
auto firstMatching(Profiles const& profiles, Match match)
{
    return std::find_if(profiles.begin(), profiles.end(), match);
}

} // namespace

WritingStyle LibraryState::writingStyleForApplication(std::optional<FocusedApplication> const& application) const
{
    if (!dictationModeRules->empty()) {
        std::optional<std::string_view> bundleIdentifier;
        if (application && application->bundleIdentifier) {
            bundleIdentifier = *application->bundleIdentifier;
        }
        // The field captured for the dictation gives the page host and the field kind.
        std::optional<std::string> host;
        std::optional<FocusedFieldKind> fieldKind;
        if (auto const& field = *model_.dictation().focusedTextContext) {
            host = pageHost(*field);
            fieldKind = field->fieldKind;
        }
        auto const rule = DictationModeRule::firstMatch(*dictationModeRules, bundleIdentifier,
            host ? std::optional<std::string_view>(*host) : std::nullopt, fieldKind);
        // A matching rule without a style leaves the choice to the profiles.
        if (rule && rule->writingStyle) {
            return *rule->writingStyle;
        }
    }
    if (auto style = applicationStyle(application)) {
        return *style;
    }
    if (!categoryStyleProfiles->empty()) {
        if (auto style
            = categoryStyle(ApplicationCategoryClassifier::shared().classify(application, model_.applicationTracker))) {
            return *style;
        }
    }
    return *activeStyle;
}

std::optional<WritingStyle> LibraryState::categoryStyle(ApplicationCategory category) const
{
    auto const& profiles = *categoryStyleProfiles;
    auto found = firstMatching(profiles, [&](CategoryStyleProfile const& p) { return p.category == category; });
    return found == profiles.end() ? std::nullopt : std::optional(found->style);
}

void LibraryState::setCategoryStyle(WritingStyle style, ApplicationCategory category)
{
    model_.mainExecutor().assertCurrent();
    auto profiles = *categoryStyleProfiles;
    auto found = std::find_if(
        profiles.begin(), profiles.end(), [&](CategoryStyleProfile const& p) { return p.category == category; });
    if (found != profiles.end()) {
        found->style = style;
    } else {
        profiles.push_back({ category, style });
        auto const language = uiLanguageCode();
        library::sortIgnoringCase(profiles, [&](CategoryStyleProfile const& p) { return title(p.category, language); });
    }
    categoryStyleProfiles = std::move(profiles);
    saveLibrary();
}

void LibraryState::removeCategoryStyle(ApplicationCategory category)
{
    model_.mainExecutor().assertCurrent();
    auto profiles = *categoryStyleProfiles;
    std::erase_if(profiles, [&](CategoryStyleProfile const& p) { return p.category == category; });
    categoryStyleProfiles = std::move(profiles);
    saveLibrary();
}

std::optional<WritingStyle> LibraryState::applicationStyle(std::optional<FocusedApplication> const& application) const
{
    if (!application || !application->bundleIdentifier) {
        return std::nullopt;
    }
    auto const& profiles = *applicationStyleProfiles;
    auto found = firstMatching(profiles,
        [&](ApplicationStyleProfile const& p) { return p.bundleIdentifier == *application->bundleIdentifier; });
    return found == profiles.end() ? std::nullopt : std::optional(found->style);
}

void LibraryState::setApplicationStyle(WritingStyle style, FocusedApplication const& application)
{
    model_.mainExecutor().assertCurrent();
    // The system never keeps a profile for itself.
    if (!application.bundleIdentifier || *application.bundleIdentifier == ownBundleIdentifier) {
        return;
    }
    auto const& identifier = *application.bundleIdentifier;
    auto profiles = *applicationStyleProfiles;
    auto found = std::find_if(profiles.begin(), profiles.end(),
        [&](ApplicationStyleProfile const& p) { return p.bundleIdentifier == identifier; });
    if (found != profiles.end()) {
        *found = ApplicationStyleProfile { identifier, application.name, style };
    } else {
        profiles.push_back(ApplicationStyleProfile { identifier, application.name, style });
        library::sortIgnoringCase(
            profiles, [](ApplicationStyleProfile const& p) -> std::string_view { return p.applicationName; });
    }
    applicationStyleProfiles = std::move(profiles);
    saveLibrary();
}

void LibraryState::removeApplicationStyle(FocusedApplication const& application)
{
    model_.mainExecutor().assertCurrent();
    if (!application.bundleIdentifier) {
        return;
    }
    auto profiles = *applicationStyleProfiles;
    std::erase_if(profiles,
        [&](ApplicationStyleProfile const& p) { return p.bundleIdentifier == *application.bundleIdentifier; });
    applicationStyleProfiles = std::move(profiles);
    saveLibrary();
}

void LibraryState::moveDictationModeRule(UUID const& id, bool towardsEnd)
{
    model_.mainExecutor().assertCurrent();
    auto rules = *dictationModeRules;
    auto found = std::find_if(rules.begin(), rules.end(), [&](DictationModeRule const& rule) { return rule.id == id; });
    if (found != rules.end()) {
        auto const index = found - rules.begin();
        auto const target = towardsEnd ? index + 1 : index - 1;
        if (target >= 0 && target < static_cast<std::ptrdiff_t>(rules.size()))
            std::swap(rules[static_cast<std::size_t>(index)], rules[static_cast<std::size_t>(target)]);
    }
    dictationModeRules = std::move(rules);
    saveLibrary();
}

} // namespace lumora
