#include "account/AccountClient.hpp"
#include "account/AccountServices.hpp"
#include "account/detail/AccountFlow.hpp"
#include "app/LumoraModel.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

Task<void> LumoraModel::refreshAccount()
{
    mainExecutor().assertCurrent();
    auto const generation = sessionGeneration;
    if (!accountServices_) {
        co_return;
    }
    AccountClient const client(accountServices_->backendEnvironment(defaults()));
    auto snapshot = co_await detail::attempt(client.fetchSnapshot(), mainExecutor());
    if (generation != sessionGeneration) {
        co_return; // signed out or deleted meanwhile: the old account must not reappear
    }
    if (snapshot.error) {
        auto message = detail::loadFailureText("votre compte", snapshot.error);
        teamMessage = message;
        accountRefreshFailure = std::move(message);
        co_return;
    }
    accountRefreshFailure = std::nullopt;
    memberships = std::move(snapshot.value->memberships);
    if (!selectedWorkspaceID->has_value() && !memberships->empty()) {
        selectedWorkspaceID = memberships->front().workspaceID;
    }
    // The active workspace's team data, the metrics upload and the team digest follow here once
    // the team work lands.
}

} // namespace lumora
