// Writing style profiles per application and per category, and the resolver that picks the style
// for a target application. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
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

// Takes the list as const and so gives a read-only iterator; the setters that write through the
// result search their own copy with std::find_if instead. The result must be compared with end()
// of the same list, which callers therefore hold by reference.
template <class Profiles, class Match>
auto firstMatching(Profiles const& profiles, Match match)
{
    return std::find_if(profiles.begin(), profiles.end(), match);
}

} // namespace

// Goes from the most specific choice to the most general: the matching dictation rule, the
// application's profile, its category's profile, then `activeStyle`. With a profile for the
// application and another for its category, the application's wins unless a rule sets a style.
WritingStyle LibraryState::writingStyleForApplication(std::optional<FocusedApplication> const& application) const
{
    if (!dictationModeRules->empty()) {
        // This view points into `application`, and the one made from `host` below points into that
        // local string; both owners stay alive through the match.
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
        // Just one rule is asked for. If it has no style, no further rule is tried, even one that
        // has a style and would match too.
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
    // The application is classified only when a category profile exists that could use the answer.
    if (!categoryStyleProfiles->empty()) {
        if (auto style
            = categoryStyle(ApplicationCategoryClassifier::shared().classify(application, model_.applicationTracker))) {
            return *style;
        }
    }
    return *activeStyle;
}

// Gives nullopt for a category without a profile, which lets writingStyleForApplication() fall
// through to `activeStyle`.
std::optional<WritingStyle> LibraryState::categoryStyle(ApplicationCategory category) const
{
    auto const& profiles = *categoryStyleProfiles;
    auto found = firstMatching(profiles, [&](CategoryStyleProfile const& p) { return p.category == category; });
    return found == profiles.end() ? std::nullopt : std::optional(found->style);
}

// Keeps one profile per category: an existing one gets the new style in place, otherwise one is
// added.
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
        // Sorting is needed only after an addition, because a changed style leaves the category's
        // title, the sort key, as it was. Titles are taken in the current interface language.
        auto const language = uiLanguageCode();
        library::sortIgnoringCase(profiles, [&](CategoryStyleProfile const& p) { return title(p.category, language); });
    }
    categoryStyleProfiles = std::move(profiles);
    saveLibrary();
}

void LibraryState::removeCategoryStyle(ApplicationCategory category)
{
    // Removing a category that has no profile leaves the list as it was but still saves.
    model_.mainExecutor().assertCurrent();
    auto profiles = *categoryStyleProfiles;
    std::erase_if(profiles, [&](CategoryStyleProfile const& p) { return p.category == category; });
    categoryStyleProfiles = std::move(profiles);
    saveLibrary();
}

// Matches on the bundle identifier alone, never on the name. An application without one has no
// profile and gives nullopt, so the category is tried next.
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

// Keeps one profile per bundle identifier. An existing entry is replaced whole, so it also takes
// over the application's current name.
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
    // Profiles are keyed by bundle identifier, so without one there is nothing to look for and
    // nothing is saved.
    if (!application.bundleIdentifier) {
        return;
    }
    auto profiles = *applicationStyleProfiles;
    std::erase_if(profiles,
        [&](ApplicationStyleProfile const& p) { return p.bundleIdentifier == *application.bundleIdentifier; });
    applicationStyleProfiles = std::move(profiles);
    saveLibrary();
}

// Order matters because writingStyleForApplication() takes a single matching rule from this list;
// the reordered list is built by moving() and stored as a whole.
void LibraryState::moveDictationModeRule(UUID const& id, DictationModeEditing::Move direction)
{
    model_.mainExecutor().assertCurrent();
    dictationModeRules = DictationModeEditing::moving(id, direction, *dictationModeRules);
    saveLibrary();
}

// Returns a copy, so edits to it reach the list only through saveDictationModeRule(). An id that
// no longer names a rule gives nullopt, the same as no selection.
std::optional<DictationModeRule> LibraryState::selectedDictationModeRule() const
{
    auto const& selected = *selectedDictationModeRuleID;
    if (!selected) {
        return std::nullopt;
    }
    auto const& rules = *dictationModeRules;
    auto found = firstMatching(rules, [&](DictationModeRule const& rule) { return rule.id == *selected; });
    return found == rules.end() ? std::nullopt : std::optional(*found);
}

// Appends a rule with a fresh id and a localised name, then selects it. Unlike
// saveDictationModeRule(), it stores the rule without validating it.
void LibraryState::addDictationModeRule()
{
    model_.mainExecutor().assertCurrent();
    DictationModeRule rule;
    rule.id = UUID::random();
    rule.name = localizedText("modes.rule.newName", uiLanguageCode());
    auto rules = *dictationModeRules;
    // Copied rather than moved, because its id is still needed for the selection below.
    rules.push_back(rule);
    dictationModeRules = std::move(rules);
    selectedDictationModeRuleID = rule.id;
    saveLibrary();
}

void LibraryState::deleteDictationModeRule(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto rules = *dictationModeRules;
    std::erase_if(rules, [&](DictationModeRule const& rule) { return rule.id == id; });
    dictationModeRules = std::move(rules);
    // An empty selection never equals an id, so the selection is cleared only when it named the
    // deleted rule; another selected rule stays selected.
    if (*selectedDictationModeRuleID == id) {
        selectedDictationModeRuleID = std::nullopt;
    }
    saveLibrary();
}

// Stores an edited rule in place, which keeps its position in the list, or appends it when its id
// is unknown. It does not touch the selection.
void LibraryState::saveDictationModeRule(DictationModeRule rule)
{
    model_.mainExecutor().assertCurrent();
    // Validation runs before any change: a refused rule leaves the list as it was, saves nothing
    // and puts the reason in `operationMessage`.
    if (auto message = DictationModeEditing::validationMessage(rule, *dictationModeRules)) {
        model_.operationMessage = std::move(message);
        return;
    }
    auto rules = *dictationModeRules;
    auto found = std::find_if(
        rules.begin(), rules.end(), [&](DictationModeRule const& existing) { return existing.id == rule.id; });
    if (found != rules.end()) {
        *found = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
    dictationModeRules = std::move(rules);
    model_.operationMessage = localizedText("modes.saved", uiLanguageCode());
    saveLibrary();
}

} // namespace lumora
