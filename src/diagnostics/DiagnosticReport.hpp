#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Clock.hpp"

namespace lumora {

// The plain-text report a user pastes into a support request: versions, engine, permissions, audio device and the
// latest errors, every line redacted on its own. A transient value.
struct DiagnosticReport {
    struct Permission {
        std::string name; // already localized
        bool granted = false;

        friend bool operator==(Permission const&, Permission const&) = default;
    };

    std::string appVersion;
    std::string systemVersion;
    std::string activeEngine;
    std::vector<Permission> permissions;
    std::optional<std::string> audioDevice;
    std::vector<std::string> recentErrors;
    Date generatedAt;
    // The application's own secrets (session tokens, webhook, shown tokens), masked wherever they appear, whatever
    // their form: the rules below only know the forms of common secrets.
    std::vector<std::string> secrets;

    // The lines in their fixed order, each redacted, joined by line feeds. Any thread.
    std::string text() const;
    // `generatedAt` in UTC: "2026-03-04T09:05:00Z".
    std::string timestamp() const;

    // One line redacted: a URL's user information, then each of `secrets` verbatim (as "[jeton]"), then the seven
    // rules in order: a link's query and fragment, e-mail addresses, bearer tokens, service keys, JSON Web Tokens,
    // runs of 20 or more token characters holding a digit and a letter, and runs of 20 or more hexadecimal digits.
    // Linear in the line's length. Never fails: a line a rule cannot process is masked whole. Any thread.
    static std::string redact(std::string_view line, std::vector<std::string> const& secrets = {});
    // The number of rules that compiled, of seven; built once per process on first use.
    static std::size_t activeRuleCount();

    friend bool operator==(DiagnosticReport const&, DiagnosticReport const&) = default;
};

} // namespace lumora
