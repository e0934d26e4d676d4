#pragma once

#include <optional>
#include <string>
#include <variant>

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

    friend bool operator==(DictationModeRule const&, DictationModeRule const&) = default;
};

// JSON: {"application": {"bundleIdentifier": …}}, {"browserURLHost": {"_0": …}} or {"fallback": {}};
// an object with any other shape fails the read.
void to_json(nlohmann::json& json, DictationModeTrigger const& trigger);
void from_json(nlohmann::json const& json, DictationModeTrigger& trigger);
// An unknown writing style reads as clear; an unknown field kind fails the read.
void to_json(nlohmann::json& json, DictationModeRule const& rule);
void from_json(nlohmann::json const& json, DictationModeRule& rule);

} // namespace lumora
