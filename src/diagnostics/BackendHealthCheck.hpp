#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/BackendHealth.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// What the diagnostics page keeps of its last health check: the decoded answer or the failure text, never both.
struct BackendHealthState {
    std::optional<BackendHealth> backend;
    std::optional<std::string> backendError;

    // The services panel's text while there is no answer: the failure, else "settings.service.checking" (a key).
    std::string pendingText() const;

    friend bool operator==(BackendHealthState const&, BackendHealthState const&) = default;
};

// One GET of "api/health" under the backend address, without a token. The address is the validated one, so the
// check goes where every other backend call goes (the allowed hosts, no port, one "/" before the path); without a
// valid address nothing is sent and the failure says so. Statuses 200 to 299 and 503 carry a health document;
// redirects are not followed.
class BackendHealthCheck {
public:
    static constexpr char const* path = "api/health";

    // Never throws: every failure becomes `backendError`, the catalog text "diagnostics.error.backendUnavailable"
    // in the interface language with {detail} = the failure's description. Finishes on `background`; `bundle` and
    // `background` must outlive the task.
    static Task<BackendHealthState> run(
        std::string backendURL, BundleInfo const& bundle, net::HttpClient http, Executor& background);

    // The outcome of one answer: the decoded document, or the failure. Any thread.
    static BackendHealthState interpret(int status, std::string const& body);
    // A failure with this description as its {detail}.
    static BackendHealthState failure(std::string_view detail);
};

} // namespace lumora
