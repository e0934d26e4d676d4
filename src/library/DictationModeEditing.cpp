/*
 * Answers the questions a page of ordered rules asks: can this rule move, may it be saved, and how
 * should it be described. Moves go through moveTarget, so canMove and moving agree on what is
 * possible. Validation reduces each rule to a text key made of its normalized trigger and its
 * field kind, and two rules clash when their keys are equal. Titles, summaries and messages are
 * looked up in the catalog by key, in the interface language at the time of the call.
 */
#include "library/DictationModeEditing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

using ModeTriggerKind = DictationModeEditing::TriggerKind;

std::string modeEditingText(std::string_view key, std::vector<std::string> const& arguments = {})
{
    return localizedText(key, uiLanguageCode(), arguments);
}

constexpr std::array<ModeTriggerKind, 3> triggerKindCases { ModeTriggerKind::application,
    ModeTriggerKind::browserURLHost, ModeTriggerKind::fallback };
// Leaves out secure, yet the functions below still handle it, because a rule read from JSON can
// carry that kind.
constexpr std::array<FocusedFieldKind, 4> offeredKinds { FocusedFieldKind::search, FocusedFieldKind::textArea,
    FocusedFieldKind::textField, FocusedFieldKind::unknown };

std::string_view fieldKindRaw(FocusedFieldKind kind)
{
    switch (kind) {
    case FocusedFieldKind::search:
        return "search";
    case FocusedFieldKind::secure:
        return "secure";
    case FocusedFieldKind::textArea:
        return "textArea";
    case FocusedFieldKind::textField:
        return "textField";
    case FocusedFieldKind::unknown:
        return "unknown";
    }
    return {};
}

// The view points into the trigger's own string, so it must not outlive the trigger or a change to
// its value. A fallback gives an empty view.
std::string_view triggerValue(DictationModeTrigger const& trigger)
{
    if (auto const* application = std::get_if<DictationModeTrigger::Application>(&trigger.value)) {
        return application->bundleIdentifier;
    }
    if (auto const* host = std::get_if<DictationModeTrigger::BrowserURLHost>(&trigger.value)) {
        return host->host;
    }
    return {};
}

// With duplicate ids the first rule in the list is the one found.
std::optional<std::size_t> ruleIndex(UUID const& ruleID, std::vector<DictationModeRule> const& rules)
{
    auto const found
        = std::find_if(rules.begin(), rules.end(), [&](DictationModeRule const& rule) { return rule.id == ruleID; });
    return found == rules.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - rules.begin()));
}

// The neighbour's index, when the list has one in that direction.
std::optional<std::size_t> moveTarget(
    UUID const& ruleID, DictationModeEditing::Move direction, std::vector<DictationModeRule> const& rules)
{
    auto const index = ruleIndex(ruleID, rules);
    if (!index) {
        return std::nullopt;
    }
    // The index is unsigned, so 0 has to be ruled out before subtracting, or it would wrap to a
    // huge value.
    if (direction == DictationModeEditing::Move::up) {
        return *index == 0 ? std::nullopt : std::optional(*index - 1);
    }
    // In a list of three, index 1 gives 2, while index 2 gives nothing because 2 + 1 reaches the
    // size.
    return *index + 1 >= rules.size() ? std::nullopt : std::optional(*index + 1);
}

} // namespace

std::span<ModeTriggerKind const> DictationModeEditing::allTriggerKinds() { return triggerKindCases; }

std::string_view DictationModeEditing::rawValue(ModeTriggerKind kind)
{
    switch (kind) {
    case ModeTriggerKind::application:
        return "application";
    case ModeTriggerKind::browserURLHost:
        return "browserURLHost";
    case ModeTriggerKind::fallback:
        return "fallback";
    }
    return {};
}

std::string DictationModeEditing::title(ModeTriggerKind kind)
{
    switch (kind) {
    case ModeTriggerKind::application:
        return modeEditingText("modes.trigger.application");
    case ModeTriggerKind::browserURLHost:
        return modeEditingText("modes.trigger.site");
    case ModeTriggerKind::fallback:
        return modeEditingText("modes.trigger.fallback");
    }
    return {};
}

// Fallback is what remains once the other two are ruled out, so a new alternative in the variant
// needs its own test here.
ModeTriggerKind DictationModeEditing::kind(DictationModeTrigger const& trigger)
{
    if (std::holds_alternative<DictationModeTrigger::Application>(trigger.value)) {
        return ModeTriggerKind::application;
    }
    if (std::holds_alternative<DictationModeTrigger::BrowserURLHost>(trigger.value)) {
        return ModeTriggerKind::browserURLHost;
    }
    return ModeTriggerKind::fallback;
}

bool DictationModeEditing::canMove(UUID const& ruleID, Move direction, std::vector<DictationModeRule> const& rules)
{
    return moveTarget(ruleID, direction, rules).has_value();
}

std::vector<DictationModeRule> DictationModeEditing::moving(
    UUID const& ruleID, Move direction, std::vector<DictationModeRule> const& rules)
{
    auto moved = rules;
    if (auto const target = moveTarget(ruleID, direction, rules)) {
        // Indexes found in rules hold for moved, which is still an exact copy. The source index
        // can be dereferenced unchecked, since moveTarget gives a target only when the id was
        // found.
        std::swap(moved[*ruleIndex(ruleID, rules)], moved[*target]);
    }
    return moved;
}

std::string DictationModeEditing::normalizedTriggerValue(std::string_view value, ModeTriggerKind kind)
{
    if (kind == ModeTriggerKind::fallback) {
        return {};
    }
    // Trimming comes first because a trailing blank would hide the dots from the loop below: "
    // Example.COM.. " becomes "example.com". A host made only of dots ends up empty, which
    // validationMessage reports as a missing trigger.
    auto normalized = text::lowercased(library::trimmed(value));
    if (kind == ModeTriggerKind::browserURLHost) {
        while (normalized.ends_with('.')) {
            normalized.pop_back();
        }
    }
    return normalized;
}

// A search-field rule for the host "Example.com." gives "site:example.com#champ:search". The
// prefix keeps an application and a site with the same text apart, and "tous" differs from every
// field kind's name, so a rule for all fields can stand beside a narrower one for the same site.
std::string DictationModeEditing::contextKey(DictationModeRule const& rule)
{
    auto const ruleKind = kind(rule.trigger);
    std::string key;
    switch (ruleKind) {
    case ModeTriggerKind::application:
        key = "application:" + normalizedTriggerValue(triggerValue(rule.trigger), ruleKind);
        break;
    case ModeTriggerKind::browserURLHost:
        key = "site:" + normalizedTriggerValue(triggerValue(rule.trigger), ruleKind);
        break;
    case ModeTriggerKind::fallback:
        key = "repli";
        break;
    }
    return key + "#champ:" + std::string(rule.fieldKind ? fieldKindRaw(*rule.fieldKind) : "tous");
}

// Checks run in the order name, trigger, conflict, and only the first problem is reported. The
// emptiness test uses the normalized value, the same form the key is built from.
std::optional<std::string> DictationModeEditing::validationMessage(
    DictationModeRule const& rule, std::vector<DictationModeRule> const& rules)
{
    if (library::trimmed(rule.name).empty()) {
        return modeEditingText("modes.validation.noName");
    }
    auto const ruleKind = kind(rule.trigger);
    if (ruleKind != ModeTriggerKind::fallback && normalizedTriggerValue(triggerValue(rule.trigger), ruleKind).empty()) {
        return modeEditingText("modes.validation.noTrigger");
    }
    auto const key = contextKey(rule);
    // Skipping the rule's own id lets an edited rule be saved over its earlier self. Fallbacks are
    // compared too: two without a field kind share "repli#champ:tous" and clash.
    auto const conflict = std::find_if(rules.begin(), rules.end(),
        [&](DictationModeRule const& other) { return other.id != rule.id && contextKey(other) == key; });
    if (conflict == rules.end()) {
        return std::nullopt;
    }
    return modeEditingText(
        "modes.validation.conflict", { conflict->name, text::lowercased(fieldKindTitle(rule.fieldKind)) });
}

// Shows the trigger value as stored, with its letter case, not the normalized form used for
// comparing.
std::string DictationModeEditing::triggerSummary(DictationModeTrigger const& trigger)
{
    switch (kind(trigger)) {
    case ModeTriggerKind::application:
        return modeEditingText("modes.summary.application", { std::string(triggerValue(trigger)) });
    case ModeTriggerKind::browserURLHost:
        return modeEditingText("modes.summary.site", { std::string(triggerValue(trigger)) });
    case ModeTriggerKind::fallback:
        break;
    }
    return modeEditingText("modes.summary.fallback");
}

std::string DictationModeEditing::fieldKindTitle(std::optional<FocusedFieldKind> kind)
{
    if (!kind) {
        return modeEditingText("modes.fieldKind.all");
    }
    switch (*kind) {
    case FocusedFieldKind::search:
        return modeEditingText("modes.fieldKind.search");
    case FocusedFieldKind::secure:
        return modeEditingText("modes.fieldKind.secure");
    case FocusedFieldKind::textArea:
        return modeEditingText("modes.fieldKind.textArea");
    case FocusedFieldKind::textField:
        return modeEditingText("modes.fieldKind.textField");
    case FocusedFieldKind::unknown:
        return modeEditingText("modes.fieldKind.unknown");
    }
    return {};
}

std::span<FocusedFieldKind const> DictationModeEditing::offeredFieldKinds() { return offeredKinds; }

} // namespace lumora
