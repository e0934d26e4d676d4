/*
 * Picks the rule that applies to a target and converts rules and triggers to and from JSON.
 * Matching first narrows the list by field kind, then tries hosts, applications and fallbacks in
 * turn, returning at the first hit. In JSON a trigger is an object whose single case key names the
 * variant's alternative, and reading a rule reads its trigger through the same conversion.
 */
#include "library/DictationModeRule.hpp"

#include <algorithm>

#include "library/detail/StrictEnum.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

using library::detail::EnumNames;

// One table serves both writing and reading, so these names are the stored form: renaming one
// makes rules already saved with it fail to read.
constexpr EnumNames<FocusedFieldKind, 5> fieldKindNames { {
    { FocusedFieldKind::search, "search" },
    { FocusedFieldKind::secure, "secure" },
    { FocusedFieldKind::textArea, "textArea" },
    { FocusedFieldKind::textField, "textField" },
    { FocusedFieldKind::unknown, "unknown" },
} };

// Applied to both the page's host and the rule's, so " Example.com. " and "example.com" compare
// equal.
std::string normalizedHost(std::string_view host)
{
    auto normalized = text::lowercased(text::trimmingWhitespaceAndNewlines(host));
    while (normalized.ends_with('.')) {
        normalized.pop_back();
    }
    return normalized;
}

} // namespace

std::optional<DictationModeRule> DictationModeRule::firstMatch(std::vector<DictationModeRule> const& rules,
    std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> pageHost,
    std::optional<FocusedFieldKind> fieldKind)
{
    // Pointers into the caller's list, in list order, which avoids copying each rule that passes.
    // They stay valid because rules is not changed during the call.
    std::vector<DictationModeRule const*> candidates;
    for (auto const& rule : rules) {
        // When the target's field kind is unset, the comparison is false for a rule that has one,
        // so only rules without a kind remain.
        if (!rule.fieldKind || rule.fieldKind == fieldKind) {
            candidates.push_back(&rule);
        }
    }
    // Returns a copy of the matching rule, so the result does not depend on the list staying
    // alive.
    auto const first = [&](auto matches) -> std::optional<DictationModeRule> {
        auto found
            = std::find_if(candidates.begin(), candidates.end(), [&](auto const* rule) { return matches(*rule); });
        return found == candidates.end() ? std::nullopt : std::optional(**found);
    };
    // The kind of trigger outranks list position: a host rule in last place still beats an
    // application rule or a fallback in first place.
    if (pageHost) {
        auto const page = normalizedHost(*pageHost);
        auto hostRule = first([&](DictationModeRule const& rule) {
            auto const* trigger = std::get_if<DictationModeTrigger::BrowserURLHost>(&rule.trigger.value);
            if (trigger == nullptr || page.empty()) {
                return false;
            }
            // The added dot marks a label boundary: for "example.com", the page "docs.example.com"
            // matches and "notexample.com" does not.
            auto const host = normalizedHost(trigger->host);
            // The page itself or any subdomain of the rule's host, never a look-alike suffix.
            return !host.empty() && (page == host || page.ends_with("." + host));
        });
        if (hostRule) {
            return hostRule;
        }
    }
    if (bundleIdentifier) {
        // Only letter case is folded here; unlike hosts, identifiers are compared with any outer
        // blanks they hold.
        auto const target = text::lowercased(*bundleIdentifier);
        auto applicationRule = first([&](DictationModeRule const& rule) {
            auto const* trigger = std::get_if<DictationModeTrigger::Application>(&rule.trigger.value);
            if (trigger == nullptr || trigger->bundleIdentifier.empty()) {
                return false;
            }
            return text::lowercased(trigger->bundleIdentifier) == target;
        });
        if (applicationRule) {
            return applicationRule;
        }
    }
    // List order alone decides among the remaining fallbacks: one tied to the target's field kind
    // gains no precedence over a general one placed before it.
    return first([](DictationModeRule const& rule) {
        return std::holds_alternative<DictationModeTrigger::Fallback>(rule.trigger.value);
    });
}

std::optional<std::string> pageHost(FocusedTextContext const& context) { return context.documentHost(); }

void to_json(nlohmann::json& json, DictationModeTrigger const& trigger)
{
    json = std::visit(
        [](auto const& value) -> nlohmann::json {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, DictationModeTrigger::Application>) {
                // The nested braces make the library build an object with one key and value rather
                // than an array.
                return { { "application", { { "bundleIdentifier", value.bundleIdentifier } } } };
            } else if constexpr (std::is_same_v<Case, DictationModeTrigger::BrowserURLHost>) {
                return { { "browserURLHost", { { "_0", value.host } } } };
            } else {
                // This branch takes whatever the two tests above leave, so a new alternative in
                // the variant would be written as a fallback until it gets its own branch.
                return { { "fallback", nlohmann::json::object() } };
            }
        },
        trigger.value);
}

void from_json(nlohmann::json const& json, DictationModeTrigger& trigger)
{
    if (!json.is_object()) {
        throw json::JsonDecodeError::typeMismatch("objet", json);
    }
    // Keys naming no case are ignored; exactly one case key must remain.
    auto const count = json.count("application") + json.count("browserURLHost") + json.count("fallback");
    // Each count is 0 or 1, so the sum runs from 0 to 3. An object with "fallback" and an
    // unrelated key gives 1 and is read; an empty object gives 0 and throws.
    if (count != 1) {
        throw json::JsonDecodeError::typeMismatch(
            "DictationModeTrigger", std::string("Invalid number of keys found, expected one."));
    }
    if (json.contains("application")) {
        auto const& payload = json.at("application");
        trigger.value = DictationModeTrigger::Application { json::detail::atKey(
            "application", [&] { return json::requiredField<std::string>(payload, "bundleIdentifier"); }) };
    } else if (json.contains("browserURLHost")) {
        auto const& payload = json.at("browserURLHost");
        trigger.value = DictationModeTrigger::BrowserURLHost { json::detail::atKey(
            "browserURLHost", [&] { return json::requiredField<std::string>(payload, "_0"); }) };
    } else {
        // The payload must be an object, but its contents are ignored. The check runs before the
        // trigger is assigned, and the returned 0 is discarded.
        json::detail::atKey("fallback", [&] {
            if (!json.at("fallback").is_object()) {
                throw json::JsonDecodeError::typeMismatch("objet", json.at("fallback"));
            }
            return 0;
        });
        trigger.value = DictationModeTrigger::Fallback {};
    }
}

void to_json(nlohmann::json& json, DictationModeRule const& rule)
{
    json = nlohmann::json::object();
    json["id"] = rule.id;
    json["name"] = rule.name;
    json["trigger"] = rule.trigger;
    json::encodeIfPresent(json, "writingStyle", rule.writingStyle);
    json::encodeIfPresent(json, "automaticInsertion", rule.automaticInsertion);
    json::encodeIfPresent(json, "customInstruction", rule.customInstruction);
    // The key is left out when the rule covers all fields; the read below turns its absence back
    // into an empty optional.
    if (rule.fieldKind) {
        json["fieldKind"] = std::string(library::detail::enumName(fieldKindNames, *rule.fieldKind));
    }
}

void from_json(nlohmann::json const& json, DictationModeRule& rule)
{
    rule.id = json::requiredField<UUID>(json, "id");
    rule.name = json::requiredField<std::string>(json, "name");
    rule.trigger = json::requiredField<DictationModeTrigger>(json, "trigger");
    rule.writingStyle = json::optionalField<WritingStyle>(json, "writingStyle");
    rule.automaticInsertion = json::optionalField<bool>(json, "automaticInsertion");
    rule.customInstruction = json::optionalField<std::string>(json, "customInstruction");
    // Cleared first because the caller's object may already hold a kind, and the assignment below
    // runs only when a value was read.
    rule.fieldKind = std::nullopt;
    if (auto const kind = json::optionalField<nlohmann::json>(json, "fieldKind")) {
        rule.fieldKind
            = json::detail::atKey("fieldKind", [&] { return library::detail::decodeEnum(fieldKindNames, *kind); });
    }
}

} // namespace lumora
