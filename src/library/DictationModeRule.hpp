#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/WritingStyle.hpp"
#include "platform/text/UUID.hpp"
#include "system/FocusedTextContext.hpp"

namespace lumora {

// What a dictation-mode rule applies to: an application, a browser page host, or everything else.
struct DictationModeTrigger {
    struct Application {
        std::string bundleIdentifier;
        friend bool operator==(Application const&, Application const&) = default;
    };
    struct BrowserURLHost {
        std::string host;
        friend bool operator==(BrowserURLHost const&, BrowserURLHost const&) = default;
    };
    struct Fallback {
        friend bool operator==(Fallback const&, Fallback const&) = default;
    };

    std::variant<Application, BrowserURLHost, Fallback> value { Fallback {} };

    friend bool operator==(DictationModeTrigger const&, DictationModeTrigger const&) = default;
};

// A named rule choosing how dictation behaves for a target.
struct DictationModeRule {
    UUID id;
    std::string name;
    DictationModeTrigger trigger;
    std::optional<WritingStyle> writingStyle;
    std::optional<bool> automaticInsertion;
    std::optional<std::string> customInstruction;
    std::optional<FocusedFieldKind> fieldKind;

    // The rule that applies to a target, or nothing. Only rules without a field kind or with the
    // given one take part (none given: only rules without one). Among them, in list order: the
    // first host rule whose host is the page host or a parent domain of it, else the first
    // application rule naming the bundle identifier (letter case ignored), else the first fallback.
    // Hosts compare trimmed, in lower case, without trailing dots; an empty one never matches.
    static std::optional<DictationModeRule> firstMatch(std::vector<DictationModeRule> const& rules,
        std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> pageHost,
        std::optional<FocusedFieldKind> fieldKind);

    friend bool operator==(DictationModeRule const&, DictationModeRule const&) = default;
};

// The host of the field's document address; nothing when the address is missing, does not parse
// or has no host.
std::optional<std::string> pageHost(FocusedTextContext const& context);

// JSON: {"application": {"bundleIdentifier": …}}, {"browserURLHost": {"_0": …}} or {"fallback": {}};
// an object with any other shape fails the read.
void to_json(nlohmann::json& json, DictationModeTrigger const& trigger);
void from_json(nlohmann::json const& json, DictationModeTrigger& trigger);
// An unknown writing style reads as clear; an unknown field kind fails the read.
void to_json(nlohmann::json& json, DictationModeRule const& rule);
void from_json(nlohmann::json const& json, DictationModeRule& rule);

} // namespace lumora
