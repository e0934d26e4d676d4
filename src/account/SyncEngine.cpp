/*
 * Checks the stored session against the authentication service and publishes the outcome. A check
 * reads the configuration, then the session, sends one request in the background and returns to
 * the main executor to set the final state. State changes go through setState, which keeps the
 * failure message matched to the state.
 */
#include "account/SyncEngine.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include "account/SupabaseConfiguration.hpp"
#include "account/SupabaseSession.hpp"
#include "account/detail/URLParts.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {

std::string SyncEngine::unavailableMessage() { return localizedText("sync.engine.unavailable", uiLanguageCode()); }

void SyncEngine::setState(State next, std::optional<std::string> message)
{
    // The message is written before the state, so code reacting to the new state finds the message
    // that belongs to it. Leaving the argument out clears an earlier failure's message.
    failureMessage = std::move(message);
    state = next;
}

void SyncEngine::markSynced(Clock const& clock)
{
    lastSync = clock.now();
    setState(State::idle);
}

// The environment is taken by value and so lives in the coroutine across its suspensions;
// mainExecutor is a reference and must outlive the task.
Task<void> SyncEngine::check(BackendEnvironment environment, Executor& mainExecutor)
{
    auto const url = environment.defaults.stringForKey(supabaseURLDefaultsKey);
    auto const key = environment.defaults.stringForKey(supabaseAnonKeyDefaultsKey);
    auto configuration = url && key ? SupabaseConfiguration::create(*url, *key, environment.bundle) : std::nullopt;
    auto session = configuration ? readStoredSession(environment.keychain) : std::nullopt;
    // No configuration also means no session, so this one test covers both and allows the
    // dereferences of configuration and session below.
    if (!session) {
        setState(State::offline);
        co_return;
    }
    setState(State::syncing);

    net::HttpRequest request;
    request.url = detail::appendingPath(configuration->url, "auth/v1/user");
    request.timeoutSeconds = requestTimeoutSeconds;
    request.followRedirects = false; // the bearer token is for the configured service only
    request.headers.add("apikey", configuration->anonKey, true);
    request.headers.add("Authorization", "Bearer " + session->accessToken, true);
    // Stays false when the request throws an HttpError, so a time-out ends in the same failed
    // state as a 401 or a 302 reply.
    bool accepted = false;
    try {
        auto response = co_await net::performAsync(environment.background, environment.http, std::move(request));
        accepted = response.status >= 200 && response.status <= 299;
    } catch (net::HttpError const&) {
        // No network or a time-out: the service cannot tell, so the check failed.
    }
    // The awaited request may finish on another thread; the published fields belong to the main
    // actor, so the hop must come before setState.
    co_await resumeOn(mainExecutor);
    setState(accepted ? State::idle : State::failed,
        accepted ? std::nullopt : std::optional<std::string>(unavailableMessage()));
}

} // namespace lumora
