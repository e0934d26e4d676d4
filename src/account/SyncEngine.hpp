#pragma once

#include <optional>
#include <string>

#include "account/BackendEnvironment.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// The session check: whether the authentication service still accepts the stored session, and the
// date of the last synchronisation. Main actor only. Starts idle with no last synchronisation.
class SyncEngine : public ui::Observable {
public:
    enum class State { failed, idle, syncing, offline };

    static std::string unavailableMessage(); // in the interface language
    static constexpr double requestTimeoutSeconds = 60;

    ui::Published<State> state { *this, State::idle };
    // The message of the `failed` state; none in every other state.
    ui::Published<std::optional<std::string>> failureMessage { *this, std::nullopt };
    ui::Published<std::optional<Date>> lastSync { *this, std::nullopt };

    // Reads the service address and key from the defaults (not the model's copies) and the stored
    // session: without either, `offline` and nothing sent. Otherwise `syncing`, then GET
    // "auth/v1/user": any 2xx gives `idle`, anything else `failed`. Refreshes no token and changes
    // no keychain item. Never throws (but for cancellation); continues on `mainExecutor`.
    Task<void> check(BackendEnvironment environment, Executor& mainExecutor);

    // A synchronisation completed: stamps `lastSync` with the clock's date, then `idle`.
    void markSynced(Clock const& clock);

private:
    void setState(State next, std::optional<std::string> message = std::nullopt);
};

} // namespace lumora
