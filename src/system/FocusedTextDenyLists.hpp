#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/FocusedApplication.hpp"

namespace lumora {

// The organisation's lists of applications and web pages where dictation is refused. Patterns are trimmed and
// compared in lower case, in list order. Any thread.

// "com.example.app" denies that identifier only; "com.example.*" denies every identifier below "com.example.", not
// "com.example" itself. False without an application or identifier.
bool isApplicationDenied(
    std::optional<FocusedApplication> const& application, std::vector<std::string> const& patterns);

// A pattern with "://" matches by address prefix; otherwise its host part (before the first "/") matches that host
// and its subdomains. False without an address that parses with a host.
bool isWebPageDenied(std::optional<std::string> const& documentURL, std::vector<std::string> const& patterns);

} // namespace lumora
